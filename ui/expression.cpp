// The evaluator of binding expressions. One pass over the bytes: each
// grammar level is a function that reads its operands and applies its
// operators at once; no tree and no token list. Only the first error is
// kept; evaluation goes on with nil in place of a failed part.
//
//   or     := and { "or" and }
//   and    := not { "and" not }
//   not    := "not" not | compare
//   compare:= concat [ ("=="|"~="|"<="|">="|"<"|">") concat ]
//   concat := add [ ".." concat ]
//   add    := mul { ("+"|"-") mul }
//   mul    := unary { ("//"|"*"|"/"|"%") unary }
//   unary  := "-" unary | "#" path | primary
//   primary:= "(" or ")" | quoted | number | true | false | nil | path
#include "ui/expression.hpp"

#include "ui/numbers.hpp"

#include <charconv>
#include <cmath>

namespace kr::ui {

namespace {

// These tests cover ASCII only and ignore the locale. Any byte above 127 is no word byte and can
// stand only inside quoted text.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWord(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

class Parser {
  public:
    Parser(std::string_view text, const ExprScope& scope) : text_(text), scope_(scope) {}

    // Text left after the top level is an error: "1 < 2 < 3" stops at the second '<', since a
    // comparison takes one operator. `out` is written even when the result is false.
    bool run(ExprValue& out, std::string& error) {
        orLevel(out);
        skipSpace();
        if (pos_ < text_.size()) unexpected();
        error = error_;
        return error_.empty();
    }

  private:
    // Guards the call stack, as nesting in the text becomes recursion here. Each recursive step
    // makes one and returns nil when `ok` is false. The destructor lowers the count in that case
    // too, so the count stays balanced.
    struct Depth {
        Parser& p;
        bool ok;
        explicit Depth(Parser& parser) : p(parser), ok(++parser.depth_ <= kExpressionDepthLimit) {
            if (!ok) p.fail("an expression is nested too deep");
        }
        ~Depth() { --p.depth_; }
    };

    void fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
    }
    // Reads the byte at pos_, so callers must first know that pos_ is inside the text.
    void unexpected() { fail("unexpected '" + std::string(1, text_[pos_]) + "'"); }
    void skipSpace() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
    }
    // The bytes of `s` at the position; most tries fail on the first byte.
    bool at(std::string_view s) const {
        // pos_ never passes the end of the text, so this unsigned subtraction cannot wrap.
        if (text_.size() - pos_ < s.size()) return false;
        for (std::size_t k = 0; k < s.size(); ++k)
            if (text_[pos_ + k] != s[k]) return false;
        return true;
    }
    // Matches a bare prefix: "<" also matches the start of "<=", so callers must try longer
    // symbols first. Spaces stay skipped when the match fails.
    bool symbol(std::string_view s) {
        skipSpace();
        if (!at(s)) return false;
        pos_ += s.size();
        return true;
    }
    bool atKeyword(std::string_view word) const {
        if (!at(word)) return false;
        std::size_t after = pos_ + word.size();
        // The word must end here, so that a path such as "order" is not taken for "or" followed by
        // "der".
        return after >= text_.size() || !isWord(text_[after]);
    }
    bool keyword(std::string_view word) {
        skipSpace();
        if (!atKeyword(word)) return false;
        pos_ += word.size();
        return true;
    }

    // Each level leaves its value in `out`.
    void orLevel(ExprValue& out);
    void andLevel(ExprValue& out);
    void notLevel(ExprValue& out);
    void comparison(ExprValue& out);
    void concatenation(ExprValue& out);
    void additive(ExprValue& out);
    void multiplicative(ExprValue& out);
    void unary(ExprValue& out);
    void primary(ExprValue& out);
    bool path(std::string_view& out);

    std::string_view text_;
    const ExprScope& scope_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::string error_;
};

// The text is cleared as well because appendText() prefers a number's text to its value. A
// computed number would otherwise still show the text of the operand it replaced.
void setNil(ExprValue& v) {
    v.kind = ExprValue::Kind::Nil;
    v.boolean = false;
    v.number = 0;
    v.text.clear();
}

void setBoolean(ExprValue& v, bool b) {
    setNil(v);
    v.kind = ExprValue::Kind::Boolean;
    v.boolean = b;
}

