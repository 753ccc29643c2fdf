// Element construction, the attribute map and the attribute readers.
#include "ui/element.hpp"

#include "ui/numbers.hpp"

#include <algorithm>

namespace kr::ui {

namespace {

// Gives attribute() something to refer to when a name is absent, so it can return a reference
// without making a temporary.
const std::string kNoText;

// Name order; most names differ in their first byte, which decides at once.
bool nameLess(std::string_view a, std::string_view b) {
    // The bytes compare as unsigned, which is also how std::string_view orders them. With signed
    // chars a byte above 127 would sort before the letters here but after them in the full
    // comparison, and lookups would miss entries.
    if (!a.empty() && !b.empty() && a[0] != b[0])
        return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
}

} // namespace

// Returns the first entry whose name is not less than `name`, which is also where a new one
// belongs. The result may be end() or another name, so callers test for equality themselves.
std::vector<Attributes::Entry>::const_iterator Attributes::lower(std::string_view name) const {
    // Elements hold a few attributes: a scan beats the binary search there.
    if (entries_.size() <= 8) {
        auto it = entries_.begin();
        while (it != entries_.end() && nameLess(it->first, name)) ++it;
        return it;
    }
    return std::lower_bound(
        entries_.begin(), entries_.end(), name,
        [](const Entry& e, std::string_view n) { return nameLess(e.first, n); });
}

const std::string* Attributes::find(std::string_view name) const {
    auto it = lower(name);
    return it != entries_.end() && it->first == name ? &it->second : nullptr;
}

std::vector<Attributes::Entry>::iterator Attributes::slot(std::string_view name) {
    // The distance from begin() turns the const_iterator of lower() into a mutable iterator.
    auto it = entries_.begin() + (lower(name) - entries_.begin());
    if (it != entries_.end() && it->first == name) return it;
    // reserve() reallocates and invalidates `it`, so it is taken anew; in an empty vector begin()
    // is the right place.
    if (entries_.empty()) {
        entries_.reserve(4);
        it = entries_.begin();
    }
    // Inserting here keeps the name order. It may move other entries, so pointers from find() and
    // references from edit() don't outlive it.
    return entries_.emplace(it, std::string(name), std::string());
}

bool Attributes::set(std::string_view name, std::string_view value) {
    // The size tells a new attribute from an old one: setting an absent name to "" returns true
    // although slot() already left the value empty.
    std::size_t before = entries_.size();
    auto it = slot(name);
    if (entries_.size() == before && it->second == value) return false;
    it->second.assign(value);
    return true;
}

void Attributes::take(std::string_view name, std::string&& value) {
    slot(name)->second = std::move(value);
}

std::string& Attributes::edit(std::string_view name) { return slot(name)->second; }

bool Attributes::erase(std::string_view name) {
    auto it = lower(name);
    if (it == entries_.end() || it->first != name) return false;
    entries_.erase(it);
    return true;
}

// ElementPtr is a unique_ptr to a type only declared where the header defines ListState, so its
// destruction has to be compiled here, where Element is complete.
ListState::ListState() = default;
ListState::~ListState() = default;

Element::Element() = default;
Element::~Element() = default;

ElementPtr Element::make(std::string_view kind) {
    auto e = std::make_unique<Element>();
    e->kind = std::string(kind);
    return e;
}

const std::string& Element::attribute(std::string_view name) const {
    const std::string* v = attributes.find(name);
    return v ? *v : kNoText;
}

bool Element::hasClass(std::string_view name) const {
    return std::find(classes.begin(), classes.end(), name) != classes.end();
}

float Element::number(std::string_view name, float fallback) const {
    const std::string* v = attributes.find(name);
    if (!v) return fallback;
    double out = 0;
    switch (readLeadingNumber(*v, out)) {
    case NumberText::Finite:
        return static_cast<float>(heldNumber(out));
    case NumberText::NotFinite:
        return fallback;
    default:
        return 0.0f;
    }
}

bool Element::flag(std::string_view name) const {
    const std::string* v = attributes.find(name);
    return v && *v != "false" && *v != "nil" && *v != "0";
}

bool Element::flagOr(std::string_view name, bool fallback) const {
    // Presence decides, not truth: a present "0" gives false even when the fallback is true.
    return has(name) ? flag(name) : fallback;
}

double Element::strictNumber(std::string_view name, double fallback) const {
    const std::string* v = attributes.find(name);
    double out = 0;
    return v && !v->empty() && wholeNumber(*v, out) ? heldNumber(out) : fallback;
}

double Element::decimal(std::string_view name, double fallback) const {
    const std::string* v = attributes.find(name);
    double out = 0;
    return v && !v->empty() && leadingNumber(*v, out) ? heldNumber(out) : fallback;
}

// Searches the descendants depth first; the element's own kind is not tested.
bool Element::holdsList() const {
    for (const ElementPtr& c : children) {
        if (c->kind == "list" || c->kind == "tree" || c->kind == "table" || c->holdsList())
            return true;
    }
    return false;
}

Element& Element::add(ElementPtr child) {
    // The parent link owns nothing; the child is owned by `children`. As each child is its own
    // heap object, the returned reference survives growth of the vector.
    child->parent = this;
    children.push_back(std::move(child));
    return *children.back();
}

const Element& Element::root() const {
    const Element* e = this;
    while (e->parent) e = e->parent;
    return *e;
}

Element& Element::root() {
    Element* e = this;
    while (e->parent) e = e->parent;
    return *e;
}

std::uint8_t Element::stateBits() const {
    return static_cast<std::uint8_t>((hover ? kHover : 0) | (pressed ? kPressed : 0) |
                                     (disabled ? kDisabled : 0) | (on ? kOn : 0) |
                                     (focused ? kFocus : 0) | (selected ? kSelected : 0) |
                                     (target ? kTarget : 0));
}

} // namespace kr::ui
