// Bindings to module data: the preparation of a parsed tree (repeated
// lists, the check of every binding), the evaluation of bound attributes,
// the rows of repeated lists and the rewriting of paths inside rows.
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kr::ui {

namespace {

// Caps the 64-bit length a resolver reports before refreshList narrows it to int32: 1 << 24 is
// 16,777,216 rows. Trees take their count from treeRows and do not pass through this cap.
constexpr std::int32_t kMaxListLength = 1 << 24;

// Braces in these attributes are not text to fill in. parseEach reads `each` and carryPath reads
// `carry`; if interpolate handled them, it would overwrite the path with a value.
bool neverBound(std::string_view name) {
    return name == "each" || name == "carry" || name.starts_with("tr:");
}

// Rows count from 1. A pooled row that showRows has put out of use has rowIndex 0, so it fails
// this test although its parent is a list.
bool isRow(const Element& e) { return e.rowIndex >= 1 && e.parent && e.parent->list; }

void appendIndex(std::string& out, std::int64_t index) {
    // The longest int64 takes 20 characters with its sign, and to_chars writes no terminator, so
    // the conversion cannot run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, index);
    out.append(buf, r.ptr);
}

// The data index of display row n (1-based) through the row order.
std::int32_t dataIndex(const ListState& l, std::int32_t n) {
    // With a row order of 3, 1, 2, display row 1 is data row 3. An empty or too short order means
    // the rows stand in data order, so n comes back unchanged.
    if (n >= 1 && l.rowOrder.size() >= std::size_t(n)) return l.rowOrder[std::size_t(n) - 1];
    return n;
}

std::string listName(const Element& e) {
    return e.id.empty() ? "a " + e.kind : e.kind + " #" + e.id;
}

// A binding that is the whole text: "{" first, "}" last, no other "{".
bool singleBinding(std::string_view text, std::string_view& inner) {
    // "{}" fails on its size and "{a}{b}" on its second brace. boundPath relies on this: mixed
    // text has no single path that a written value could go to.
    if (text.size() <= 2 || text.front() != '{' || text.back() != '}') return false;
    if (text.find('{', 1) != std::string_view::npos) return false;
    inner = text.substr(1, text.size() - 2);
    return true;
}

// Must see an element before interpolate has replaced the braces in its attributes with values, or
// it finds nothing to collect. The entries hold raw Element pointers and are good only while those
// elements live.
void collectBindings(Element& e, std::vector<BoundAttribute>& out, std::vector<Element*>* lists) {
    for (const auto& [name, value] : e.attributes)
        if (!neverBound(name) && value.find('{') != std::string::npos)
            out.push_back({&e, name, value});
    // A list's own attributes belong to the caller, but its rows do not: showRows collects each
    // row's bindings separately, because they are evaluated with that row's index. Descending here
    // would evaluate them without it.
    if (e.list) {
        if (lists) lists->push_back(&e);
        return;
    }
    for (ElementPtr& c : e.children) collectBindings(*c, out, lists);
}

} // namespace

// Gives resolver text a type for use in expressions. Empty and false becomes the default, absent
// value; "true" and "false" become booleans only if the truth flag agrees with the word; text that
// wholeNumber accepts becomes a number which keeps its original spelling beside it.
ExprValue valueOfResolved(const View::Resolved& r) {
    if (r.text.empty() && !r.truthy) return {};
    if (r.text == "true" && r.truthy) return ExprValue::ofBoolean(true);
    if (r.text == "false" && !r.truthy) return ExprValue::ofBoolean(false);
    double n = 0;
    if (!r.text.empty() && wholeNumber(r.text, n)) {
        ExprValue v = ExprValue::ofNumber(n);
        v.text = r.text;
        return v;
    }
    return ExprValue::ofText(r.text);
}

// A plain path goes straight to the resolver, so its length and truth arrive untouched. An
// expression has its paths looked up through the scope and yields length 0. A failed evaluation
// gives an empty, false result and drops the message; checkBindings is what reports such errors.
View::Resolved evaluateIn(std::string_view binding, const View::Resolver& resolver) {
    if (isPlainPath(binding)) return resolver ? resolver(binding) : View::Resolved{};
    ExprScope scope;
    if (resolver) {
        scope.value = [&](std::string_view p) { return valueOfResolved(resolver(p)); };
        scope.length = [&](std::string_view p) { return resolver(p).length; };
    }
    ExprValue v;
    std::string error;
    if (!evaluateExpression(binding, scope, v, error)) return {};
    return {v.toText(), v.truthy(), 0};
}

// For "{store.items as it}" the separator is found at 11 in the inner text, giving path
// "store.items" and alias "it". The outputs are written only on success.
bool parseEach(std::string_view value, std::string& path, std::string& alias) {
    if (value.size() < 2 || value.front() != '{' || value.back() != '}') return false;
    std::string_view inner = value.substr(1, value.size() - 2);
    std::size_t as = inner.find(" as ");
    if (inner.size() <= 3 || as == std::string_view::npos) return false;
    std::string_view p = trimSpaces(inner.substr(0, as)), a = trimSpaces(inner.substr(as + 4));
    auto clean = [](std::string_view s) {
        return !s.empty() && s.find_first_of(" {}") == std::string_view::npos;
    };
    // A dot in the alias is refused because rewriteInRow takes the first dot after the alias as
    // the start of the field.
    if (!clean(p) || !clean(a) || a.find('.') != std::string_view::npos) return false;
    path = std::string(p);
    alias = std::string(a);
    return true;
}

// Works top down and turns each repeating element into one with a ListState and a row template. A
// false return can leave the tree partly rewritten, since the row may already have moved into a
// state that is then dropped.
bool View::expandEach(Element& e, std::string& error) {
    for (std::string_view flag : {"disabled", "on"}) {
        const std::string* v = e.attributes.find(flag);
        // Only literal flags are settled here: any value without a brace other than "false"
        // switches the flag on. Values with a brace wait for interpolate.
        if (v && v->find('{') == std::string::npos && *v != "false")
            (flag == "on" ? e.on : e.disabled) = true;
    }
    if (e.is("table") && !expandTable(e, error)) return false;
    const bool tree = e.is("tree");
    // The answer is kept in `tree` because the kind is overwritten: from here on a tree is a
    // "list" with the class "tree", and later code tells it apart by ListState::tree.
    if (tree) {
        e.kind = "list";
        e.classes.emplace_back("tree");
    }
    if (!e.is("list") && !e.hasEachRows()) {
        for (ElementPtr& c : e.children)
            if (!expandEach(*c, error)) return false;
        return true;
    }
    auto state = std::make_unique<ListState>();
    if (!parseEach(e.attribute("each"), state->sourcePath, state->alias)) {
        error = listName(e) + " needs each={path as name}";
        return false;
    }
    state->path = state->sourcePath;
    if (e.children.size() != 1) {
        error = listName(e) + " needs exactly one row";
        return false;
    }
    // The template leaves the children, which from now on hold only the row copies showRows makes.
    // Any walk that must see the template has to go through e.list, as checkBindings does.
    state->rowTemplate = std::move(e.children.front());
    e.children.clear();
    Element& row = *state->rowTemplate;
    if (row.is("list") || row.is("tree") || row.is("table") || row.holdsList()) {
        error = listName(e) + ": a list cannot go inside the row of another; a grid, a column or a "
                              "row with `each` can";
        return false;
    }
    // An inner element with `each` passes the test above and gets its own ListState here. Its
    // copies are later found through rowLists.
    if (!expandEach(row, error)) return false;
    if (tree) {
        // Fields without an attribute keep the defaults of ListState. The twisty goes into the
        // template as first child, so cloneTree gives one to every row.
        state->tree = true;
        if (e.has("children")) state->childrenField = e.attribute("children");
        if (e.has("key")) state->keyField = e.attribute("key");
        if (e.has("open")) state->openField = e.attribute("open");
        e.attributes.erase("open");
        ElementPtr twisty = Element::make("twisty");
        twisty->parent = &row;
        row.children.insert(row.children.begin(), std::move(twisty));
    }
    e.list = std::move(state);
    return true;
}

// Evaluates each expression against an empty scope, purely to see whether it fails, and stops at
// the first failure. Plain paths need no evaluation and are skipped.
bool View::checkBindings(const Element& e, std::string& error) const {
    for (const auto& [name, value] : e.attributes) {
        if (neverBound(name)) continue;
        for (std::size_t open = value.find('{'); open != std::string::npos;) {
            std::size_t close = value.find('}', open + 1);
            // An opening brace with no closing one is literal text, the same reading as in
            // interpolate.
            if (close == std::string::npos) break;
            std::string_view expr = std::string_view(value).substr(open + 1, close - open - 1);
            ExprValue v;
            std::string message;
            if (!isPlainPath(expr) && !evaluateExpression(expr, {}, v, message)) {
                error = (e.line > 0 ? "line " + std::to_string(e.line) + ": " : "") + e.kind +
                        (e.id.empty() ? "" : "#" + e.id) + ", " + name + "={" + std::string(expr) +
                        "}: " + message;
                return false;
            }
            open = value.find('{', close + 1);
        }
    }
    for (const ElementPtr& c : e.children)
        if (!checkBindings(*c, error)) return false;
    return !e.list || !e.list->rowTemplate || checkBindings(*e.list->rowTemplate, error);
}

// Builds the text with every binding filled in, applies it according to the attribute's name and
// returns whether the element changed. The text is built in the shared scratch_, so a resolver
// must not set off another interpolate while this one runs.
bool View::interpolate(const BoundAttribute& bound, const Resolver& resolver) {
    Element& e = *bound.element;
    std::string_view t = bound.text;
    std::string& built = scratch_;
    built.clear();
    bool truth = false;
    std::size_t bindings = 0;
    for (std::size_t i = 0; i < t.size();) {
        std::size_t open = t.find('{', i);
        std::size_t close = open == std::string_view::npos ? open : t.find('}', open + 1);
        if (close == std::string_view::npos) {
            built.append(t.substr(i));
            break;
        }
        built.append(t.substr(i, open - i));
        Resolved r = evaluateIn(t.substr(open + 1, close - open - 1), resolver);
        built += r.text;
        truth = r.truthy;
        ++bindings;
        i = close + 1;
    }
    // A binding that fills the whole text passes on its own truth. Mixed text is true when it is
    // not empty: with n giving "0" and false, "{n}" is false but "x{n}" becomes "x0" and is true.
    bool whole = bindings == 1 && t.front() == '{' && t.back() == '}';
    if (!whole) truth = !built.empty();
    std::string_view name = bound.name;
    if (name.size() > 6 && name.starts_with("class:")) {
        std::string_view cls = name.substr(6);
        auto it = std::find(e.classes.begin(), e.classes.end(), cls);
        // The class is already present or absent as wanted. Past this point a false truth means
        // `it` points at a real entry, so the erase is valid.
        if (truth == (it != e.classes.end())) return false;
        if (truth)
            e.classes.emplace_back(cls);
        else
            e.classes.erase(it);
        return true;
    }
    if (name == "show") {
        // While a filter hides the element, the bound state goes to filterSaved and `shown` stays
        // as the filter left it.
        bool& flag = e.filterHidden ? e.filterSaved : e.shown;
        if (flag == truth) return false;
        flag = truth;
        if (e.shown) raise(e);
        return true;
    }
    if (name == "on" || name == "disabled") {
        bool& flag = name == "on" ? e.on : e.disabled;
        if (flag == truth) return false;
        flag = truth;
        return true;
    }
    if (!e.attributes.set(name, built)) return false;
    if (e.is("input") && name == "value") {
        // Caret and anchor are byte offsets into the old value, so they are cut to the new length
        // and moved back off UTF-8 continuation bytes. With the two-byte "é" as new value, offset
        // 1 lands on a byte of the form 10xxxxxx and goes back to 0; offset 2, the end, stays.
        auto limit = [&](std::uint64_t& at) {
            at = std::min<std::uint64_t>(at, built.size());
            while (at > 0 && at < built.size() &&
                   (static_cast<unsigned char>(built[at]) & 0xC0) == 0x80)
                --at;
        };
        limit(e.caret);
        limit(e.anchor);
    }
    return true;
}

// With alias "it" over "items", row 2 in data order turns "it.name" into "items.2.name". A path
// that does not start with the alias comes back unchanged, which resolvePath takes as "not this
// list".
std::string View::rewriteInRow(std::string_view path, const ListState& l, std::int32_t n) {
    std::string item;
    if (l.tree && n >= 1 && l.treeRows.size() >= std::size_t(n)) {
        // Rows of a tree can come from different nested arrays, so each TreeRow brings its own
        // path and index in place of the list's.
        const TreeRow& tr = l.treeRows[std::size_t(n) - 1];
        item = tr.path + ".";
        appendIndex(item, tr.index);
    } else {
        item = l.path + ".";
        appendIndex(item, dataIndex(l, n));
    }
    if (path == l.alias) return item;
    // The dot check keeps an alias from matching the start of a longer name: "items.x" is not
    // rewritten for the alias "it".
    if (path.size() > l.alias.size() && path.starts_with(l.alias) && path[l.alias.size()] == '.')
        return item + std::string(path.substr(l.alias.size()));
    return std::string(path);
}

// Goes from the element outwards and stops at the first row that rewrites the path, so an inner
// alias hides an outer one of the same name. One rewrite is enough, because refreshList has
// already resolved the path of an inner list against the rows around it.
std::string View::resolvePath(const Element& e, std::string_view path) {
    for (const Element* x = &e; x; x = x->parent) {
        if (!isRow(*x)) continue;
        std::string r = rewriteInRow(path, *x->parent->list, x->rowIndex);
        if (r != path) return r;
    }
    return std::string(path);
}

// Copies the description but not the state of a live row, such as its index or selection. Template
// attributes still have their braces, since collectBindings does not enter a template, so each
// copy can be bound afresh.
ElementPtr View::cloneTree(const Element& source, Element* parent) {
    ElementPtr e = Element::make(source.kind);
    e->id = source.id;
    e->classes = source.classes;
    e->attributes = source.attributes;
    e->shown = source.shown;
    e->disabled = source.disabled;
    e->on = source.on;
    e->line = source.line;
    e->parent = parent;
    // A list's children are rows made from its template, each with bindings
    // of its own: a copy starts without rows and makes them when shown.
    if (!source.list)
        for (const ElementPtr& c : source.children) e->children.push_back(cloneTree(*c, e.get()));
    if (source.list) {
        e->list = std::make_unique<ListState>();
        // The path starts unresolved; refreshList works it out once the copy stands in a row with
        // an index.
        e->list->sourcePath = e->list->path = source.list->sourcePath;
        e->list->alias = source.list->alias;
        e->list->tree = source.list->tree;
        e->list->childrenField = source.list->childrenField;
        e->list->keyField = source.list->keyField;
        e->list->openField = source.list->openField;
        if (source.list->rowTemplate)
            e->list->rowTemplate = cloneTree(*source.list->rowTemplate, e.get());
    }
    return e;
}

// Shows `count` rows from the 0-based offset `first`, using a pool that grows but does not shrink
// here: first 20 and count 3 give rows 21, 22 and 23. children, rowBindings and rowLists run in
// parallel, so one index must mean the same row in all three.
void View::showRows(Element& list, std::int32_t first, std::int32_t count) {
    if (!list.list || !list.list->rowTemplate) return;
    ListState& l = *list.list;
    count = std::max(count, 0);
    while (list.children.size() < std::size_t(count)) {
        list.children.push_back(cloneTree(*l.rowTemplate, &list));
        l.rowBindings.emplace_back();
        l.rowLists.emplace_back();
        collectBindings(*list.children.back(), l.rowBindings.back(), &l.rowLists.back());
    }
    auto ctx = bindings_.find(list.root().module);
    const Resolver* resolver =
        ctx != bindings_.end() && ctx->second.resolver ? &ctx->second.resolver : nullptr;
    for (std::size_t i = 0; i < list.children.size(); ++i) {
        Element& row = *list.children[i];
        if (std::int32_t(i) >= count) {
            row.shown = false;
            // Index 0 takes the row out of path rewriting and makes sure the number differs when
            // the row is used again, which forces its bindings to be filled in.
            row.rowIndex = 0;
            row.selected = false;
            continue;
        }
        row.shown = true;
        std::int32_t number = first + std::int32_t(i) + 1;
        // Bindings are evaluated here only when the row moves to another number; new data under
        // the same number arrives through refreshList. The index must be set first, because
        // resolvePath reads it.
        if (number != row.rowIndex) {
            row.rowIndex = number;
            if (l.tree)
                fillTwisty(row, l, number,
                           clampToInt32(list.number("indent", 16), INT32_MIN, INT32_MAX, 16));
            if (resolver) {
                Resolver inRow = [&](std::string_view p) {
                    return (*resolver)(resolvePath(row, p));
                };
                for (const BoundAttribute& b : l.rowBindings[i]) interpolate(b, inRow);
                // Gets the plain resolver, not inRow: refreshList resolves the inner list's path
                // itself by walking up through this row.
                for (Element* inner : l.rowLists[i]) refreshList(*inner, *resolver);
            }
        }
        row.selected = number == l.selected;
        applyStyle(row, &list.style);
        measure(row);
    }
    l.firstShown = first;
    l.shownCount = count;
}

// Brings the list in line with its data: path, length, sort order, then the rows in use. The
// element must have a ListState. The result tells refreshModule whether to mark the view dirty.
bool View::refreshList(Element& list, const Resolver& resolver) {
    ListState& l = *list.list;
    bool changed = false;
    // Comes first, because rewriteInRow builds the paths of all rows of a plain list from l.path.
    l.path = resolvePath(list, l.sourcePath);
    std::int32_t count = 0;
    if (l.tree) {
        changed = flattenTree(list, resolver);
        count = std::int32_t(l.treeRows.size());
    } else {
        std::uint64_t n = resolver ? resolver(l.path).length : 0;
        count = std::int32_t(std::min<std::uint64_t>(n, kMaxListLength));
    }
    if (count != l.length) {
        // The selection is a display position, and clearing the order makes display and data
        // positions equal, so it is translated first. With order 3, 1, 2 and row 1 selected, it
        // becomes 3; a new length of 4 keeps that, a new length of 2 resets it to 0.
        if (l.selected >= 1 && l.rowOrder.size() >= std::size_t(l.selected))
            l.selected = l.rowOrder[std::size_t(l.selected) - 1];
        l.length = count;
        l.rowOrder.clear();
        if (l.selected <= 0 || l.selected > count) l.selected = 0;
        changed = true;
    }
    if (list.parent && list.parent->is("table")) {
        // Values can change while the length stays the same, so a list with a sort key goes
        // through sortRows even when applySort reports no change.
        if (applySort(list, resolver))
            changed = true;
        else if (!l.sortKey.empty())
            changed |= sortRows(list, resolver);
    }
    for (std::size_t i = 0; i < list.children.size() && i < l.rowBindings.size(); ++i) {
        Element& row = *list.children[i];
        // Skips pooled rows out of use and rows past the new end, whose data no longer exists.
        if (row.rowIndex < 1 || row.rowIndex > count) continue;
        Resolver inRow = [&](std::string_view p) { return resolver(resolvePath(row, p)); };
        // `|=` does not short-circuit, so every binding is evaluated even after a change has been
        // found.
        for (const BoundAttribute& b : l.rowBindings[i]) changed |= interpolate(b, inRow);
        for (Element* inner : l.rowLists[i]) changed |= refreshList(*inner, resolver);
    }
    return changed;
}

// May be called again for the same module: the resolver is replaced and newly found bindings are
// added to the old ones.
void View::bindModule(std::int32_t module, Resolver resolver) {
    BindingContext& ctx = bindings_[module];
    ctx.resolver = std::move(resolver);
    std::vector<BoundAttribute> attributes;
    std::vector<Element*> lists;
    for (ElementPtr& r : roots_)
        if (r->module == module) collectBindings(*r, attributes, &lists);
    for (BoundAttribute& b : attributes) {
        // interpolate leaves the braces in `show`, `on`, `disabled` and class attributes, so a
        // second call collects them again. Without this test they would be evaluated twice on each
        // refresh.
        bool known =
            std::any_of(ctx.attributes.begin(), ctx.attributes.end(), [&](const BoundAttribute& a) {
                return a.element == b.element && a.name == b.name;
            });
        if (!known) ctx.attributes.push_back(std::move(b));
    }
    for (Element* l : lists)
        if (std::find(ctx.lists.begin(), ctx.lists.end(), l) == ctx.lists.end())
            ctx.lists.push_back(l);
    refreshModule(module);
}

// Does nothing for a module that has no context or an empty resolver. The view is marked dirty
// only if some binding or list really changed.
void View::refreshModule(std::int32_t module) {
    auto it = bindings_.find(module);
    if (it == bindings_.end() || !it->second.resolver) return;
    BindingContext& ctx = it->second;
    bool changed = false;
    for (const BoundAttribute& b : ctx.attributes) changed |= interpolate(b, ctx.resolver);
    for (Element* l : ctx.lists) changed |= refreshList(*l, ctx.resolver);
    if (changed) dirty_ = true;
}

// Null covers both an unknown module and an empty resolver, so a result can be called without a
// further test. It points into bindings_ and must not be kept past the life of that entry.
const View::Resolver* View::resolverOf(const Element& e) const {
    auto it = bindings_.find(e.root().module);
    return it != bindings_.end() && it->second.resolver ? &it->second.resolver : nullptr;
}

const View::BindingContext* View::bindingsOf(std::int32_t module) const {
    auto it = bindings_.find(module);
    return it == bindings_.end() ? nullptr : &it->second;
}

// Finds the data path behind an attribute so that a change can be written back. In row 2 of
// "items", value="{it.name}" gives "items.2.name". Returns false if the attribute is not bound or
// its text is more than one binding.
bool View::boundPath(const Element& e, std::string_view attribute, std::string& path) const {
    const BindingContext* ctx = bindingsOf(e.root().module);
    if (!ctx) return false;
    const BoundAttribute* found = nullptr;
    for (const BoundAttribute& b : ctx->attributes)
        if (b.element == &e && b.name == attribute) found = &b;
    // Elements inside rows are missing from the module's list, so the nearest enclosing row is
    // searched. Its own bindings are enough, as an element is recorded with the innermost list
    // that holds it.
    for (const Element* x = &e; !found && x; x = x->parent) {
        if (!isRow(*x)) continue;
        const Element& list = *x->parent;
        for (std::size_t i = 0; i < list.children.size(); ++i) {
            if (list.children[i].get() != x || i >= list.list->rowBindings.size()) continue;
            for (const BoundAttribute& b : list.list->rowBindings[i])
                if (b.element == &e && b.name == attribute) found = &b;
        }
        break;
    }
    std::string_view inner;
    if (!found || !singleBinding(found->text, inner)) return false;
    path = resolvePath(e, inner);
    return true;
}

// Walks up to the first list or row. From inside a row that is the row itself; from a list it is
// the selected row, even if that list sits in a row of another. Index 0 means the list has no such
// row, and an empty result means there is no list around the element.
View::RowRef View::rowOf(const Element& e) const {
    for (const Element* x = &e; x; x = x->parent) {
        if (x->list) {
            const ListState& l = *x->list;
            if (l.tree) {
                if (l.selected >= 1 && l.treeRows.size() >= std::size_t(l.selected)) {
                    const TreeRow& tr = l.treeRows[std::size_t(l.selected) - 1];
                    return {tr.path, tr.index};
                }
                return {l.path, 0};
            }
            return {l.path, l.selected >= 1 ? dataIndex(l, l.selected) : 0};
        }
        if (isRow(*x)) {
            const ListState& l = *x->parent->list;
            if (l.tree) {
                // A row can still carry an old number after the tree has shrunk, because
                // refreshList leaves such rows as they are.
                if (l.treeRows.size() >= std::size_t(x->rowIndex)) {
                    const TreeRow& tr = l.treeRows[std::size_t(x->rowIndex) - 1];
                    return {tr.path, tr.index};
                }
                return {l.path, 0};
            }
            return {l.path, dataIndex(l, x->rowIndex)};
        }
    }
    return {};
}

// In row 2 of a plain list "items", carry={it.owner} gives "items.2.owner" and no carry gives the
// row itself, "items.2". Outside any row the fallback is empty.
std::string View::carryPath(const Element& e) const {
    std::string_view carry = e.attribute("carry");
    if (carry.size() > 2 && carry.front() == '{' && carry.back() == '}')
        return resolvePath(e, carry.substr(1, carry.size() - 2));
    for (const Element* x = &e; x; x = x->parent) {
        if (!isRow(*x)) continue;
        const ListState& l = *x->parent->list;
        std::string out = l.path + ".";
        appendIndex(out, dataIndex(l, x->rowIndex));
        return out;
    }
    return {};
}

// Silent when no hook is set or the attribute has no single binding to write to.
void View::notifyWritten(Element& e, std::string_view attribute, const Written& value) {
    std::string path;
    if (hooks.written && boundPath(e, attribute, path)) hooks.written(e.root().module, path, value);
}

// The new text goes to the bound data before the on:change handler runs. The handler must stay
// last: it may unload the module, so `input` cannot be used after it.
void View::inputChanged(Element& input) {
    interaction.caretBlinkOrigin = now_;
    dirty_ = true;
    ensureCaretVisible(input);
    if (hooks.written) {
        Written w;
        w.kind = Written::Kind::Text;
        w.text = input.attribute("value");
        notifyWritten(input, "value", w);
    }
    emitHandler(input.attribute("on:change"), input);
}

void View::emitHandler(const std::string& handler, Element& element) {
    // A copy: the handler may unload the module that holds the attribute.
    if (!handler.empty() && hooks.emit) hooks.emit(std::string(handler), element);
}

} // namespace kr::ui
