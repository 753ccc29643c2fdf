// Tree lists: nested data flattened into indented rows in pre-order, the
// open state of branches by row key, the twisty that starts every row, and
// the Left and Right keys that close, open and walk the branches.
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <charconv>

namespace kr::ui {

namespace {

constexpr std::size_t kMaxTreeRows = 100000;
constexpr std::int32_t kMaxTreeDepth = 32;

struct Flattener {
    const ListState& list;
    const View::Resolver& resolver;
    std::vector<TreeRow>& rows;
    std::string scratch;

    void walk(const std::string& path, std::int32_t depth) {
        const std::uint64_t length = resolver(path).length;
        for (std::uint64_t i = 1; i <= length; ++i) {
            // Checked on every level, so once the list is full the outer levels stop too.
            if (rows.size() >= kMaxTreeRows) return;
            TreeRow row;
            row.path = path;
            row.index = std::int32_t(std::min<std::uint64_t>(i, INT32_MAX));
            row.depth = depth;
            std::string item = path + ".";
            char buf[24];
            item.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
            if (!list.keyField.empty()) row.key = resolver(field(item, list.keyField)).text;
            // Without a key of its own a row is known by its place: item 2 of path "a.b" gets the
            // key "a.b.2".
            if (row.key.empty()) row.key = item;
            // Copied, not held by reference, because the next field() call overwrites the scratch
            // buffer.
            const std::string children = field(item, list.childrenField);
            // Depth counts from 0, so a row at depth 31 is never a branch; this also ends the
            // recursion when data contains itself.
            row.branch = depth + 1 < kMaxTreeDepth && resolver(children).length != 0;
            if (row.branch) {
                // A state stored by key wins over the data's open field, which counts only while
                // none is stored.
                auto chosen = list.openMap.find(row.key);
                row.open = chosen != list.openMap.end()
                               ? chosen->second
                               : resolver(field(item, list.openField)).truthy;
            }
            // Read before the move, after which row must not be relied on.
            const bool open = row.open;
            rows.push_back(std::move(row));
            if (open) walk(children, depth + 1);
        }
    }
    const std::string& field(const std::string& item, const std::string& name) {
        scratch.assign(item).append(".").append(name);
        return scratch;
    }
};

bool sameRows(const std::vector<TreeRow>& a, const std::vector<TreeRow>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].path != b[i].path || a[i].index != b[i].index || a[i].depth != b[i].depth ||
            a[i].branch != b[i].branch || a[i].open != b[i].open)
            return false;
    return true;
}

} // namespace

// Builds the new rows beside the old ones and puts them in place only on a difference; the
// selection follows its key to the row's new number.
bool View::flattenTree(Element& list, const Resolver& resolver) {
    if (!list.list || !resolver) return false;
    ListState& l = *list.list;
    std::string remembered;
    if (l.selected >= 1 && std::size_t(l.selected) <= l.treeRows.size())
        remembered = l.treeRows[std::size_t(l.selected) - 1].key;
    std::vector<TreeRow> rows;
    Flattener{l, resolver, rows, {}}.walk(l.path, 0);
    if (sameRows(rows, l.treeRows)) return false;
    l.treeRows = std::move(rows);
    l.length = std::int32_t(l.treeRows.size());
    l.selected = 0;
    // Searched from the end, so among equal keys the last row is taken; a key no longer shown
    // leaves nothing selected.
    if (!remembered.empty())
        for (std::size_t i = l.treeRows.size(); i-- > 0;)
            if (l.treeRows[i].key == remembered) {
                l.selected = std::int32_t(i + 1);
                break;
            }
    // Row elements forget their data row, since the same number may now stand for another item.
    for (ElementPtr& c : list.children) c->rowIndex = 0;
    dirty_ = true;
    return true;
}

bool View::setTreeOpen(std::string_view id, std::int32_t module, std::string_view key, bool open) {
    Element* e = find(id, module);
    if (!e || !e->list || !e->list->tree) return false;
    // Stored even when no row has the key now; it takes effect once a row with it is flattened.
    e->list->openMap[std::string(key)] = open;
    if (const Resolver* r = resolverOf(*e)) flattenTree(*e, *r);
    return true;
}

void View::toggleTreeRow(Element& list, std::int32_t row, TreeToggle mode) {
    if (!list.list) return;
    ListState& l = *list.list;
    if (row < 1 || std::size_t(row) > l.treeRows.size()) return;
    const TreeRow& r = l.treeRows[std::size_t(row) - 1];
    if (!r.branch) return;
    const bool wanted = mode == TreeToggle::Toggle ? !r.open : mode == TreeToggle::Open;
    if (wanted == r.open) return;
    l.openMap[r.key] = wanted;
    // This may replace the rows that r points into, so r must not be read afterwards. The handler
    // runs last and finds the new rows.
    if (const Resolver* resolver = resolverOf(list)) flattenTree(list, *resolver);
    emitHandler(list.attribute("on:toggle"), list);
}

// Works on the selected row. With one selected, both keys count as used even when nothing moves,
// as with Right on a leaf.
bool View::treeKey(Element& list, const KeyPress& key) {
    if (!list.list || !list.list->tree) return false;
    if (key.code != vk::kLeft && key.code != vk::kRight) return false;
    ListState& l = *list.list;
    const std::int32_t selected = l.selected;
    if (selected < 1 || std::size_t(selected) > l.treeRows.size()) return false;
    const TreeRow& r = l.treeRows[std::size_t(selected) - 1];
    if (key.code == vk::kRight) {
        if (r.branch && r.open)
            selectRow(list, selected + 1, RowPick::Key);
        else if (r.branch)
            toggleTreeRow(list, selected, TreeToggle::Open);
        return true;
    }
    if (r.open) {
        toggleTreeRow(list, selected, TreeToggle::Close);
        return true;
    }
    // The nearest earlier row of lesser depth is the parent: with depths 0, 1, 2, 2, Left on row 4
    // passes row 3 and selects row 2. A top-level row finds none.
    for (std::int32_t i = selected - 1; i >= 1; --i)
        if (l.treeRows[std::size_t(i) - 1].depth < r.depth) {
            selectRow(list, i, RowPick::Key);
            break;
        }
    return true;
}

void View::fillTwisty(Element& row, const ListState& l, std::int32_t number, std::int32_t indent) {
    if (row.children.empty() || !row.children.front()->is("twisty")) return;
    Element& twisty = *row.children.front();
    const TreeRow* r = number >= 1 && std::size_t(number) <= l.treeRows.size()
                           ? &l.treeRows[std::size_t(number) - 1]
                           : nullptr;
    const std::int64_t depth = r ? r->depth : 0;
    std::string text;
    // At depth 2 with indent 18 the width is 2 * 18 + 16 = 52.
    formatNumber(double(depth * indent + 16), text);
    twisty.attributes.set("width", text);
    text.clear();
    formatNumber(double(depth), text);
    twisty.attributes.set("depth", text);
    text.clear();
    formatNumber(double(indent), text);
    twisty.attributes.set("indent", text);
    // A leaf loses the attribute, as the row element may have shown a branch before.
    if (r && r->branch)
        twisty.attributes.set("branch", r->open ? "open" : "closed");
    else
        twisty.attributes.erase("branch");
}

} // namespace kr::ui
