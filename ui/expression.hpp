// Binding expressions: the small language between braces in markup
// attribute values (paths, numbers, quoted texts, true/false/nil,
// arithmetic, one comparison, "..", and/or/not, "#" length), evaluated
// while it is parsed, reading data only through a scope of two functions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kr::ui {

struct ExprValue {
    enum class Kind : std::uint32_t { Nil = 0, Boolean = 1, Number = 2, Text = 3 };
    Kind kind = Kind::Nil;
    bool boolean = false;
    double number = 0;
    // A text's value; for a number read from data, the text it was read from
    // (shown as written until arithmetic makes a new number).
    std::string text;

    static ExprValue ofNumber(double n);
    static ExprValue ofBoolean(bool b);
    static ExprValue ofText(std::string t);
    // False only for nil and false: 0 and the empty text are true.
    bool truthy() const { return !(kind == Kind::Nil || (kind == Kind::Boolean && !boolean)); }
    std::string toText() const;
    void appendText(std::string& out) const;
};

struct ExprScope {
    std::function<ExprValue(std::string_view path)> value;      // empty: every path nil
    std::function<std::uint64_t(std::string_view path)> length; // empty: every length 0
};

// Deeper nesting (parentheses, not, unary minus, chained "..") is refused.
constexpr int kExpressionDepthLimit = 200;

// Evaluates the whole text; false with the first error's text.
bool evaluateExpression(std::string_view text, const ExprScope& scope, ExprValue& out,
                        std::string& error);

// A bare data path that needs no evaluation: letters, digits, '_' and single
// inner points, starting with a letter or '_', and none of true, false, nil, not.
bool isPlainPath(std::string_view text);

} // namespace kr::ui
