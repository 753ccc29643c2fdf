// Fuzz target: bytes become nested data (items with child lists, keys, open
// flags and cell texts cut from the input) behind a resolver; a tree and a
// sortable table over it are opened, refreshed, toggled, re-sorted by
// header clicks and laid out. The tree keeps within its row and depth
// limits and the table's row order is a permutation of its items.
#include "ui/view.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kr::ui::View;

// Children are held as indices into Data::nodes rather than pointers, because that vector
// reallocates as it grows.
struct Node {
    std::string key, cell;
    bool open = false;
    std::vector<std::size_t> children;
};

struct Data {
    std::vector<Node> nodes; // nodes[0]: the top list's holder
    explicit Data(std::string_view bytes) {
        nodes.emplace_back();
        std::vector<std::size_t> stack{0};
        std::size_t at = 0;
        // The cap counts the holder, so at most 3999 items are built however long the input is.
        while (at < bytes.size() && nodes.size() < 4000) {
            const unsigned char b = static_cast<unsigned char>(bytes[at++]);
            // The holder at the bottom of the stack is never popped, so stack.back() stays valid;
            // at the top level a byte with clear low bits makes a node instead.
            if ((b & 3) == 0 && stack.size() > 1) {
                stack.pop_back();
                continue;
            }
            Node n;
            // The cell takes 0 to 5 bytes, cut short at the end of the input. Byte 57 gives length
            // 3 with the key, open and parent bits set, so the nodes after it become its children.
            const std::size_t len = std::min<std::size_t>(b % 6, bytes.size() - at);
            n.cell = std::string(bytes.substr(at, len));
            n.key = (b & 8) ? n.cell : std::string();
            n.open = (b & 16) != 0;
            at += len;
            // The id is the index the node is about to take, so it has to be read before the push.
            const std::size_t id = nodes.size();
            nodes[stack.back()].children.push_back(id);
            nodes.push_back(std::move(n));
            if (b & 32) stack.push_back(id);
        }
    }
    // "items.3.kids.1.key": the node at the path and the field asked for.
    View::Resolved resolve(std::string_view path) const {
        // The walk alternates between naming a list and picking an item in it.
        // "items.3.kids.1.key" goes to the holder's third child, then to that node's first child,
        // and returns its key.
        View::Resolved r;
        std::size_t node = 0;
        bool list = false;
        while (!path.empty()) {
            const std::size_t dot = path.find('.');
            const std::string_view part = path.substr(0, dot);
            path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
            if (list) {
                std::size_t i = 0;
                const auto res = std::from_chars(part.data(), part.data() + part.size(), i);
                // Positions count from 1, so 0 is refused before the subtraction below could wrap.
                if (res.ec != std::errc() || i < 1 || i > nodes[node].children.size()) return {};
                node = nodes[node].children[i - 1];
                list = false;
            } else if (part == "items" || part == "kids") {
                if (part == "items" && node != 0) return {};
                list = true;
            } else if (path.empty()) {
                const Node& n = nodes[node];
                if (part == "key") r.text = n.key;
                if (part == "open") r.truthy = n.open;
                if (part == "v") r.text = n.cell, r.truthy = true;
                return r;
            } else {
                return {};
            }
        }
        // A path that stops at a list answers with its length; one that stops at an item gets an
        // empty result.
        if (list) r.length = nodes[node].children.size(), r.truthy = true;
        return r;
    }
};

void check(const kr::ui::Element& tree, const kr::ui::Element& body) {
    const kr::ui::ListState& t = *tree.list;
    if (t.treeRows.size() > 100000 || t.length != std::int32_t(t.treeRows.size())) std::abort();
    // A row at depth 31 may not be a branch, so nothing can open below the deepest level.
    for (const kr::ui::TreeRow& r : t.treeRows)
        if (r.depth < 0 || r.depth > 31 || (r.depth == 31 && r.branch)) std::abort();
    const kr::ui::ListState& b = *body.list;
    // An empty order has nothing to compare, and the length is then not checked against it.
    if (b.rowOrder.empty()) return;
    // Sorting a copy turns any permutation into 1 to n: 3,1,2 passes, while 1,1,3 fails at its
    // second entry.
    std::vector<std::int32_t> sorted = b.rowOrder;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i] != std::int32_t(i + 1)) std::abort();
    if (sorted.size() != std::size_t(b.length)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace kr::ui;
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    // Declared before the view because the resolver captures it by reference, so it is destroyed
    // after the view.
    const Data data(text);
    View view;
    std::string error;
    const char* markup = "tree#t each={items as it} children=kids key=key {\n row\n}\n"
                         "table#s each={items as it} sort=v {\n column field=v\n column "
                         "field=key\n}";
    if (!view.openMarkup(markup, error, 2)) std::abort();
    view.bindModule(2, [&data](std::string_view p) { return data.resolve(p); });
    // These references are kept across every refresh and layout below, so the target relies on the
    // elements staying in place.
    Element& tree = *view.find("t", 2);
    Element& table = *view.find("s", 2);
    Element& body = *table.firstList();
    view.layout(640, 480);
    check(tree, body);
    for (std::size_t i = 0; i < size && i < 64; ++i) {
        const unsigned char b = bytes[i];
        // Adding one avoids a modulo by zero on an empty tree and lets row 0 through. With four
        // rows, byte 28 gives 7 % 5, so it toggles row 2.
        const std::int32_t row = std::int32_t(b >> 2) % (tree.list->length + 1);
        switch (b & 3) {
        case 0:
            view.toggleTreeRow(tree, row, View::TreeToggle::Toggle);
            break;
        case 1:
            view.sortByHeader(*table.children[0]->children[b & 4 ? 1 : 0]);
            break;
        case 2:
            // The row was reduced by the tree's length, so it can lie past the table's last row
            // when open branches lengthen the tree.
            view.selectRow(body, row, View::RowPick::Click);
            view.selectRow(tree, row, View::RowPick::Key);
            break;
        default:
            view.refreshModule(2);
            view.layout(320, 200);
        }
        // Checking after every step makes an abort point at the first operation that broke a rule.
        check(tree, body);
    }
    return 0;
}
