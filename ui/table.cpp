// Tables: the rewrite of a table's columns into a header row of title cells
// and a body list whose row holds one cell a column, the cell order, the
// sorting of the body's rows through its row order, header clicks and the
// header lined up with the body's columns.
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <charconv>

namespace kr::ui {

namespace {

// A cell as the order compares it: read once, compared many times.
struct Cell {
    // Only a view: the characters belong to the caller, which must keep them alive and unmoved for
    // as long as cells are compared.
    std::string_view text;
    double number = 0;
    bool isNumber = false;
    // The one-based number of the row the cell came from, which sortRows collects into the row
    // order once the cells are sorted; cellLess passes 0 because it only compares.
    std::int32_t item = 0;
};

// Empty text is never taken for a number, so blank cells are ordered among the texts, ahead of the
// longer ones.
Cell readCell(std::string_view text, std::int32_t item) {
    Cell c{text, 0, false, item};
    c.isNumber = !text.empty() && wholeNumber(text, c.number);
    return c;
}

// Folds only the ASCII capitals. The result is unsigned so that bytes from 128 up come after ASCII
// rather than comparing as negative values.
unsigned char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a')
                                : static_cast<unsigned char>(c);
}

// Compares byte by byte without regard to ASCII case. When one text begins the other the shorter
// is less, so "Item" comes before "item2", while "ABC" and "abc" count as equal.
bool textLess(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = folded(a[i]), y = folded(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Numbers compare by value, so 9 comes before 10 although the text "10" would come before "9". A
// number is less than any text, which keeps a mixed column in two separate runs.
bool less(const Cell& a, const Cell& b) {
    if (a.isNumber && b.isNumber) return a.number < b.number;
    if (a.isNumber != b.isNumber) return a.isNumber;
    return textLess(a.text, b.text);
}

std::string tableName(const Element& table) {
    return table.id.empty() ? std::string("table") : "table #" + table.id;
}

// An attribute that is absent stays absent on the target instead of being set empty. The value is
// set on the target before the erase, because v points into the source's attributes.
void moveAttribute(Element& from, Element& to, std::string_view name) {
    const std::string* v = from.attributes.find(name);
    if (!v) return;
    to.attributes.set(name, *v);
    from.attributes.erase(name);
}

// Gives the name after " as " without the closing brace and blanks: "{bag.items as it}" gives
// "it". The result is a view into the argument, and is empty when there is no " as ".
std::string_view aliasOf(std::string_view each) {
    const std::size_t as = each.find(" as ");
    if (as == std::string_view::npos) return {};
    std::string_view a = each.substr(as + 4);
    while (!a.empty() && (a.back() == '}' || a.back() == ' ' || a.back() == '\t'))
        a.remove_suffix(1);
    while (!a.empty() && (a.front() == ' ' || a.front() == '\t')) a.remove_prefix(1);
    return a;
}

} // namespace

bool cellLess(std::string_view a, std::string_view b) {
    return less(readCell(a, 0), readCell(b, 0));
}

// Looks at direct children only. In an expanded table this finds the body, since the header before
// it is a row.
Element* Element::firstList() const {
    for (const ElementPtr& c : children)
        if (c->is("list")) return c.get();
    return nullptr;
}

// The children are moved out before they are checked, so after a false return the table has none
// left and must not be used as if it were still unexpanded.
bool View::expandTable(Element& table, std::string& error) {
    const std::string name = tableName(table);
    std::vector<ElementPtr> columns = std::move(table.children);
    table.children.clear();
    if (columns.empty()) {
        error = name + " needs at least one column";
        return false;
    }
    ElementPtr header = Element::make("row");
    header->classes.emplace_back("thead");
    ElementPtr body = Element::make("list");
    // These describe the rows, so they go to the list. They are moved before the alias is read,
    // because that is taken from the body's "each".
    for (std::string_view a : {"each", "rows", "row-height", "on:select", "on:activate"})
        moveAttribute(table, *body, a);
    const std::string alias(aliasOf(body->attribute("each")));
    ElementPtr row = Element::make("row");
    row->classes.emplace_back("tr");
    // Every column adds one title and one cell at the same index; alignTableHeader pairs them by
    // that index.
    for (ElementPtr& column : columns) {
        Element& col = *column;
        if (!col.is("column")) {
            error = name + ": its children are columns (found " + col.kind + ")";
            return false;
        }
        if (col.children.size() > 1) {
            error = name + ": a column has one cell (or none, to show its field)";
            return false;
        }
        ElementPtr th = Element::make("th");
        th->id = col.id;
        th->attributes.set("text", col.attribute("title"));
        th->attributes.set("plain", "");
        th->attributes.set("ellipsis", "");
        const std::string& field = col.attribute("field");
        // sortByHeader reads this attribute from the clicked title. Without it, for a column
        // marked "nosort" or having no field, a click changes nothing.
        if (!field.empty() && !col.has("nosort")) th->attributes.set("field", field);
        ElementPtr cell;
        if (!col.children.empty()) {
            cell = std::move(col.children.front());
        } else {
            // The default cell needs both names to build its binding: alias "it" and field "name"
            // give the text "{it.name}".
            if (field.empty() || alias.empty()) {
                error = name + ": a column without a cell needs a field (and the table each={path "
                               "as name})";
                return false;
            }
            cell = Element::make("label");
            cell->attributes.set("text", "{" + alias + "." + field + "}");
            cell->attributes.set("plain", "");
            cell->attributes.set("ellipsis", "");
        }
        cell->classes.emplace_back("td");
        // The column's "align" becomes "text-align" on both the title and the cell. The tooltip
        // goes to the cell alone.
        for (std::string_view a : {"width", "grow", "text-align", "tooltip"}) {
            const std::string* v = col.attributes.find(a == "text-align" ? "align" : a);
            if (!v) continue;
            cell->attributes.set(a, *v);
            if (a != "tooltip") th->attributes.set(a, *v);
        }
        header->add(std::move(th));
        row->add(std::move(cell));
    }
    body->add(std::move(row));
    // The header has to be the first child, since alignTableHeader takes the front child for it.
    table.add(std::move(header));
    table.add(std::move(body));
    return true;
}

// Returns true when the key or the direction changed, even if the rows then turn out to keep their
// order. A leading minus means descending: "-name" sorts by name from the last to the first.
bool View::applySort(Element& list, const Resolver& resolver) {
    if (!list.list || !list.parent || !list.parent->is("table")) return false;
    std::string_view sort = list.parent->attribute("sort");
    const bool descending = !sort.empty() && sort.front() == '-';
    if (descending) sort.remove_prefix(1);
    ListState& l = *list.list;
    // Leaves early when the sort is unchanged, so rows whose data changed under the same sort need
    // a direct call to sortRows.
    if (sort == l.sortKey && descending == l.descending) return false;
    l.sortKey = std::string(sort);
    l.descending = descending;
    sortRows(list, resolver);
    return true;
}

// Builds the row order anew and keeps the selection on the same item. An empty rowOrder means the
// items' own order; otherwise its entry at position p - 1 is the item shown in row p. Returns
// whether the order changed.
bool View::sortRows(Element& list, const Resolver& resolver) {
    ListState& l = *list.list;
    std::int32_t remembered = l.selected;
    // The selection is a shown position, so it is turned into an item first: with the order 3, 1,
    // 2 a selection of 1 means item 3. Without an order the position already is the item.
    if (l.selected >= 1 && std::size_t(l.selected) <= l.rowOrder.size())
        remembered = l.rowOrder[std::size_t(l.selected) - 1];
    std::vector<std::int32_t> order;
    if (!l.sortKey.empty() && resolver) {
        // Sized once and never grown, because the cells hold views into these strings and a
        // reallocation could move short ones.
        std::vector<std::string> texts(std::size_t(std::max(l.length, 0)));
        std::vector<Cell> cells;
        cells.reserve(texts.size());
        std::string path;
        char buf[24];
        for (std::int32_t i = 1; i <= l.length; ++i) {
            // For the list path "bag.items", row 3 and the key "name" the resolver is asked for
            // "bag.items.3.name". The digits are appended up to the returned end, since to_chars
            // writes no terminator.
            path.assign(l.path).append(".");
            path.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
            path.append(".").append(l.sortKey);
            texts[std::size_t(i) - 1] = resolver(path).text;
            cells.push_back(readCell(texts[std::size_t(i) - 1], i));
        }
        // Descending swaps the operands instead of reversing the sorted result, so rows with equal
        // cells keep their item order in both directions.
        if (l.descending)
            std::stable_sort(cells.begin(), cells.end(),
                             [](const Cell& a, const Cell& b) { return less(b, a); });
        else
            std::stable_sort(cells.begin(), cells.end(), less);
        order.reserve(cells.size());
        for (const Cell& c : cells) order.push_back(c.item);
    }
    if (order == l.rowOrder) return false;
    l.rowOrder = std::move(order);
    if (remembered < 1) {
        l.selected = 0;
    } else if (!l.rowOrder.empty()) {
        // Turns the item back into a position, one past its index; an item missing from the new
        // order leaves its number as the selection.
        auto at = std::find(l.rowOrder.begin(), l.rowOrder.end(), remembered);
        l.selected =
            at != l.rowOrder.end() ? std::int32_t(at - l.rowOrder.begin() + 1) : remembered;
    } else {
        l.selected = remembered;
    }
    // The old row numbers belong to the former order. Until a child has a number above 0 again,
    // alignTableHeader passes over it.
    for (ElementPtr& c : list.children) c->rowIndex = 0;
    dirty_ = true;
    return true;
}

void View::sortByHeader(Element& header) {
    if (!header.parent || !header.parent->parent) return;
    Element& table = *header.parent->parent;
    Element* body = table.firstList();
    const std::string field = header.attribute("field");
    if (!body || !body->list || field.empty()) return;
    const ListState& l = *body->list;
    // Clicking the title already sorted ascending turns it to descending; any other click sorts
    // ascending. Repeated clicks on "name" thus give "name", "-name", "name".
    const std::string sort = l.sortKey == field && !l.descending ? "-" + field : field;
    // Must be set before applySort, which reads the wanted sort from this attribute of the list's
    // parent.
    table.attributes.set("sort", sort);
    if (const Resolver* r = resolverOf(table)) applySort(*body, *r);
    Written w;
    w.kind = Written::Kind::Text;
    w.text = sort;
    notifyWritten(table, "sort", w);
    emitHandler(table.attribute("on:sort"), table);
}

// Copies only x and width, from the first shown child that holds a row, so the body's boxes must
// be laid out already. With no such row the header keeps its own layout.
void View::alignTableHeader(Element& table) {
    if (table.children.size() < 2) return;
    Element* body = table.firstList();
    if (!body) return;
    const Element* row = nullptr;
    for (const ElementPtr& c : body->children)
        if (c->shown && c->rowIndex > 0) {
            row = c.get();
            break;
        }
    if (!row) return;
    Element& header = *table.children.front();
    const std::size_t n = std::min(header.children.size(), row->children.size());
    for (std::size_t i = 0; i < n; ++i) {
        Rect& h = header.children[i]->box;
        const Rect& c = row->children[i]->box;
        h.x = c.x;
        h.width = c.width;
    }
}

} // namespace kr::ui
