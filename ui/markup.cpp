// The markup parser: one pass over the bytes with a position and a line.
// An element's head (kind, #id, .classes, attributes) ends at a line feed,
// "{" or "}", so it is on one line, the element's; a "{" opens its children.
// Every error stops the parse and destroys what was built.
#include "ui/markup.hpp"

#include <algorithm>

namespace kr::ui {

namespace {

// ASCII only. ':' is left out, so attribute() has to step over it itself.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}
// The line feed is left out because it ends a head and has to be counted. '\r' is blank, so lines
// ending in "\r\n" parse the same.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

class MarkupParser {
  public:
    // Keeps a view of the text and a reference to the error, so both must outlive the parser.
    MarkupParser(std::string_view text, std::string& error) : text_(text), error_(error) {}

    std::vector<ElementPtr> parseElements() {
        std::vector<ElementPtr> roots;
        for (;;) {
            skipBetween();
            if (pos_ >= text_.size()) return roots;
            // Nested parseElement calls consume the braces that close their elements, so one seen
            // here has no partner.
            if (text_[pos_] == '}') return fail("'}' without '{'");
            ElementPtr e = parseElement(nullptr, 0);
            if (!e) return {};
            roots.push_back(std::move(e));
        }
    }

  private:
    // The empty vector is what parseElements returns on failure. Functions with another result
    // type drop it with a comma and return null or false.
    std::vector<ElementPtr> fail(std::string_view message) { return failAt(line_, message); }
    std::vector<ElementPtr> failAt(int line, std::string_view message) {
        // The first message stays; a later failure does not overwrite it.
        if (error_.empty()) error_ = "line " + std::to_string(line) + ": " + std::string(message);
        return {};
    }
    bool comment() const {
        return pos_ + 1 < text_.size() && text_[pos_] == '/' && text_[pos_ + 1] == '/';
    }
    // Stops before the line feed, so that skipBetween still counts the line and head() still ends
    // there.
    void skipComment() {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    }
    // Blanks, line feeds and comments between elements.
    void skipBetween() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (isBlank(c)) {
                ++pos_;
            } else if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (comment()) {
                skipComment();
            } else {
                return;
            }
        }
    }
    // May return an empty view without moving; callers check for that where a name is required.
    std::string_view name() {
        std::size_t from = pos_;
        while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
        return text_.substr(from, pos_ - from);
    }

    ElementPtr parseElement(Element* parent, int depth);
    bool head(Element& e);
    bool attribute(Element& e);
    bool value(std::string& out, bool& translated);
    bool quoted(std::string& out);

