// Module cards: the tokenizer (words, quoted texts, marks, '#' comments, with
// a line count) and the parser of `module NAME { key: value, ... }`. Only the
// first fault is reported, with the line it stands on.
#include "script/card.hpp"

#include <algorithm>

namespace kr::script {
namespace {

using Kind = CardToken::Kind;

// The ranges are plain ASCII, so a byte of 0x80 or above is no word byte and can stand only in a
// quoted text or a '#' comment. The set is wider than that of isModuleName: Hud reads as one word
// here and is refused later, with a message about names.
bool isWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool isMark(char c) { return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':'; }

std::string atLine(std::int32_t line, std::string_view message) {
    return "line " + std::to_string(line) + ": " + std::string(message);
}

// Reads the quoted text that starts at `at` (the opening quote); `at` ends
// after the closing quote.
bool readText(std::string_view text, std::size_t& at, std::int32_t& line, CardToken& token,
              std::string& error) {
    token.kind = Kind::Text;
    // The line of the opening quote is kept because an escaped line break below moves `line` on,
    // while an unclosed text is reported where it began.
    token.line = line;
    for (++at; at < text.size(); ++at) {
        char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c == '\n') break;
        if (c == '\\') {
            // A text that ends right after a backslash has no next byte; leaving the loop here
            // avoids reading past the view.
            if (++at == text.size()) break;
            c = text[at];
            if (c == '\n') ++line;
        }
        token.text += c;
    }
    error = atLine(token.line, "text without its closing quote");
    return false;
}

} // namespace

std::string_view loadModeName(LoadMode mode) {
    switch (mode) {
    case LoadMode::InGame:
        return "in-game";
    case LoadMode::OnDemand:
        return "on-demand";
    default:
        return "always";
    }
}

bool isModuleName(std::string_view name) {
    // The empty test has to come first: front() needs a byte, and all_of below would answer true
    // for an empty name.
    if (name.empty() || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    });
}

bool cardTokens(std::string_view text, std::vector<CardToken>& tokens, std::string& error) {
    tokens.clear();
    std::int32_t line = 1;
    std::size_t at = 0;
    while (at < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\n') {
            ++line;
            ++at;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
        } else if (c == '#') {
            while (at < text.size() && text[at] != '\n') ++at;
        } else if (c == '"') {
            CardToken token;
            if (!readText(text, at, line, token, error)) {
                tokens.push_back({Kind::End, {}, line});
                return false;
            }
            tokens.push_back(std::move(token));
        } else if (isMark(char(c))) {
            tokens.push_back({Kind::Mark, std::string(1, char(c)), line});
            ++at;
        } else if (isWordByte(c)) {
            std::size_t start = at;
            while (at < text.size() && isWordByte(static_cast<unsigned char>(text[at]))) ++at;
            tokens.push_back({Kind::Word, std::string(text.substr(start, at - start)), line});
        } else {
            error = atLine(line, "unexpected '" + std::string(1, char(c)) + "'");
            tokens.push_back({Kind::End, {}, line});
            return false;
        }
    }
    // The end token carries the last line reached, and that is the line a missing '}' is reported
    // on.
    tokens.push_back({Kind::End, {}, line});
    return true;
}

namespace {

// A position over the tokens; every fault ends the parse with its text.
class CardParser {
  public:
    CardParser(const std::vector<CardToken>& tokens, std::string& error)
        : tokens_(tokens), error_(error) {}

    // Keys are gathered in card_ and moved to `out` only after the closing '}' and the end token
    // were seen, which is how a failed parse leaves the caller's card alone. Position, card and
    // seen keys are not reset, so one parser serves one parse.
    bool parse(ModuleCard& out) {
        if (!isWord(peek(), "module")) return fail(peek(), "a card starts with module \"name\" {");
        ++at_;
        if (!isValue(peek())) return fail(peek(), "the module needs a name");
        if (!isModuleName(peek().text))
            return fail(peek(), "'" + peek().text +
                                    "' is no module name (lower case letters, digits, _ - .)");
        // The name is stored before the entries are read because requiredList compares each
        // required name with it.
        card_.name = tokens_[at_++].text;
        if (!isMark(peek(), '{')) return fail(peek(), "expected '{' after the name");
        ++at_;
        while (true) {
            while (isMark(peek(), ',')) ++at_;
            const CardToken& token = peek();
            if (isMark(token, '}')) {
                ++at_;
                if (peek().kind != Kind::End) return fail(peek(), "nothing may follow the card");
                out = std::move(card_);
                return true;
            }
            if (token.kind == Kind::End) return fail(token, "the card has no closing '}'");
            if (token.kind != Kind::Word) return fail(token, "expected a key");
            if (!entry()) return false;
        }
    }

