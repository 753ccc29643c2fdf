// The tokens of the data builder's text sources: names, numbers, quoted
// texts and punctuation, with "#" comments to the end of the line. Every
// token knows its line, so errors read "file:line: what is wrong".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kw::databuild {

struct Token {
    enum Kind : std::uint8_t { End, Name, Number, Text, Punct };
    Kind kind = End;
    std::string_view spelling; // as written (for Text: with the quotes)
    std::string text;          // Text: the unescaped bytes
    double number = 0;         // Number: its value
    bool integer = false;      // Number: written without fraction or exponent
    int line = 1;

    bool is(char c) const { return kind == Punct && spelling.size() == 1 && spelling[0] == c; }
    bool isName(std::string_view word) const { return kind == Name && spelling == word; }
};

class Lexer {
  public:
    Lexer(std::string_view file, std::string_view text) : file_(file), text_(text) {}

    // The current token; `next` moves on. A malformed token is an error,
    // and from then on the token is End.
    const Token& peek() const { return token_; }
    const Token& peekAfter(); // the token after the current one
    Token next();
    bool start(std::string& error); // reads the first token

    // "file:line: " + message for the current token's line (or a given line).
    bool fail(std::string& error, std::string_view message) const;
    bool failAt(std::string& error, int line, std::string_view message) const;
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // Expects punctuation c, a name, a number or a text; fails with a message
    // naming what was expected.
    bool expect(char c, std::string& error);
    bool expectName(std::string& name, std::string_view what, std::string& error);
    bool expectNameOrText(std::string& name, std::string_view what, std::string& error);

    std::string_view file() const { return file_; }

  private:
    Token scan();
    bool scanText(Token& t);
    bool scanNumber(Token& t);
    void skipSpace();

    std::string_view file_, text_;
    std::size_t at_ = 0;
    int line_ = 1;
    Token token_;
    Token after_;
    bool haveAfter_ = false;
    std::string error_;
};

// How a token reads in a message: "'word'", "the end of the file", ...
std::string describeToken(const Token& t);

// The builder reads back what it wrote with the client's own reader, so that
// the client never refuses a source the builder accepts; a refusal is put
// behind the source's file name.
inline bool readBack(std::string_view file, bool accepted, std::string& error) {
    if (!accepted) error = std::string(file) + ": " + error;
    return accepted;
}

} // namespace kw::databuild
