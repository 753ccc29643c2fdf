// Binding expressions: the edge table of the language, the text forms,
// values read from data (numbers keep their text), the nesting bound, and
// the order in which paths reach the scope.
#include "ui/view.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <map>

using namespace kr::ui;

namespace {

// Evaluates binding expressions and compares the text form, truth or error that comes back with
// expected results. run() builds a scope over a map of resolved data and folds success and failure
// into one struct, so a table row needs only an expression and its result. Tests that need a NaN
// or a log of lookups fill an ExprScope by hand. The last two tests skip evaluation and call
// isPlainPath and valueOfResolved directly.
struct Outcome {
    bool ok;
    std::string text; // the value's text form, or the error
    bool truthy = false;
};

// A path missing from the map answers nil, or length 0 after '#', so an unknown name is not an
// error. On failure truthy keeps its default of false.
Outcome run(std::string_view expr, const std::map<std::string, View::Resolved>& data = {}) {
    ExprScope scope;
    scope.value = [&](std::string_view p) {
        auto it = data.find(std::string(p));
        return it == data.end() ? ExprValue{} : valueOfResolved(it->second);
    };
    scope.length = [&](std::string_view p) {
        auto it = data.find(std::string(p));
        return it == data.end() ? std::uint64_t(0) : it->second.length;
    };
    ExprValue v;
    std::string error;
    bool ok = evaluateExpression(expr, scope, v, error);
    return ok ? Outcome{true, v.toText(), v.truthy()} : Outcome{false, error};
}

TEST(Expression, EdgeTable) {
    // "orange" starts with the keyword "or" and must still be read as one name. "items" has an
    // empty text, so its 7 can only come from the length callback.
    std::map<std::string, View::Resolved> data{{"n", {"12", true, 0}},
                                               {"t", {"true", true, 0}},
                                               {"items", {"", true, 7}},
                                               {"orange", {"o", true, 0}},
                                               {"items.1.name", {"sword", true, 0}}};
    // An empty text with truthy false is nil, as for 10 / 0, while "0 and ''" is truthy: 0 counts
    // as true, so the empty string is the result. Division rounds down: -7 // 2 is -4, and 7 % -3
    // is 7 - 9 = -2. Syntax errors count even where the value is already decided, as in "false and
    // (1". Text compares by unsigned byte, so 0xC3 sorts after 'z' (0x7A).
    struct Case {
        const char* expr;
        bool ok;
        const char* text;
        bool truthy;
    } cases[] = {
        {"1 < 2 < 3", false, "unexpected '<'", false},
        {"a = b", false, "unexpected '='", false},
        {"2 ^ 3", false, "unexpected '^'", false},
        {"not 1 == 2", true, "true", true},
        {"nil == nil", true, "true", true},
        {"1 == '1'", true, "false", false},
        {"'a' < 1", true, "", false},
        {"10 / 0", true, "", false},
        {"10 // 0", true, "", false},
        {"10 % 0", true, "", false},
        {"-7 % 3", true, "2", true},
        {"7 % -3", true, "-2", true},
        {"-7 // 2", true, "-4", true},
        {"'Lv ' .. 3", true, "Lv 3", true},
        {"1.5 .. ''", true, "1.5", true},
        {"true .. 'x'", true, "", false},
        {"0.1 + 0.2", true, "0.3", true},
        {"1000 * 1000 * 1000 * 1000 * 1000", true, "1e+15", true},
        {"1000 * 1000 * 1000 * 1000 * 1000 - 1", true, "999999999999999", true},
        {"false and (1", false, "'(' without ')'", false},
        {"(", false, "an expression ends too soon", false},
        {"x or", false, "an expression ends too soon", false},
        {"", false, "an expression ends too soon", false},
        {"   ", false, "an expression ends too soon", false},
        {"'it''s'", false, "unexpected '''", false},
        {"true.x", false, "unexpected '.'", false},
        {"orange", true, "o", true},
        {"# items", true, "7", true},
        {"#(items)", false, "'#' needs a path", false},
        {"n + 1", true, "13", true},
        {"t == true", true, "true", true},
        {"'x' .. ", false, "an expression ends too soon", false},
        {"and", false, "'and' where a value was expected", false},
        {"1 + not", false, "'not' where a value was expected", false},
        {"\"a'b\" .. 'c\"d'", true, "a'bc\"d", true},
        {"1..2", true, "12", true},
        {"1.", false, "unexpected '.'", false},
        {"1e3", false, "unexpected 'e'", false},
        {"items.1.name .. '!'", true, "sword!", true},
        {"0 and ''", true, "", true},
        {"nil or false", true, "false", false},
        {"-'a'", true, "", false},
        {"1 ~= 2", true, "true", true},
        {"'ab' < 'abc'", true, "true", true},
        {"'\xc3\xa9' > 'z'", true, "true", true},
        {"not not nil", true, "false", false},
        {"(1 + 2) * 3 // 2", true, "4", true},
        {"2 - 3 - 4", true, "-5", true},
        {"'a' .. 'b' .. 'c' == 'abc'", true, "true", true},
    };
    for (const Case& c : cases) {
        Outcome o = run(c.expr, data);
        EXPECT_EQ(o.ok, c.ok) << c.expr << " -> " << o.text;
        EXPECT_EQ(o.text, c.text) << c.expr;
        if (c.ok) {
            EXPECT_EQ(o.truthy, c.truthy) << c.expr;
        }
    }
}

TEST(Expression, NaNComparisons) {
    // 0 / 0 is nil here, so NaN comes only from data, which keeps "nan" a text.
    EXPECT_EQ(run("'nan' == 'nan'").text, "true");
    // Built directly, because valueOfResolved makes the text "nan" a Text value and not a number.
    ExprValue nan = ExprValue::ofNumber(std::nan(""));
    ExprScope scope;
    scope.value = [&](std::string_view) { return nan; };
    ExprValue v;
    std::string error;
    // NaN is neither below nor above 1, yet <= and >= give true: they act as the negation of > and
    // <. Evaluating them with the C++ operators <= and >= would give false for both.
    for (auto [expr, want] : {std::pair{"x == x", "false"},
                              {"x <= 1", "true"},
                              {"x >= 1", "true"},
                              {"x < 1", "false"},
                              {"x > 1", "false"}}) {
        ASSERT_TRUE(evaluateExpression(expr, scope, v, error)) << error;
        EXPECT_EQ(v.toText(), want) << expr;
    }
}

// Concatenation shows the stored text while arithmetic uses the number: "007" stays as it is after
// '..' but gives 7 with + 0. A leading blank is allowed, so " 1.5e1" * 2 is 30, but the trailing
// blank in "12 " makes g + 1 nil.
TEST(Expression, DataValuesKeepTheirText) {
    std::map<std::string, View::Resolved> data{
        {"a", {"Nan", true, 0}},   {"b", {"Infinity", true, 0}}, {"c", {"0x1A", true, 0}},
        {"d", {"007", true, 0}},   {"e", {"12", true, 0}},       {"f", {" 1.5e1", true, 0}},
        {"g", {"12 ", true, 0}},   {"h", {"", true, 0}},         {"i", {"false", false, 0}},
        {"j", {"1e999", true, 0}}, {"k", {"inf", true, 0}}};
    struct Case {
        const char* expr;
        const char* text;
    } cases[] = {
        {"'Name: ' .. a", "Name: Nan"},
        {"'' .. b", "Infinity"},
        {"'' .. c", "0x1A"},
        {"'' .. d", "007"},
        {"d + 0", "7"},
        {"d == 7", "true"},
        {"e + 1", "13"},
        {"f * 2", "30"},
        {"g + 1", ""},
        {"h == ''", "true"},
        {"i == false", "true"},
        {"a + 1", ""},
        {"c + 1", ""},
        {"j .. ''", "1e999"},
        {"k + 1", ""},
        {"-d", "-7"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.expr, data).text, c.text) << c.expr;
}

// The bound is exact: 200 levels pass and 201 fail. Runs of '-' and "not" count as nesting too and
// must end in an error, not in endless recursion.
TEST(Expression, NestingIsBounded) {
    auto nested = [](int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
    EXPECT_TRUE(run(nested(200)).ok);
    Outcome deep = run(nested(201));
    EXPECT_FALSE(deep.ok);
    EXPECT_EQ(deep.text, "an expression is nested too deep");
    std::string minus(100000, '-');
    EXPECT_EQ(run(minus + "1").text, "an expression is nested too deep");
    std::string nots;
    for (int i = 0; i < 50000; ++i) nots += "not ";
    EXPECT_FALSE(run(nots + "x").ok);
    // There are no parentheses here, yet 5000 links must fail, while the three-part chain in the
    // edge table passes.
    std::string chain = "'a'";
    for (int i = 0; i < 5000; ++i) chain += "..'a'";
    EXPECT_FALSE(run(chain).ok);
}

// a is true and b is false, so each could settle its operator early, but #c.d and e must still be
// asked. Skipping lookups on a decided side would break the expected list.
TEST(Expression, EveryPathReachesTheScopeOnceInOrder) {
    std::vector<std::string> asked;
    ExprScope scope;
    scope.value = [&](std::string_view p) {
        asked.emplace_back(p);
        return ExprValue::ofBoolean(p != "b");
    };
    scope.length = [&](std::string_view p) {
        asked.push_back("#" + std::string(p));
        return std::uint64_t(3);
    };
    ExprValue v;
    std::string error;
    ASSERT_TRUE(evaluateExpression("a or b and #c.d > 1 or not e", scope, v, error)) << error;
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "#c.d", "e"}));
    ExprScope empty;
    ASSERT_TRUE(evaluateExpression("x .. #y", empty, v, error));
    EXPECT_EQ(v.toText(), "");
}

