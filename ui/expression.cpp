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

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWord(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

ExprValue nil() { return {}; }

class Parser {
  public:
    Parser(std::string_view text, const ExprScope& scope) : text_(text), scope_(scope) {}

    bool run(ExprValue& out, std::string& error) {
        out = orLevel();
        skipSpace();
        if (pos_ < text_.size()) unexpected();
        error = error_;
        return error_.empty();
    }

  private:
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
    void unexpected() { fail("unexpected '" + std::string(1, text_[pos_]) + "'"); }
    void skipSpace() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
    }
    bool symbol(std::string_view s) {
        skipSpace();
        if (pos_ >= text_.size() || text_[pos_] != s[0] || text_.substr(pos_, s.size()) != s)
            return false;
        pos_ += s.size();
        return true;
    }
    bool atKeyword(std::string_view word) const {
        if (pos_ >= text_.size() || text_[pos_] != word[0] ||
            text_.substr(pos_, word.size()) != word)
            return false;
        std::size_t after = pos_ + word.size();
        return after >= text_.size() || !isWord(text_[after]);
    }
    bool keyword(std::string_view word) {
        skipSpace();
        if (!atKeyword(word)) return false;
        pos_ += word.size();
        return true;
    }

    ExprValue orLevel();
    ExprValue andLevel();
    ExprValue notLevel();
    ExprValue comparison();
    ExprValue concatenation();
    ExprValue additive();
    ExprValue multiplicative();
    ExprValue unary();
    ExprValue primary();
    bool path(std::string_view& out);

    std::string_view text_;
    const ExprScope& scope_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::string error_;
};

ExprValue Parser::orLevel() {
    ExprValue a = andLevel();
    while (keyword("or")) {
        ExprValue b = andLevel();
        if (!a.truthy()) a = std::move(b);
    }
    return a;
}

ExprValue Parser::andLevel() {
    ExprValue a = notLevel();
    while (keyword("and")) {
        ExprValue b = notLevel();
        if (a.truthy()) a = std::move(b);
    }
    return a;
}

ExprValue Parser::notLevel() {
    if (keyword("not")) {
        Depth d(*this);
        if (!d.ok) return nil();
        return ExprValue::ofBoolean(!notLevel().truthy());
    }
    return comparison();
}

enum class Compare { Eq, Ne, Le, Ge, Lt, Gt };