    std::string_view text_;
    std::string& error_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

ElementPtr MarkupParser::parseElement(Element* parent, int depth) {
    // Roots have depth 0, so depth 64 passes and 65 fails. The limit also bounds the recursion.
    if (depth > kMarkupDepthLimit) return fail("elements nested too deep"), nullptr;
    std::string_view kind = name();
    if (kind.empty()) return fail("expected an element"), nullptr;
    ElementPtr e = Element::make(kind);
    e->parent = parent;
    e->line = line_;
    // Marks follow the kind without blanks, in any order: label#a.b.c has id a and classes b and
    // c. A second '#' replaces the id, while classes add up.
    while (pos_ < text_.size() && (text_[pos_] == '#' || text_[pos_] == '.')) {
        char mark = text_[pos_++];
        std::string_view n = name();
        if (n.empty()) return fail("expected a name after '" + std::string(1, mark) + "'"), nullptr;
        if (mark == '#')
            e->id = std::string(n);
        else
            e->classes.emplace_back(n);
    }
    if (!head(*e)) return nullptr;
    // The '{' must be on the line of the head. A '}' is left unread for the enclosing element, as
    // in "row { label }".
    if (pos_ >= text_.size() || text_[pos_] != '{') return e;
    ++pos_;
    for (;;) {
        skipBetween();
        // Reports the line of the element left open, since the parser itself is at the end of the
        // text by now.
        if (pos_ >= text_.size()) return failAt(e->line, "'{' without '}'"), nullptr;
        if (text_[pos_] == '}') {
            ++pos_;
            return e;
        }
        ElementPtr child = parseElement(e.get(), depth + 1);
        if (!child) return nullptr;
        e->children.push_back(std::move(child));
    }
}

// Attributes until a line feed, "{", "}" or the end.
bool MarkupParser::head(Element& e) {
    for (;;) {
        while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
        // A comment runs to the line feed, which then ends the head, so a '{' behind "//" opens
        // nothing.
        if (pos_ < text_.size() && comment()) skipComment();
        if (pos_ >= text_.size()) return true;
        char c = text_[pos_];
        if (c == '\n' || c == '{' || c == '}') return true;
        // Each call either moves at least one character on or fails, so the loop ends.
        if (!attribute(e)) return false;
    }
}

bool MarkupParser::attribute(Element& e) {
    std::size_t from = pos_;
    // Called only to move pos_; the name is cut out below in one piece, with its prefix, as in
    // on:click.
    name();
    if (pos_ < text_.size() && text_[pos_] == ':') {
        ++pos_;
        name();
    }
    std::string_view n = text_.substr(from, pos_ - from);
    if (n.empty() || n.back() == ':') return fail("expected an attribute"), false;
    std::string v;
    bool translated = false;
    if (pos_ < text_.size() && text_[pos_] == '=') {
        // No blanks may surround the '='. In "a = b" the bare attribute a is stored first, and the
        // lone '=' then fails as an attribute.
        ++pos_;
        if (!value(v, translated)) return false;
    }
    // For title=tr"ok" both "tr:title" and "title" get "ok". This copy has to come first, because
    // the next line moves v away.
    if (translated) e.attributes.set("tr:" + std::string(n), std::string_view(v));
    // A bare name is stored with an empty value.
    e.attributes.take(n, std::move(v));
    return true;
}

bool MarkupParser::value(std::string& out, bool& translated) {
    // Only tr directly followed by a quote counts; a plain word such as tree is read as a word
    // below. Skipping 2 bytes leaves pos_ on the quote, where quoted() expects it.
    if (text_.substr(pos_, 3) == "tr\"") {
        pos_ += 2;
        translated = true;
        return quoted(out);
    }
    if (pos_ < text_.size() && text_[pos_] == '"') return quoted(out);
    if (pos_ < text_.size() && text_[pos_] == '{') {
        // The first '}' on the line ends the binding, so it cannot hold braces of its own. The
        // value keeps both braces, which tells it from plain text.
        std::size_t end = pos_;
        while (end < text_.size() && text_[end] != '}' && text_[end] != '\n') ++end;
        if (end >= text_.size() || text_[end] != '}')
            return fail("binding without its closing '}'"), false;
        out.assign(text_.substr(pos_, end + 1 - pos_));
        pos_ = end + 1;
        return true;
    }
    // A brace also ends a bare word: width=40{ gives 40 and opens the children. "//" inside a word
    // does not start a comment.
    std::size_t from = pos_;
    while (pos_ < text_.size() && !isBlank(text_[pos_]) && text_[pos_] != '\n' &&
           text_[pos_] != '{' && text_[pos_] != '}')
        ++pos_;
    if (pos_ == from) return fail("expected a value after '='"), false;
    out.assign(text_.substr(from, pos_ - from));
    return true;
}

// From the opening quote to the next quote on the same line; "\n" is a line feed.
bool MarkupParser::quoted(std::string& out) {
    std::size_t start = pos_ + 1;
    std::size_t end = start;
    while (end < text_.size() && text_[end] != '"' && text_[end] != '\n') ++end;
    // Stopping at the line feed reports a forgotten quote on its own line, before it can swallow
    // the following lines.
    if (end >= text_.size() || text_[end] != '"')
        return fail("text without its closing quote"), false;
    std::string_view raw = text_.substr(start, end - start);
    out.clear();
    // Copies the stretches between escapes. The source bytes a, backslash, n, b become three
    // characters; with no escape left, substr takes the rest. Other backslashes stay as written.
    for (std::size_t at = 0;;) {
        std::size_t escape = raw.find("\\n", at);
        out.append(raw.substr(at, escape == std::string_view::npos ? escape : escape - at));
        if (escape == std::string_view::npos) break;
        out += '\n';
        at = escape + 2;
    }
    pos_ = end + 1;
    return true;
}

// Every attribute the engine and the script side read of elements, sorted;
// "class:" and "tr:" open families of their own.
// clang-format off
constexpr std::string_view kAttributes[] = {
    "accept", "addons", "animate", "area", "arrow", "at", "bar", "branch", "carry", "charge",
    "checked", "children", "clip", "clouds", "color", "colors", "columns", "count", "creature",
    "crop", "cx", "cy", "default", "depth", "dir", "disabled", "dock", "dx", "dy", "each", "edge",
    "ellipsis", "field", "fill", "front", "gap", "ghost", "grow", "height", "hour", "icon",
    "icon-gap", "indent", "index", "item", "key", "land", "lines", "max", "maxlength", "middle",
    "min", "modal", "motion", "movable", "ms", "nodrag", "nosort", "on", "on:activate",
    "on:backtab", "on:change", "on:click", "on:down", "on:drop", "on:dropout", "on:enter",
    "on:land", "on:leave", "on:pan", "on:rightclick", "on:select", "on:sort", "on:submit",
    "on:tab", "on:toggle", "on:up", "on:wheel", "open", "option", "passive", "password", "pixel",
    "placeholder", "plain", "reach", "remember", "round", "row-height", "rows", "sea", "search",
    "segments", "selected", "show", "size", "sort", "src", "step", "storms", "strip", "submenu",
    "tail", "tenths", "text", "text-align", "thick", "through", "times", "tint", "title",
    "tooltip", "total", "until", "value", "veil", "wall", "width", "worn", "wrap", "x", "y",
    "zoom",
};
// clang-format on
constexpr std::string_view kAttributeFamilies[] = {"class:", "tr:"};
// knownAttribute uses a binary search, which needs this order; an entry added in the wrong place
// stops the build.
static_assert(std::is_sorted(std::begin(kAttributes), std::end(kAttributes)));

} // namespace

// Clearing the error first matters: failAt writes only into an empty one, so an old message would
// hide the new one.
std::vector<ElementPtr> parseMarkup(std::string_view text, std::string& error) {
    error.clear();
    return MarkupParser(text, error).parseElements();
}

// A family name needs something after its prefix: "tr:title" is known, "tr:" alone is not.
bool knownAttribute(std::string_view name) {
    for (std::string_view family : kAttributeFamilies)
        if (name.size() > family.size() && name.starts_with(family)) return true;
    return std::binary_search(std::begin(kAttributes), std::end(kAttributes), name);
}

// Appends to notes without clearing them, an element's own attributes before those of its
// children.
void noteUnknownAttributes(const Element& e, std::vector<std::string>& notes) {
    for (const auto& [name, value] : e.attributes)
        if (!knownAttribute(name))
            notes.push_back("line " + std::to_string(e.line) + ": unknown attribute '" + name +
                            "'");
    for (const ElementPtr& child : e.children) noteUnknownAttributes(*child, notes);
}

} // namespace kr::ui