// `n` is a copy, so a caller may pass a value computed from `v` itself, which setNil() wipes
// first.
void setNumber(ExprValue& v, double n) {
    setNil(v);
    v.kind = ExprValue::Kind::Number;
    v.number = n;
}

void Parser::orLevel(ExprValue& out) {
    andLevel(out);
    while (keyword("or")) {
        // The right side is parsed and evaluated even when the left already decides, because
        // parsing is what moves the position on. Its errors count too. The result is an operand,
        // not a boolean: "nil or 5" gives 5, and "0 or 5" gives 0 since 0 is true.
        ExprValue b;
        andLevel(b);
        if (!out.truthy()) out = std::move(b);
    }
}

void Parser::andLevel(ExprValue& out) {
    notLevel(out);
    while (keyword("and")) {
        ExprValue b;
        notLevel(b);
        // A false or nil left side is kept as it is; otherwise the right operand becomes the
        // result, so "1 and 2" gives 2.
        if (out.truthy()) out = std::move(b);
    }
}

void Parser::notLevel(ExprValue& out) {
    // "not" sits above the comparison, so "not a == b" negates the whole comparison rather than
    // `a`.
    if (!keyword("not")) return comparison(out);
    Depth d(*this);
    if (!d.ok) return setNil(out);
    notLevel(out);
    setBoolean(out, !out.truthy());
}

enum class Compare { Eq, Ne, Le, Ge, Lt, Gt };

bool sameValue(const ExprValue& a, const ExprValue& b) {
    // No conversion between kinds: 1 == "1" is false. For numbers only the value counts, not the
    // text they were read from.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case ExprValue::Kind::Nil:
        return true;
    case ExprValue::Kind::Boolean:
        return a.boolean == b.boolean;
    case ExprValue::Kind::Number:
        return a.number == b.number;
    default:
        return a.text == b.text;
    }
}

// The comparison of a and b into a.
void compare(Compare op, ExprValue& a, const ExprValue& b) {
    if (op == Compare::Eq || op == Compare::Ne) {
        bool same = sameValue(a, b);
        return setBoolean(a, op == Compare::Eq ? same : !same);
    }
    int order = 0;
    using K = ExprValue::Kind;
    if (a.kind == K::Number && b.kind == K::Number) {
        // A NaN on either side counts as equal.
        order = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    } else if (a.kind == K::Text && b.kind == K::Text) {
        // Texts compare byte by byte, so "10" comes before "9".
        int c = a.text.compare(b.text);
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
        // Ordering mixed kinds, nils or booleans gives nil and records no error, unlike == and ~=,
        // which give a boolean for any pair.
        return setNil(a);
    }
    switch (op) {
    case Compare::Lt:
        return setBoolean(a, order < 0);
    case Compare::Le:
        return setBoolean(a, order <= 0);
    case Compare::Gt:
        return setBoolean(a, order > 0);
    default:
        return setBoolean(a, order >= 0);
    }
}

void Parser::comparison(ExprValue& out) {
    concatenation(out);
    // The two-byte operators come first; with "<" tried before "<=", the "=" would be left where a
    // value is expected.
    static constexpr std::pair<std::string_view, Compare> ops[] = {
        {"==", Compare::Eq}, {"~=", Compare::Ne}, {"<=", Compare::Le},
        {">=", Compare::Ge}, {"<", Compare::Lt},  {">", Compare::Gt}};
    skipSpace();
    // Leaves early in the common case of no operator. A single '=' passes this test but matches no
    // entry, so it stays unread and ends up as an error further up.
    if (pos_ >= text_.size() ||
        (text_[pos_] != '=' && text_[pos_] != '~' && text_[pos_] != '<' && text_[pos_] != '>'))
        return;
    for (const auto& [s, op] : ops)
        if (symbol(s)) {
            ExprValue b;
            concatenation(b);
            return compare(op, out, b);
        }
}

bool joinable(const ExprValue& v) {
    return v.kind == ExprValue::Kind::Number || v.kind == ExprValue::Kind::Text;
}

