// Tokens of the data builder's sources. Numbers are read with from_chars
// (no locale); texts take the escapes \n \t \r \0 \\ \" and \xHH.
#include "tools/databuild/lib/lexer.hpp"

#include <charconv>

namespace kw::databuild {

namespace {

// Cuts a source into tokens on demand, holding the current one and at most one looked ahead. A
// reader calls start once, since before it the token is a default End, and then moves with next;
// both get tokens from scan, which drops blanks and comments and leaves numbers and texts to their
// own scanners. The first malformed token sets error_ for good and each later scan gives End, so
// failed must be asked before End is taken for a complete source.
bool nameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
    if (digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string describeToken(const Token& t) {
    switch (t.kind) {
    case Token::End:
        return "the end of the file";
    case Token::Text:
        return "a text";
    default:
        return "'" + std::string(t.spelling) + "'";
    }
}

bool Lexer::start(std::string& error) {
    token_ = scan();
    if (failed()) error = error_;
    return !failed();
}

const Token& Lexer::peekAfter() {
    if (!haveAfter_) {
        // The lookahead lands in after_ and leaves token_ alone, so a reference taken from peek
        // stays good across this call.
        after_ = scan();
        haveAfter_ = true;
    }
    return after_;
}

Token Lexer::next() {
    Token t = std::move(token_);
    // After peekAfter on "a = 1" the '=' is already scanned, so it must become current here;
    // scanning again would lose it and yield 1.
    if (haveAfter_) {
        token_ = std::move(after_);
        haveAfter_ = false;
    } else {
        token_ = scan();
    }
    return t;
}

bool Lexer::failAt(std::string& error, int line, std::string_view message) const {
    // A malformed token has turned into End, so the caller's complaint would blame the end of the
    // file; the stored scan error takes its place.
    if (failed()) {
        error = error_;
        return false;
    }
    error = std::string(file_) + ":" + std::to_string(line) + ": " + std::string(message);
    return false;
}

bool Lexer::fail(std::string& error, std::string_view message) const {
    return failAt(error, token_.line, message);
}

bool Lexer::expect(char c, std::string& error) {
    if (!token_.is(c))
        return fail(error, "expected '" + std::string(1, c) + "', found " + describeToken(token_));
    next();
    return true;
}

bool Lexer::expectName(std::string& name, std::string_view what, std::string& error) {
    if (token_.kind != Token::Name)
        return fail(error, "expected " + std::string(what) + ", found " + describeToken(token_));
    name = next().spelling;
    return true;
}

bool Lexer::expectNameOrText(std::string& name, std::string_view what, std::string& error) {
    if (token_.kind == Token::Text) {
        name = next().text;
        return true;
    }
    return expectName(name, what, error);
}

void Lexer::skipSpace() {
    while (at_ < text_.size()) {
        char c = text_[at_];
        if (c == '\n') {
            // A comment stops short of its newline, so that each line end is counted here once.
            ++line_;
            ++at_;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++at_;
        } else if (c == '#') {
            while (at_ < text_.size() && text_[at_] != '\n') ++at_;
        } else {
            return;
        }
    }
}

Token Lexer::scan() {
    Token t;
    if (failed()) return t;
    skipSpace();
    t.line = line_;
    if (at_ >= text_.size()) return t;
    std::size_t from = at_;
    char c = text_[at_];
    if (nameStart(c)) {
        while (at_ < text_.size() && nameChar(text_[at_])) ++at_;
        t.kind = Token::Name;
    } else if (digit(c) ||
               ((c == '-' || c == '+') && at_ + 1 < text_.size() && digit(text_[at_ + 1]))) {
        if (!scanNumber(t)) return Token{};
    } else if (c == '"') {
        if (!scanText(t)) return Token{};
    } else {
        ++at_;
        t.kind = Token::Punct;
    }
    t.spelling = text_.substr(from, at_ - from);
    return t;
}

// Decimal integers and fractions with an exponent, or 0x hexadecimal integers;
// a leading sign is part of the number.
bool Lexer::scanNumber(Token& t) {
    std::size_t from = at_;
    bool negative = text_[at_] == '-';
    if (text_[at_] == '-' || text_[at_] == '+') ++at_;
    // Takes the whole run of letters, digits and dots, so 12ab is one bad number and not 12
    // followed by a name. A sign continues the run just after e or E, as in 1e-5.
    while (at_ < text_.size() && (nameChar(text_[at_]) || text_[at_] == '.' ||
                                  ((text_[at_] == '-' || text_[at_] == '+') &&
                                   (text_[at_ - 1] == 'e' || text_[at_ - 1] == 'E'))))
        ++at_;
    std::string_view s = text_.substr(from, at_ - from);
    std::string_view body = s.substr(s[0] == '-' || s[0] == '+' ? 1 : 0);
    t.kind = Token::Number;
    const char* end = body.data() + body.size();
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        std::uint64_t u = 0;
        // from_chars takes no 0x prefix and no sign for an unsigned value, so both are stripped
        // first: -0x10 reads 16 and becomes -16.
        auto r = std::from_chars(body.data() + 2, end, u, 16);
        t.integer = true;
        t.number = negative ? -static_cast<double>(u) : static_cast<double>(u);
        if (r.ec == std::errc() && r.ptr == end) return true;
    } else {
        // from_chars accepts a minus but no plus, hence the skip. Both checks below matter: ec
        // catches a value out of range, ptr catches leftovers such as the second dot of 1.2.3.
        auto r = std::from_chars(s.data() + (s[0] == '+' ? 1 : 0), end, t.number);
        // Judged by spelling, not by value: 1e3 and 2.0 do not count as integers, so neither can
        // serve as a message or bit number.
        t.integer = body.find_first_of(".eE") == std::string_view::npos;
        if (r.ec == std::errc() && r.ptr == end) return true;
    }
    error_ = std::string(file_) + ":" + std::to_string(line_) + ": '" + std::string(s) +
             "' is not a number";
    return false;
}

bool Lexer::scanText(Token& t) {
    int line = line_;
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
        char c = text_[at_];
        if (c == '\n') break;
        ++at_;
        if (c != '\\') {
            t.text += c;
            continue;
        }
        // A backslash at the very end gives a zero byte, which is not the digit '0' tested below
        // and so ends as a bad escape.
        char e = at_ < text_.size() ? text_[at_++] : '\0';
        switch (e) {
        case 'n':
            t.text += '\n';
            break;
        case 't':
            t.text += '\t';
            break;
        case 'r':
            t.text += '\r';
            break;
        case '0':
            t.text += '\0';
            break;
        case '\\':
        case '"':
            t.text += e;
            break;
        case 'x': {
            int hi = at_ < text_.size() ? hexDigit(text_[at_]) : -1;
            int lo = at_ + 1 < text_.size() ? hexDigit(text_[at_ + 1]) : -1;
            // Both digits are needed: \x41 gives 4 << 4 | 1 = 65, while \x4 before the closing
            // quote falls through to the error.
            if (hi >= 0 && lo >= 0) {
                t.text += static_cast<char>(hi << 4 | lo);
                at_ += 2;
                break;
            }
            [[fallthrough]];
        }
        default:
            error_ = std::string(file_) + ":" + std::to_string(line_) + ": a text has a bad escape";
            return false;
        }
    }
    if (at_ >= text_.size() || text_[at_] != '"') {
        error_ =
            std::string(file_) + ":" + std::to_string(line) + ": a text is not closed on its line";
        return false;
    }
    ++at_;
    t.kind = Token::Text;
    return true;
}

} // namespace kw::databuild
