// The markup language: the forms of heads, attributes and values, children
// blocks, comments, and every error with its line; a failed parse gives no
// roots.
#include "ui/markup.hpp"

#include <gtest/gtest.h>

using namespace kr::ui;

namespace {

// Parses short markup strings and checks the resulting tree or the error text. parseMarkup returns
// the root elements and reports through the error string, which is empty after a success. The
// first test walks parents, children, classes and attributes of one larger sample; the others pair
// small inputs with the exact message or with an empty result.
TEST(Markup, FormsOfElements) {
    std::string error;
    auto roots = parseMarkup("// the bag\n"
                             "window#bag.panel movable remember {\n"
                             "  label text={#items} tip=\"a\\nb\" title=tr\"bag.title\"\n"
                             "  list#slots each={items as it} { slot item={it.id} on:click=use }\n"
                             "}\n"
                             "button#ok.big.red text=x text=y\n"
                             "button#a#b\n"
                             "list { a b }\n"
                             "row{x}row{y} // siblings between braces\n",
                             error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(roots.size(), 6u);
    const Element& bag = *roots[0];
    EXPECT_EQ(bag.kind, "window");
    EXPECT_EQ(bag.id, "bag");
    EXPECT_EQ(bag.classes, (std::vector<std::string>{"panel"}));
    EXPECT_TRUE(bag.has("movable"));
    EXPECT_EQ(bag.attribute("remember"), "");
    ASSERT_EQ(bag.children.size(), 2u);
    const Element& label = *bag.children[0];
    EXPECT_EQ(label.parent, &bag);
    EXPECT_EQ(label.attribute("text"), "{#items}");
    EXPECT_EQ(label.attribute("tip"), "a\nb");
    EXPECT_EQ(label.attribute("title"), "bag.title");
    // A tr"..." value is stored twice, as the attribute itself and under the "tr:" name, so the
    // key survives when the plain attribute is translated.
    EXPECT_EQ(label.attribute("tr:title"), "bag.title");
    const Element& slot = *bag.children[1]->children[0];
    EXPECT_EQ(slot.attribute("item"), "{it.id}");
    EXPECT_EQ(slot.attribute("on:click"), "use");
    EXPECT_EQ(roots[1]->classes, (std::vector<std::string>{"big", "red"}));
    // A repeated attribute keeps its last value, and a repeated id below does the same.
    EXPECT_EQ(roots[1]->attribute("text"), "y");
    EXPECT_EQ(roots[2]->id, "b");
    // Words after a head on the same line are its attributes, so "{ a b }" holds one child a with
    // the attribute b. A line break or a closing brace starts the next sibling.
    ASSERT_EQ(roots[3]->children.size(), 1u);
    EXPECT_TRUE(roots[3]->children[0]->has("b"));
    EXPECT_EQ(roots[5]->children[0]->kind, "y");
}

// The error starts as "stale" to prove that a successful parse clears it.
TEST(Markup, EmptyTexts) {
    std::string error = "stale";
    EXPECT_TRUE(parseMarkup("", error).empty());
    EXPECT_EQ(error, "");
    EXPECT_TRUE(parseMarkup(" \t\r\n// only a comment\n\n", error).empty());
    EXPECT_EQ(error, "");
}

TEST(Markup, ErrorsWithTheirLines) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"}", "line 1: '}' without '{'"},
        {"\n\n{", "line 3: expected an element"},
        {"\xEF\xBB\xBFwindow", "line 1: expected an element"},
        {"\"x\"", "line 1: expected an element"},
        {"a#", "line 1: expected a name after '#'"},
        {"a.b. c", "line 1: expected a name after '.'"},
        {"a on:", "line 1: expected an attribute"},
        {"a b= c", "line 1: expected a value after '='"},
        {"a b=", "line 1: expected a value after '='"},
        {"a b={x", "line 1: binding without its closing '}'"},
        {"a\nb c={x\n}", "line 2: binding without its closing '}'"},
        {"a\nb c=\"x\ny\"", "line 2: text without its closing quote"},
        {"a b=\"x", "line 1: text without its closing quote"},
        {"a {\n b\n", "line 1: '{' without '}'"},
        {"a\nb {\n  c {\n  }\n d\n", "line 2: '{' without '}'"},
        {"a\n{\n}", "line 2: expected an element"},
        {"a { b } }", "line 1: '}' without '{'"},
        {"a { ! }", "line 1: expected an element"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(parseMarkup(c.text, error).empty()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(Markup, NestingLimit) {
    auto nested = [](int levels) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += "a {";
        return s + std::string(std::size_t(levels), '}');
    };
    std::string error;
    EXPECT_EQ(parseMarkup(nested(65), error).size(), 1u);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(parseMarkup(nested(66), error).empty());
    EXPECT_EQ(error, "line 1: elements nested too deep");
}

} // namespace