// Joins from the right by recursion, so each ".." in a chain adds one level of depth: in "a" .. 1
// .. "b" the part "1b" is built first. A nil or boolean anywhere makes the whole chain nil.
void Parser::concatenation(ExprValue& out) {
    additive(out);
    if (!symbol("..")) return;
    Depth d(*this);
    if (!d.ok) return setNil(out);
    ExprValue b;
    concatenation(b);
    if (!joinable(out) || !joinable(b)) return setNil(out);
    // A number may carry its source text, so its printed form is built apart; appending straight
    // to out.text would double it, "1.50" becoming "1.501.50".
    if (out.kind == ExprValue::Kind::Number) {
        std::string joined;
        out.appendText(joined);
        out.text = std::move(joined);
    }
    out.kind = ExprValue::Kind::Text;
    out.number = 0;
    b.appendText(out.text);
}

// a op b into a; nil unless both are numbers (and b is not 0 for /, //, %).
void arithmetic(char op, ExprValue& a, const ExprValue& b) {
    // Texts are not converted, so "2" + 1 is nil, and a nil from an inner step carries through to
    // the end without an error.
    if (a.kind != ExprValue::Kind::Number || b.kind != ExprValue::Kind::Number) return setNil(a);
    double x = a.number, y = b.number;
    // 'f' is the code multiplicative() passes for "//".
    if (y == 0 && (op == '/' || op == 'f' || op == '%')) return setNil(a);
    switch (op) {
    case '+':
        return setNumber(a, x + y);
    case '-':
        return setNumber(a, x - y);
    case '*':
        return setNumber(a, x * y);
    case '/':
        return setNumber(a, x / y);
    case 'f':
        // Rounds towards minus infinity, so -7 // 2 is -4.
        return setNumber(a, std::floor(x / y));
    default:
        // The remainder matches the floored division and takes the sign of the divisor: -7 % 3 is
        // -7 - (-3 * 3) = 2.
        return setNumber(a, x - std::floor(x / y) * y);
    }
}

void Parser::additive(ExprValue& out) {
    multiplicative(out);
    for (;;) {
        // Looping instead of recursing groups from the left: 10 - 3 - 2 is 5. A second minus is
        // left to unary(), so "5 - -2" gives 7.
        char op = symbol("+") ? '+' : (symbol("-") ? '-' : 0);
        if (!op) return;
        ExprValue b;
        multiplicative(b);
        arithmetic(op, out, b);
    }
}

void Parser::multiplicative(ExprValue& out) {
    unary(out);
    for (;;) {
        // "//" must be tried before "/", or "7//2" would divide and then meet a "/" where its
        // operand should start.
        char op = symbol("//")  ? 'f'
                  : symbol("*") ? '*'
                  : symbol("/") ? '/'
                  : symbol("%") ? '%'
                                : 0;
        if (!op) return;
        ExprValue b;
        unary(b);
        arithmetic(op, out, b);
    }
}

void Parser::unary(ExprValue& out) {
    if (symbol("-")) {
        Depth d(*this);
        if (!d.ok) return setNil(out);
        unary(out);
        // Negating anything but a number gives nil without an error.
        if (out.kind != ExprValue::Kind::Number) return setNil(out);
        return setNumber(out, -out.number);
    }
    if (symbol("#")) {
        // path() starts exactly at the position and skips no spaces itself.
        skipSpace();
        std::string_view p;
        if (!path(p)) {
            fail("'#' needs a path");
            return setNil(out);
        }
        // The operand is read as a path without a keyword test, so a word such as "true" is looked
        // up like any other name here.
        return setNumber(out, scope_.length ? double(scope_.length(p)) : 0.0);
    }
    primary(out);
}

// A letter or '_' and word bytes, then segments of '.' and word bytes.
bool Parser::path(std::string_view& out) {
    std::size_t start = pos_;
    if (pos_ >= text_.size() || !(isLetter(text_[pos_]) || text_[pos_] == '_')) return false;
    while (pos_ < text_.size() && isWord(text_[pos_])) ++pos_;
    // A point joins the path only when a word byte follows, which leaves the ".." of "a..b" to
    // concatenation(). Later segments may start with a digit, as in "items.2.name".
    while (pos_ + 1 < text_.size() && text_[pos_] == '.' && isWord(text_[pos_ + 1])) {
        ++pos_;
        while (pos_ < text_.size() && isWord(text_[pos_])) ++pos_;
    }
    out = text_.substr(start, pos_ - start);
    return true;
}