bool sameValue(const ExprValue& a, const ExprValue& b) {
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

ExprValue compare(Compare op, const ExprValue& a, const ExprValue& b) {
    if (op == Compare::Eq) return ExprValue::ofBoolean(sameValue(a, b));
    if (op == Compare::Ne) return ExprValue::ofBoolean(!sameValue(a, b));
    int order = 0;
    using K = ExprValue::Kind;
    if (a.kind == K::Number && b.kind == K::Number) {
        // A NaN on either side counts as equal.
        order = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    } else if (a.kind == K::Text && b.kind == K::Text) {
        int c = a.text.compare(b.text);
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
        return nil();
    }
    switch (op) {
    case Compare::Lt:
        return ExprValue::ofBoolean(order < 0);
    case Compare::Le:
        return ExprValue::ofBoolean(order <= 0);
    case Compare::Gt:
        return ExprValue::ofBoolean(order > 0);
    default:
        return ExprValue::ofBoolean(order >= 0);
    }
}

ExprValue Parser::comparison() {
    ExprValue a = concatenation();
    static constexpr std::pair<std::string_view, Compare> ops[] = {
        {"==", Compare::Eq}, {"~=", Compare::Ne}, {"<=", Compare::Le},
        {">=", Compare::Ge}, {"<", Compare::Lt},  {">", Compare::Gt}};
    for (const auto& [s, op] : ops)
        if (symbol(s)) return compare(op, a, concatenation());
    return a;
}

bool joinable(const ExprValue& v) {
    return v.kind == ExprValue::Kind::Number || v.kind == ExprValue::Kind::Text;
}

ExprValue Parser::concatenation() {
    ExprValue a = additive();
    if (!symbol("..")) return a;
    Depth d(*this);
    if (!d.ok) return nil();
    ExprValue b = concatenation();
    if (!joinable(a) || !joinable(b)) return nil();
    std::string joined;
    a.appendText(joined);
    b.appendText(joined);
    return ExprValue::ofText(std::move(joined));
}

ExprValue arithmetic(char op, const ExprValue& a, const ExprValue& b) {
    if (a.kind != ExprValue::Kind::Number || b.kind != ExprValue::Kind::Number) return nil();
    double x = a.number, y = b.number;
    switch (op) {
    case '+':
        return ExprValue::ofNumber(x + y);
    case '-':
        return ExprValue::ofNumber(x - y);
    case '*':
        return ExprValue::ofNumber(x * y);
    case '/':
        return y == 0 ? nil() : ExprValue::ofNumber(x / y);
    case 'f':
        return y == 0 ? nil() : ExprValue::ofNumber(std::floor(x / y));
    default:
        return y == 0 ? nil() : ExprValue::ofNumber(x - std::floor(x / y) * y);
    }
}

ExprValue Parser::additive() {
    ExprValue a = multiplicative();
    for (;;) {
        char op = symbol("+") ? '+' : (symbol("-") ? '-' : 0);
        if (!op) return a;
        ExprValue b = multiplicative();
        a = arithmetic(op, a, b);
    }
}

ExprValue Parser::multiplicative() {
    ExprValue a = unary();
    for (;;) {
        char op = symbol("//")  ? 'f'
                  : symbol("*") ? '*'
                  : symbol("/") ? '/'
                  : symbol("%") ? '%'
                                : 0;
        if (!op) return a;
        ExprValue b = unary();
        a = arithmetic(op, a, b);
    }
}

ExprValue Parser::unary() {
    if (symbol("-")) {
        Depth d(*this);
        if (!d.ok) return nil();
        ExprValue v = unary();
        return v.kind == ExprValue::Kind::Number ? ExprValue::ofNumber(-v.number) : nil();
    }
    if (symbol("#")) {
        skipSpace();
        std::string_view p;
        if (!path(p)) {
            fail("'#' needs a path");
            return nil();
        }
        return ExprValue::ofNumber(scope_.length ? double(scope_.length(p)) : 0.0);
    }
    return primary();
}

// A letter or '_' and word bytes, then segments of '.' and word bytes.
bool Parser::path(std::string_view& out) {
    std::size_t start = pos_;
    if (pos_ >= text_.size() || !(isLetter(text_[pos_]) || text_[pos_] == '_')) return false;
    while (pos_ < text_.size() && isWord(text_[pos_])) ++pos_;
    while (pos_ + 1 < text_.size() && text_[pos_] == '.' && isWord(text_[pos_ + 1])) {
        ++pos_;
        while (pos_ < text_.size() && isWord(text_[pos_])) ++pos_;
    }
    out = text_.substr(start, pos_ - start);
    return true;
}

ExprValue Parser::primary() {
    skipSpace();
    if (pos_ >= text_.size()) {
        fail("an expression ends too soon");
        return nil();
    }
    char c = text_[pos_];
    if (c == '(') {
        ++pos_;
        Depth d(*this);
        if (!d.ok) return nil();
        ExprValue v = orLevel();
        if (!symbol(")")) fail("'(' without ')'");
        return v;
    }
    if (c == '\'' || c == '"') {
        std::size_t close = text_.find(c, pos_ + 1);
        if (close == std::string_view::npos) {
            fail("text without its closing quote");
            return nil();
        }
        ExprValue v = ExprValue::ofText(std::string(text_.substr(pos_ + 1, close - pos_ - 1)));
        pos_ = close + 1;
        return v;
    }
    if (isDigit(c)) {
        std::size_t start = pos_;
        while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
        if (pos_ + 1 < text_.size() && text_[pos_] == '.' && isDigit(text_[pos_ + 1])) {
            ++pos_;
            while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
        }
        double n = 0;
        std::from_chars(text_.data() + start, text_.data() + pos_, n);
        return ExprValue::ofNumber(n);
    }
    if (keyword("true")) return ExprValue::ofBoolean(true);
    if (keyword("false")) return ExprValue::ofBoolean(false);
    if (keyword("nil")) return nil();
    for (std::string_view word : {"and", "or", "not"})
        if (atKeyword(word)) {
            fail("'" + std::string(word) + "' where a value was expected");
            return nil();
        }
    std::string_view p;
    if (path(p)) return scope_.value ? scope_.value(p) : nil();
    unexpected();
    return nil();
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
    if (!text.empty()) {
        out += text;
        return;
    }
    char buf[40];
    std::to_chars_result r;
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