// A digit may start a later part, as in items.1.name, but not the first. "and" and "or" pass as
// paths, while "not" and the literals do not.
TEST(Expression, PlainPaths) {
    for (const char* yes : {"a", "_a", "a.b", "items.1.name", "and", "or", "a_1.B2"})
        EXPECT_TRUE(isPlainPath(yes)) << yes;
    for (const char* no : {"", "1a", "a.", ".a", "a..b", "a b", "true", "false", "nil", "not",
                           "a-b", "a.b ", "\xc3\xa9"})
        EXPECT_FALSE(isPlainPath(no)) << no;
}

// Text and truth decide the kind together: "true" is a Boolean when truthy and a Text when not,
// and an empty text is Nil or Text by the same flag.
TEST(Expression, ValueOfResolved) {
    using K = ExprValue::Kind;
    struct Case {
        View::Resolved r;
        K kind;
    } cases[] = {
        {{"", false, 0}, K::Nil},          {{"true", true, 0}, K::Boolean},
        {{"false", false, 0}, K::Boolean}, {{"12", true, 0}, K::Number},
        {{"12 ", true, 0}, K::Text},       {{"", true, 3}, K::Text},
        {{"true", false, 0}, K::Text},     {{"nan", true, 0}, K::Text},
        {{"-0x10", true, 0}, K::Text},     {{"-.5", true, 0}, K::Number},
        {{"+3e2", true, 0}, K::Number},    {{"infinity", true, 0}, K::Text},
    };
    for (const Case& c : cases) EXPECT_EQ(valueOfResolved(c.r).kind, c.kind) << c.r.text;
}

} // namespace
