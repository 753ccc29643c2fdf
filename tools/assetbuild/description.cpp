// Reading and writing the JSON description of object types. Every number is
// checked to be a whole number in its field's range before it is converted;
// a fault names the object (its index and name) and the key.
#include "tools/assetbuild/description.hpp"

#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <initializer_list>

namespace kr::assetbuild {

namespace {

using assets::ObjectFlag;
using assets::ObjectInfo;
using assets::ObjectKind;

// Ties a flag's spelling in the description to its bit; the reader and the writer share the one
// table of these, so a name that is written can be read back.
struct FlagName {
    const char* name;
    std::uint32_t bit;
};
// The order here is the order in which writeFlags lists the names. A set bit that no entry covers
// makes writeFlags fall back to a plain number for the whole value.
constexpr FlagName kFlags[] = {
    {"Ground", ObjectFlag::Ground},
    {"GroundBorder", ObjectFlag::GroundBorder},
    {"Bottom", ObjectFlag::Bottom},
    {"Top", ObjectFlag::Top},
    {"HidesBelow", ObjectFlag::HidesBelow},
    {"NeverCovers", ObjectFlag::NeverCovers},
    {"AlwaysAnimated", ObjectFlag::AlwaysAnimated},
    {"Spans", ObjectFlag::Spans},
    {"Hanging", ObjectFlag::Hanging},
    {"HookFirst", ObjectFlag::HookFirst},
    {"HookSecond", ObjectFlag::HookSecond},
    {"BlocksWalking", ObjectFlag::BlocksWalking},
    {"ViewMark", ObjectFlag::ViewMark},
    {"Immovable", ObjectFlag::Immovable},
    {"Stacked", ObjectFlag::Stacked},
    {"Fluid", 0x1000000},
    {"Splash", 0x2000000},
    {"Light", ObjectFlag::Light},
    {"MapColor", ObjectFlag::MapColor},
    {"DirectionOffsets", ObjectFlag::DirectionOffsets},
};
// Indexed by the numeric value of ObjectKind, so the order has to follow that enumeration;
// kindName and kindByName both rely on it.
constexpr const char* kKinds[] = {"items", "creatures", "effects", "missiles"};

// Reads the keys of one object; the first fault stops it.
class Fields {
  public:
    // Only a reference to the object is kept, so the parsed tree has to outlive this reader.
    Fields(const kw::Plain& object, std::string where)
        : object_(object), where_(std::move(where)) {}

    const std::string& error() const { return error_; }
    bool ok() const { return error_.empty(); }

    // An absent key leaves `out` as it was, which is how defaults survive. The cast is unchecked,
    // so lo and hi have to fit T.
    template <typename T>
    void number(const char* key, T& out, double lo, double hi) {
        if (const kw::Plain* v = object_.find(key)) out = static_cast<T>(whole(*v, key, lo, hi));
    }
    template <typename T>
    void pair(const char* key, T& a, T& b, double lo, double hi) {
        if (const kw::Plain* v = object_.find(key)) pairOf(*v, key, a, b, lo, hi);
    }
    // Takes the value itself instead of looking up the key, so that offsets() can use it for each
    // inner pair while faults still name the outer key.
    template <typename T>
    void pairOf(const kw::Plain& v, const char* key, T& a, T& b, double lo, double hi) {
        if (v.kind != kw::Plain::Table || v.items.size() != 2)
            return fail(key, "must be a list of 2 numbers");
        a = static_cast<T>(whole(v.items[0], key, lo, hi));
        b = static_cast<T>(whole(v.items[1], key, lo, hi));
    }
    template <typename T>
    void triple(const char* key, T& a, T& b, T& c, double lo, double hi) {
        const kw::Plain* v = object_.find(key);
        if (!v) return;
        if (v->kind != kw::Plain::Table || v->items.size() != 3)
            return fail(key, "must be a list of 3 numbers");
        a = static_cast<T>(whole(v->items[0], key, lo, hi));
        b = static_cast<T>(whole(v->items[1], key, lo, hi));
        c = static_cast<T>(whole(v->items[2], key, lo, hi));
    }
    void text(const char* key, std::string& out) {
        const kw::Plain* v = object_.find(key);
        if (!v) return;
        if (v->kind != kw::Plain::Text) return fail(key, "must be a text");
        out = v->text;
    }
    void flags(std::uint32_t& out);
    void offsets(ObjectInfo& info);
    // Keeps the first fault and ignores later ones. Callers can therefore go on reading after a
    // fault and check once at the end.
    void fail(const char* key, const char* what) {
        if (ok()) error_ = where_ + ": " + key + " " + what;
    }