void Parser::primary(ExprValue& out) {
    skipSpace();
    if (pos_ >= text_.size()) {
        fail("an expression ends too soon");
        return setNil(out);
    }
    char c = text_[pos_];
    if (c == '(') {
        ++pos_;
        Depth d(*this);
        if (!d.ok) return setNil(out);
        orLevel(out);
        // A missing ')' is recorded as an error, but the inner value stays in `out`.
        if (!symbol(")")) fail("'(' without ')'");
        return;
    }
    if (c == '\'' || c == '"') {
        // There are no escapes: the text runs to the next quote of the same sort, and the other
        // sort may stand inside it.
        std::size_t close = text_.find(c, pos_ + 1);
        if (close == std::string_view::npos) {
            fail("text without its closing quote");
            return setNil(out);
        }
        setNil(out);
        out.kind = ExprValue::Kind::Text;
        out.text.assign(text_.substr(pos_ + 1, close - pos_ - 1));
        pos_ = close + 1;
        return;
    }
    if (isDigit(c)) {
        std::size_t start = pos_;
        while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
        // The point needs a digit after it, so "1..2" reads as 1, the operator ".." and 2, giving
        // the text "12".
        if (pos_ + 1 < text_.size() && text_[pos_] == '.' && isDigit(text_[pos_ + 1])) {
            ++pos_;
            while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
        }
        double n = 0;
        std::from_chars(text_.data() + start, text_.data() + pos_, n);
        return setNumber(out, n);
    }
    // The fixed words are tested before path(), which would accept them as names.
    if (keyword("true")) return setBoolean(out, true);
    if (keyword("false")) return setBoolean(out, false);
    if (keyword("nil")) return setNil(out);
    // These words reach this level only where an operand is missing or too low in the grammar, as
    // in "1 + not x"; the message says more than a failed lookup would.
    for (std::string_view word : {"and", "or", "not"})
        if (atKeyword(word)) {
            fail("'" + std::string(word) + "' where a value was expected");
            return setNil(out);
        }
    std::string_view p;
    if (!path(p)) {
        // Nothing is consumed on failure. The operator loops still end, since each turn first has
        // to consume an operator.
        unexpected();
        return setNil(out);
    }
    // Calling an empty std::function throws, so a scope without a value function is tested for and
    // reads as nil.
    if (scope_.value)
        out = scope_.value(p);
    else
        setNil(out);
}

} // namespace

ExprValue ExprValue::ofNumber(double n) {
    ExprValue v;
    v.kind = Kind::Number;
    v.number = n;
    return v;
}

ExprValue ExprValue::ofBoolean(bool b) {
    ExprValue v;
    v.kind = Kind::Boolean;
    v.boolean = b;
    return v;
}

ExprValue ExprValue::ofText(std::string t) {
    ExprValue v;
    v.kind = Kind::Text;
    v.text = std::move(t);
    return v;
}

void ExprValue::appendText(std::string& out) const {
    switch (kind) {
    case Kind::Nil:
        return;
    case Kind::Boolean:
        out += boolean ? "true" : "false";
        return;
    case Kind::Text:
        out += text;
        return;
    case Kind::Number:
        break;
    }
    // A number read from data is shown as it was written, so "1.50" keeps its last zero.
    if (!text.empty()) {
        out += text;
        return;
    }
    char buf[40];
    std::to_chars_result r;
    // Whole numbers below 1e15 fit a long long and print every digit; the general form with 14
    // digits could round a 15-digit one. That form hides binary noise in the others: 0.1 + 0.2
    // prints as 0.3. The finite test comes first, as converting NaN or infinity to an integer is
    // undefined.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
        r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(number));
    else
        r = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::general, 14);
    out.append(buf, r.ptr);
}

std::string ExprValue::toText() const {
    std::string out;
    appendText(out);
    return out;
}

bool evaluateExpression(std::string_view text, const ExprScope& scope, ExprValue& out,
                        std::string& error) {
    error.clear();
    return Parser(text, scope).run(out, error);
}

bool isPlainPath(std::string_view t) {
    if (t.empty() || !(isLetter(t[0]) || t[0] == '_')) return false;
    // The first byte is known to be a letter or '_', so a point always has a word byte or another
    // accepted point rule behind it: "a..b" and "a." both fail.
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '.') {
            if (i + 1 >= t.size() || !isWord(t[i + 1])) return false;
        } else if (!isWord(t[i])) {
            return false;
        }
    }
    return t != "true" && t != "false" && t != "nil" && t != "not";
}

} // namespace kr::ui
