// Plain values' own storage: texts across the inline limit, lists that grow
// from their own elements, and values assigned from their own parts (the
// sanitizer build turns a wrong order into a use after free).
#include "base/plain.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kw::Plain;
using kw::PlainList;
using kw::PlainText;

// Tests how PlainText, PlainList and Plain hold their storage, mostly by doing the same steps on a
// standard string or vector and comparing. The risky cases are those where the source lies inside
// the target: appending a text to itself, pushing a list's own element, assigning a table from one
// of its children. There the old storage must outlive the read from it.
TEST(PlainText, GrowsAcrossTheInlineLimitLikeAString) {
    for (std::size_t n : {0u, 1u, 21u, 22u, 23u, 24u, 45u, 46u, 47u, 1000u}) {
        const std::string want(n, 'x');
        PlainText built, piecewise;
        built = want;
        // One character at a time passes through every smaller size, while the assignment above
        // reaches n in one step; both must end equal.
        for (std::size_t i = 0; i < n; ++i) piecewise += 'x';
        for (const PlainText* t : {&built, &piecewise}) {
            EXPECT_EQ(t->size(), n);
            EXPECT_EQ(*t, want);
            EXPECT_EQ(t->c_str()[n], '\0') << n;
        }
        PlainText copy = built, moved = std::move(piecewise);
        EXPECT_EQ(copy, moved);
        // Stricter than std::string, whose moved-from value is unspecified: here it must be empty.
        EXPECT_TRUE(piecewise.empty());
        copy.resize(n / 2);
        EXPECT_EQ(copy, want.substr(0, n / 2));
    }
}

TEST(PlainText, AppendsAndAssignsFromItself) {
    for (std::size_t n : {5u, 11u, 12u, 22u, 30u, 400u}) {
        std::string model;
        for (std::size_t i = 0; i < n; ++i) model += static_cast<char>('a' + i % 26);
        PlainText t = model;
        t.append(t.view()); // may move to a bigger block while reading the old one
        model += model;
        EXPECT_EQ(t, model) << n;
        // Source and target overlap, shifted by 3. For n = 5, "abcdeabcde" must become "deabcde".
        t = t.view().substr(3);
        EXPECT_EQ(t, model.substr(3)) << n;
    }
}

TEST(PlainText, ComparesAndConvertsWithStrings) {
    const PlainText t = "name";
    const std::string s = "name";
    // Both operand orders are tried because each needs its own way to compile.
    EXPECT_TRUE(t == "name" && "name" == t && t == s && s == t && t == std::string_view(s));
    EXPECT_TRUE(t < "namf" && t > std::string("nam") && t != PlainText("Name"));
    EXPECT_EQ(t + "s", "names");
    EXPECT_EQ("my " + t, "my name");
    const std::string back = t;
    EXPECT_EQ(back, s);
}

TEST(PlainList, GrowsFromItsOwnElementsAndKeepsOrder) {
    PlainList<std::string> list;
    std::vector<std::string> model;
    for (int i = 0; i < 40; ++i) {
        const std::string v = "value number " + std::to_string(i); // heap-held strings
        // Pushes at 3, 6 and so on up to 39 take the list's own first element, so some of them can
        // meet a full block that has to grow.
        if (i % 3 == 0 && !list.empty()) {
            list.push_back(list[0]); // the source is copied before the old block goes
            model.push_back(model[0]);
        } else {
            list.push_back(v);
            model.push_back(v);
        }
    }
    list.insert(list.begin() + 2, "inserted");
    model.insert(model.begin() + 2, "inserted");
    // Of 41 elements, 4 go here and 1 below, which leaves 36. The vector takes the same steps, so
    // the order is checked as well as the count.
    list.erase(list.begin() + 5, list.begin() + 9);
    model.erase(model.begin() + 5, model.begin() + 9);
    list.erase(list.begin());
    model.erase(model.begin());
    ASSERT_EQ(list.size(), model.size());
    EXPECT_TRUE(std::equal(list.begin(), list.end(), model.begin()));

    PlainList<std::string> copy = list;
    // Clearing the original after the copy shows that the copy has its own elements.
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(copy.size(), model.size());
    copy.resize(3);
    EXPECT_EQ(copy.back(), model[2]);
}

// Gives an outer table whose first item is a table (one long text plus "key") and whose second is
// the number 2, so items[0] and items[0].items[0] are sources one and two levels inside the value.
Plain nestedList() {
    Plain inner = Plain::makeTable();
    inner.items.push_back(Plain("a text long enough to live on the heap"));
    inner.set("key", Plain("value"));
    Plain outer = Plain::makeTable();
    outer.items.push_back(std::move(inner));
    outer.items.push_back(Plain::fromNumber(2));
    return outer;
}

TEST(Plain, TakesTheValueOfItsOwnPart) {
    Plain moved = nestedList();
    // The source lives in the list this assignment replaces, so it must be taken out before that
    // list is freed. The keyed part has to come along with the items.
    moved = std::move(moved.items[0]);
    EXPECT_EQ(moved.items.size(), 1u);
    EXPECT_EQ(moved.items[0].text, "a text long enough to live on the heap");
    EXPECT_EQ(moved.find("key")->text, "value");

    Plain copied = nestedList();
    // The source sits two levels down and the kind changes from table to text, so the copy must be
    // complete before the old items go.
    copied = copied.items[0].items[0];
    EXPECT_EQ(copied.kind, Plain::Text);
    EXPECT_EQ(copied.text, "a text long enough to live on the heap");

    Plain lists = nestedList();
    // Here only the list is assigned, from a list held by its own first element.
    lists.items = lists.items[0].items;
    ASSERT_EQ(lists.items.size(), 1u);
    EXPECT_EQ(lists.items[0].text, "a text long enough to live on the heap");
}

} // namespace