  private:
    // Returns lo on a fault, so the callers' casts still get a value within the range. For
    // "phases" with 1 to 255, 2.5 differs from its floor 2, so the fault is recorded and 1 comes
    // back.
    double whole(const kw::Plain& v, const char* key, double lo, double hi) {
        if (v.kind != kw::Plain::Number || !std::isfinite(v.number) ||
            v.number != std::floor(v.number) || v.number < lo || v.number > hi) {
            fail(key, "must be a whole number in range");
            return lo;
        }
        return v.number;
    }
    const kw::Plain& object_;
    std::string where_;
    std::string error_;
};

// Accepts both forms that writeFlags produces: a number covering the full 32 bits, or a list of
// names whose bits are joined with OR. ["Fluid", "Splash"] gives 0x1000000 | 0x2000000 =
// 0x3000000, and repeating a name changes nothing.
void Fields::flags(std::uint32_t& out) {
    const kw::Plain* v = object_.find("flags");
    if (!v) return;
    if (v->kind == kw::Plain::Number) return number("flags", out, 0, 4294967295.0);
    if (v->kind != kw::Plain::Table || !v->fields.empty())
        return fail("flags", "must be a list of flag names");
    for (const kw::Plain& item : v->items) {
        std::uint32_t bit = 0;
        if (item.kind != kw::Plain::Text || !flagByName(item.text, bit))
            return fail("flags", "holds an unknown flag name");
        out |= bit;
    }
}

void Fields::offsets(ObjectInfo& info) {
    const kw::Plain* v = object_.find("directionOffsets");
    if (!v) return;
    if (v->kind != kw::Plain::Table || v->items.size() != 4)
        return fail("directionOffsets", "must be a list of 4 pairs");
    for (unsigned i = 0; i < 4; ++i)
        pairOf(v->items[i], "directionOffsets", info.directionOffsets[i].x,
               info.directionOffsets[i].y, -32768, 32767);
}

// Fills one entry, with "kind" and "id" required and the other keys optional. The reads run on
// after a fault, so on false the entry may be partly filled; parseDescription then drops it with
// the rest of its local result.
bool readObject(const kw::Plain& o, std::size_t index, ObjectEntry& entry, std::string& error) {
    std::string where = "objects[" + std::to_string(index) + "]";
    if (o.kind != kw::Plain::Table) return error = where + ": must be an object", false;
    // A name that isn't text is passed over here, and f.text reports it further down.
    if (const kw::Plain* n = o.find("name"); n && n->kind == kw::Plain::Text)
        where += " (" + n->text + ")";
    Fields f(o, where);
    std::string kind;
    f.text("kind", kind);
    // A missing "kind" leaves the string empty, which matches no kind and so ends in this same
    // fault.
    if (f.ok() && !kindByName(kind, entry.kind))
        f.fail("kind", "must be items, creatures, effects or missiles");
    if (f.ok() && !o.find("id")) f.fail("id", "is missing");
    // The kind has to be settled before this line, because the smallest permitted id depends on
    // it.
    f.number("id", entry.id, assets::firstId(entry.kind), kLargestId);
    f.text("name", entry.name);
    ObjectInfo& i = entry.info;
    f.flags(i.flags);
    f.pair("size", i.width, i.height, 1, 32);
    f.number("layers", i.layers, 1, 255);
    f.triple("patterns", i.patternX, i.patternY, i.patternZ, 1, 255);
    f.number("phases", i.phases, 1, 255);
    f.number("spare", i.spare, 0, 255);
    f.pair("displace", i.displaceX, i.displaceY, -32768, 32767);
    f.number("elevation", i.elevation, 0, 65535);
    f.number("groundSpeed", i.groundSpeed, -32768, 32767);
    f.pair("light", i.lightLevel, i.lightColor, 0, 65535);
    f.number("mapColor", i.mapColor, 0, 65535);
    f.number("idlePhases", i.idlePhases, 0, 255);
    f.number("transparency", i.transparency, 0, 255);
    f.offsets(i);
    f.number("frameMs", i.frameMs, 0, 65535);
    f.number("animFlags", i.animFlags, 0, 255);
    f.number("artScale", i.artScale, 0, 4);
    f.text("sheet", entry.sheet);
    f.number("columns", entry.columns, 0, 65535);
    if (!f.ok()) return error = f.error(), false;
    return true;
}

// The longest long long takes 20 characters with its sign, so 24 are enough. to_chars writes no
// terminator; the returned pointer marks the end.
void appendNumber(std::string& out, long long v) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Starts with a comma, so it may only follow an earlier member; writeObject ensures that by
// writing "kind" and "id" first.
void key(std::string& out, const char* name) {
    out += ", \"";
    out += name;
    out += "\": ";
}

// A value equal to `unset` is left out, and reading then keeps the entry's initial value. To
// survive a round trip, `unset` has to equal that initial value, as with 1 for "layers".
void keyNumber(std::string& out, const char* name, long long v, long long unset = 0) {
    if (v == unset) return;
    key(out, name);
    appendNumber(out, v);
}

// A list of numbers: "[a, b]" or "[a, b, c]".
void appendList(std::string& out, std::initializer_list<long long> values) {
    out += '[';
    for (long long v : values) {
        if (out.back() != '[') out += ", ";
        appendNumber(out, v);
    }
    out += ']';
}

void keyPair(std::string& out, const char* name, long long a, long long b) {
    key(out, name);
    appendList(out, {a, b});
}

void keyText(std::string& out, const char* name, const std::string& text) {
    if (text.empty()) return;
    key(out, name);
    kw::json::appendText(out, text);
}

// Tests each table entry against the value and collects the matched bits in `named`, which shows
// at the end whether the names describe the value completely.
void writeFlags(std::string& out, std::uint32_t flags) {
    if (!flags) return;
    key(out, "flags");
    std::string names;
    std::uint32_t named = 0;
    for (const FlagName& f : kFlags)
        if ((flags & f.bit) == f.bit) {
            names += names.empty() ? "\"" : ", \"";
            names += f.name;
            names += '"';
            named |= f.bit;
        }
    // A single bit without a name turns the whole value into a number, so no bit is lost;
    // Fields::flags reads that form too.
    if (named != flags) return appendNumber(out, flags); // bits without a name: as a number
    out += '[' + names + ']';
}

void writeObject(std::string& out, const ObjectEntry& s) {
    const ObjectInfo& i = s.info;
    out += "    {\"kind\": \"";
    out += kindName(s.kind);
    out += "\", \"id\": ";
    appendNumber(out, s.id);
    keyText(out, "name", s.name);
    writeFlags(out, i.flags);
    // Both halves are written even if just one differs from 1, since the reader accepts only a
    // full pair: width 2 and height 1 give [2, 1].
    if (i.width != 1 || i.height != 1) keyPair(out, "size", i.width, i.height);
    keyNumber(out, "layers", i.layers, 1);
    if (i.patternX != 1 || i.patternY != 1 || i.patternZ != 1) {
        key(out, "patterns");
        appendList(out, {i.patternX, i.patternY, i.patternZ});
    }
    keyNumber(out, "phases", i.phases, 1);
    keyNumber(out, "spare", i.spare);
    if (i.displaceX || i.displaceY) keyPair(out, "displace", i.displaceX, i.displaceY);
    keyNumber(out, "elevation", i.elevation);
    keyNumber(out, "groundSpeed", i.groundSpeed);
    if (i.lightLevel || i.lightColor) keyPair(out, "light", i.lightLevel, i.lightColor);
    keyNumber(out, "mapColor", i.mapColor);
    keyNumber(out, "idlePhases", i.idlePhases);
    keyNumber(out, "transparency", i.transparency);
    bool offsets = false;
    // One nonzero offset is enough to write all four pairs, because Fields::offsets refuses a list
    // of any other length.
    for (const assets::Offset16& d : i.directionOffsets) offsets |= d.x || d.y;
    if (offsets) {
        key(out, "directionOffsets");
        out += '[';
        for (unsigned d = 0; d < 4; ++d) {
            if (d) out += ", ";
            appendList(out, {i.directionOffsets[d].x, i.directionOffsets[d].y});
        }
        out += ']';
    }
    keyNumber(out, "frameMs", i.frameMs);
    keyNumber(out, "animFlags", i.animFlags);
    keyNumber(out, "artScale", i.artScale);
    keyText(out, "sheet", s.sheet);
    keyNumber(out, "columns", s.columns);
    out += '}';
}

} // namespace

// Compares exactly, including case, and leaves `bit` untouched when the name is unknown.
bool flagByName(std::string_view name, std::uint32_t& bit) {
    for (const FlagName& f : kFlags)
        if (name == f.name) return bit = f.bit, true;
    return false;
}

// The mask keeps the index within the four names, so an out-of-range value wraps round: 5 gives
// index 1, "creatures".
const char* kindName(ObjectKind kind) { return kKinds[static_cast<unsigned>(kind) & 3]; }

bool kindByName(std::string_view name, ObjectKind& kind) {
    for (unsigned k = 0; k < assets::kObjectKinds; ++k)
        if (name == kKinds[k]) return kind = static_cast<ObjectKind>(k), true;
    return false;
}

// Builds the result in a local Description and moves it to `out` only once every object has been
// read, so a failure leaves `out` unchanged.
bool parseDescription(std::string_view text, Description& out, std::string& error) {
    kw::Plain root;
    if (!kw::json::parse(text, root, error)) return error = "description: " + error, false;
    if (root.kind != kw::Plain::Table) return error = "description: must be an object", false;
    Description d;
    // The version may be absent, in which case the Description's own initial value stays.
    if (const kw::Plain* v = root.find("version")) {
        if (v->kind != kw::Plain::Number || (v->number != 2 && v->number != 3))
            return error = "description: version must be 2 or 3", false;
        d.version = static_cast<std::uint32_t>(v->number);
    }
    const kw::Plain* list = root.find("objects");
    if (!list || list->kind != kw::Plain::Table || !list->fields.empty())
        return error = "description: objects must be a list", false;
    // Creates all entries up front with their initial values; readObject overwrites just what the
    // keys supply.
    d.objects.resize(list->items.size());
    // Stops at the first faulty object. The index in its message counts from zero, so the second
    // object is objects[1].
    for (std::size_t i = 0; i < list->items.size(); ++i)
        if (!readObject(list->items[i], i, d.objects[i], error)) return false;
    out = std::move(d);
    return true;
}

std::string writeDescription(const Description& d) {
    std::string out = "{\n  \"version\": " + std::to_string(d.version) + ",\n  \"objects\": [\n";
    for (std::size_t i = 0; i < d.objects.size(); ++i) {
        writeObject(out, d.objects[i]);
        // JSON allows no comma after the last element, so only the objects before it get one.
        out += i + 1 < d.objects.size() ? ",\n" : "\n";
    }
    out += "  ]\n}\n";
    return out;
}

} // namespace kr::assetbuild