  private:
    // Past the end this keeps answering the last token, the end token, so callers may look ahead
    // without a range check. The list must hold at least one token, or size() - 1 would wrap
    // around.
    const CardToken& peek() const { return tokens_[std::min(at_, tokens_.size() - 1)]; }
    static bool isWord(const CardToken& t, std::string_view word) {
        return t.kind == Kind::Word && t.text == word;
    }
    // The kind is compared too, so a quoted "{" is text and not a brace.
    static bool isMark(const CardToken& t, char mark) {
        return t.kind == Kind::Mark && t.text.size() == 1 && t.text[0] == mark;
    }
    static bool isValue(const CardToken& t) { return t.kind == Kind::Word || t.kind == Kind::Text; }

    bool fail(const CardToken& at, const std::string& message) {
        error_ = atLine(at.line, message);
        return false;
    }

    bool entry() {
        const CardToken& key = tokens_[at_++];
        if (std::find(seen_.begin(), seen_.end(), key.text) != seen_.end())
            return fail(key, "'" + key.text + "' is given twice");
        seen_.push_back(key.text);
        if (!isMark(peek(), ':')) return fail(peek(), "expected ':' after " + key.text);
        ++at_;
        if (key.text == "requires") return requiredList();
        if (!isValue(peek())) return fail(peek(), key.text + " needs a value");
        const std::string& value = tokens_[at_++].text;
        if (key.text == "version") {
            card_.version = value;
        } else if (key.text == "load") {
            if (value == "always")
                card_.load = LoadMode::Always;
            else if (value == "in-game")
                card_.load = LoadMode::InGame;
            else if (value == "on-demand")
                card_.load = LoadMode::OnDemand;
            else
                return fail(key, "load is always, in-game or on-demand, not '" + value + "'");
        } else if (key.text == "script") {
            // Five bytes are the shortest name with something before the ending: "a.lua" passes,
            // ".lua" does not. Barring both slashes refuses a path such as "sub/main.lua".
            bool ok = value.size() >= 5 && value.ends_with(".lua") &&
                      value.find_first_of("/\\") == std::string::npos;
            if (!ok) return fail(key, "script names a .lua file of the module's own folder");
            card_.script = value;
        } else {
            return fail(key,
                        "the card has no key '" + key.text + "' (version, requires, load, script)");
        }
        return true;
    }

    bool requiredList() {
        if (!isMark(peek(), '[')) return fail(peek(), "requires takes a list: [\"hud\", \"chat\"]");
        ++at_;
        while (true) {
            const CardToken& token = peek();
            // Commas are skipped wherever they stand, so ["hud" "chat",] reads as two names and []
            // as none.
            if (isMark(token, ',')) {
                ++at_;
                continue;
            }
            if (isMark(token, ']')) {
                ++at_;
                return true;
            }
            // The end token is no value, so a list without its ']' stops here instead of looping.
            if (!isValue(token)) return fail(token, "requires lists module names");
            if (!isModuleName(token.text))
                return fail(token, "'" + token.text + "' is no module name");
            if (token.text == card_.name) return fail(token, "a module cannot require itself");
            auto& list = card_.required;
            if (std::find(list.begin(), list.end(), token.text) != list.end())
                return fail(token, "'" + token.text + "' is required twice");
            list.push_back(token.text);
            ++at_;
        }
    }

    const std::vector<CardToken>& tokens_;
    std::string& error_;
    std::size_t at_ = 0;
    ModuleCard card_;
    std::vector<std::string> seen_;
};

} // namespace

bool parseCard(std::string_view text, ModuleCard& card, std::string& error) {
    std::vector<CardToken> tokens;
    if (!cardTokens(text, tokens, error)) return false;
    return CardParser(tokens, error).parse(card);
}

} // namespace kr::script
