// The .krss parser and the rule store. A sheet is read as bytes: blocks of
// a selector and "property: value;" declarations, "//" comments between
// them, "tokens" blocks and "sequence NAME" blocks. Nothing of a sheet is
// kept unless all of it parses.
#include "ui/style_sheet.hpp"

#include "base/fnv.hpp"

#include <algorithm>
#include <charconv>

namespace kr::ui {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// The result is a view into the same bytes, so it is good only as long as the sheet text or
// selector it came from.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Needed wherever the reader jumps ahead with find instead of stepping byte by byte: the line
// breaks jumped over must still reach Reader::line.
int countLines(std::string_view s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

// The order must match StateBit, because stateBit() turns index i into the bit 1 << i: "disabled"
// at index 2 gives 4, which is kDisabled.
constexpr std::string_view kStates[] = {"hover", "pressed",  "disabled", "on",
                                        "focus", "selected", "target"};

// A sheet being read: the position, the line and the first error.
struct Reader {
    std::string_view text;
    std::size_t pos = 0;
    // The 1-based line of pos. Code that moves pos past a line break must add to it, or later
    // messages name the wrong line.
    int line = 1;
    // Empty means no failure so far; parse() decides by this alone whether the sheet is committed.
    std::string error;

    // Returns false so that a caller can record the error and leave in one return statement.
    bool fail(int at, std::string_view message) {
        error = "line " + std::to_string(at) + ": " + std::string(message);
        return false;
    }
    void skipBlanksAndComments() {
        // A comment is skipped up to its line break but not over it, so the next round takes the
        // break as a blank and counts the line.
        while (pos < text.size()) {
            char c = text[pos];
            if (isBlank(c)) {
                line += c == '\n';
                ++pos;
            } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/') {
                while (pos < text.size() && text[pos] != '\n') ++pos;
            } else {
                break;
            }
        }
    }
    bool declarations(StyleSheet::Declarations& out, int opened, std::vector<int>& lines);
};

// The declarations of the block opened at line `opened`, and the line of each.
bool Reader::declarations(StyleSheet::Declarations& out, int opened, std::vector<int>& lines) {
    for (;;) {
        skipBlanksAndComments();
        // Reports the line of the '{', since the end of the text would not show which block was
        // left open.
        if (pos >= text.size()) return fail(opened, "'{' without '}'");
        if (text[pos] == '}') {
            ++pos;
            return true;
        }
        std::size_t colon = text.find(':', pos);
        std::size_t end = text.find_first_of(";}\n", pos);
        // The colon must come before the first ';', '}' or line break. In "color red;" the colon
        // found belongs to a later declaration, or there is none, so the missing one is caught
        // here.
        if (colon == std::string_view::npos || end == std::string_view::npos || colon > end)
            return fail(line, "expected 'property: value;'");
        // This search may pass line breaks: "gap:" with "4;" on the next line is accepted, because
        // the break is trimmed off. A break inside the trimmed value is refused below.
        std::size_t semi = text.find_first_of(";}", colon);
        if (semi == std::string_view::npos || text[semi] != ';')
            return fail(line, "a value must end with ';'");
        std::string_view property = trim(text.substr(pos, colon - pos));
        std::string_view value = trim(text.substr(colon + 1, semi - colon - 1));
        if (property.empty() || value.empty() || value.find('\n') != std::string_view::npos)
            return fail(line, "bad declaration");
        out.emplace_back(std::string(property), std::string(value));
        // Kept in step with out, one line per declaration, so that checkDeclarations can pair them
        // by index.
        lines.push_back(line);
        line += countLines(text.substr(pos, semi - pos));
        pos = semi + 1;
    }
}

// kind? ( "#" id | "." class | ":" state )*
bool readSelector(std::string_view s, StyleSheet::Rule& rule, std::string& message) {
    std::size_t i = 0;
    // Takes the longest run of name characters at i and moves i past it; the run may be empty.
    auto name = [&]() {
        std::size_t from = i;
        while (i < s.size() && isNameChar(s[i])) ++i;
        return s.substr(from, i - from);
    };
    // A selector such as ".primary" leaves the kind empty, which matches() takes as any kind.
    rule.kind = std::string(name());
    while (i < s.size()) {
        char mark = s[i++];
        std::string_view n = name();
        // A blank counts as a bad mark, so "button .primary" is refused: there are no descendant
        // selectors.
        if (n.empty() || (mark != '#' && mark != '.' && mark != ':')) {
            message = "bad selector '" + std::string(s) + "'";
            return false;
        }
        if (mark == '#') rule.id = std::string(n);
        if (mark == '.') rule.classes.emplace_back(n);
        if (mark == ':') {
            if (std::find(std::begin(kStates), std::end(kStates), n) == std::end(kStates)) {
                message = "unknown state ':" + std::string(n) + "'";
                return false;
            }
            rule.state = std::string(n);
        }
    }
    // "button.primary:hover" gives 10 + 10 + 1 = 21 and "#ok" gives 100. The sum has no tiers, so
    // ten classes weigh as much as one id.
    rule.priority = (rule.id.empty() ? 0 : 100) +
                    10 * static_cast<std::int32_t>(rule.classes.size()) +
                    (rule.state.empty() ? 0 : 10) + (rule.kind.empty() ? 0 : 1);
    return true;
}

std::uint8_t stateBit(std::string_view state) {
    for (std::size_t i = 0; i < std::size(kStates); ++i)
        if (kStates[i] == state) return static_cast<std::uint8_t>(1u << i);
    return 0;
}

} // namespace

// Finds faults by applying each declaration to a throwaway style and looking at the Reading that
// comes back, so the check and the real application cannot disagree on what is readable.
void StyleSheet::checkDeclarations(const Declarations& declarations, const std::vector<int>& lines,
                                   std::vector<std::string>& notes) const {
    Style scratch;
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        const auto& [property, value] = declarations[i];
        const Reading reading = readDeclaration(scratch, property, value);
        const std::string at = "line " + std::to_string(lines[i]) + ": ";
        if (reading == Reading::UnknownProperty)
            notes.push_back(at + "unknown property '" + property + "'");
        // A value naming tokens is not judged: they may come from another sheet.
        else if (reading == Reading::UnreadValue && value.find('$') == std::string::npos)
            notes.push_back(at + "'" + value + "' is not a value of " + property);
    }
}

// Works in two phases: the loop collects tokens, sequences and rules in locals, and the members
// change only after the whole text has been read without an error. A new kind of block must keep
// to this, or a failed sheet would leave parts behind.
bool StyleSheet::parse(std::string_view text, std::string& error, std::int32_t module,
                       std::vector<std::string>* notes) {
    Reader r;
    r.text = text;
    std::map<std::string, std::string, std::less<>> newTokens;
    std::vector<std::pair<std::string, Declarations>> newSequences;
    std::vector<Rule> newRules;
    for (;;) {
        r.skipBlanksAndComments();
        if (r.pos >= text.size()) break;
        std::size_t brace = text.find('{', r.pos);
        if (brace == std::string_view::npos) {
            r.fail(r.line, "expected '{'");
            break;
        }
        std::string_view selector = trim(text.substr(r.pos, brace - r.pos));
        // The selector is already trimmed, so a '{' on the line below it is fine, while a selector
        // that itself spans lines is refused.
        if (selector.empty() || selector.find('\n') != std::string_view::npos) {
            r.fail(r.line, "bad selector");
            break;
        }
        // Counted before opened is taken, so that opened is the line of the '{' and not of the
        // selector.
        r.line += countLines(text.substr(r.pos, brace - r.pos));
        r.pos = brace + 1;
        const int opened = r.line;
        Declarations decls;
        std::vector<int> lines;
        if (!r.declarations(decls, opened, lines)) break;
        if (selector == "tokens") {
            for (auto& [name, value] : decls) newTokens[name] = value;
        } else if (selector.size() > 8 && selector.starts_with("sequence ")) {
            std::string_view name = trim(selector.substr(9));
            if (name.empty()) {
                r.fail(opened, "a sequence needs a name");
                break;
            }
            auto wrong = std::find_if(decls.begin(), decls.end(), [](const Declaration& d) {
                return d.first != "from" && d.first != "step";
            });
            if (wrong != decls.end()) {
                r.fail(opened, "a sequence has only 'from' and 'step'");
                break;
            }
            // The values keep their '$' names for now, since this sheet's tokens may stand in a
            // later block and are not in the store yet.
            newSequences.emplace_back(std::string(name), std::move(decls));
        } else {
            Rule rule;
            std::string message;
            if (!readSelector(selector, rule, message)) {
                r.fail(opened, message);
                break;
            }
            // Must run before the declarations are moved into the rule. Notes of earlier blocks
            // stay in the list even if a later block makes the parse fail.
            if (notes) checkDeclarations(decls, lines, *notes);
            rule.declarations = std::move(decls);
            newRules.push_back(std::move(rule));
        }
    }
    // The loop leaves by break both at the end of the text and on a fault; only the error text
    // tells the two apart.
    if (!r.error.empty()) {
        error = r.error;
        return false;
    }
    // Cached styles were computed from the old rules and tokens, so none of them may outlive the
    // commit.
    cache_.clear();
    for (auto& [name, value] : newTokens) tokens_[name] = value;
    for (auto& [name, decls] : newSequences) {
        // Tokens are merged first so that a sequence sees those of its own sheet. The result is
        // stored as plain text: a later token change does not reach it, whereas rules keep '$' and
        // look tokens up when applied.
        for (auto& d : decls) d.second = substituteTokens(d.second);
        sequences_[name] = std::move(decls);
    }
    for (Rule& rule : newRules) {
        rule.order = nextOrder_++;
        rule.module = module;
        rules_.push_back(std::move(rule));
    }
    // Ascending, because computed() applies rules in this order and the last write to a field
    // wins. Of two rules with priority 21, the one loaded later has the higher order and so
    // prevails.
    std::stable_sort(rules_.begin(), rules_.end(), [](const Rule& a, const Rule& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.order < b.order;
    });
    return true;
}

void StyleSheet::removeModule(std::int32_t module) {
    cache_.clear();
    // Module 0 marks the rules shared by every module, so they are not removed as a group.
    if (module == 0) return;
    std::erase_if(rules_, [module](const Rule& r) { return r.module == module; });
}

// Replaces the whole set of overrides, so names absent from the new map fall back to the sheets'
// tokens.
void StyleSheet::setTokenOverrides(std::map<std::string, std::string, std::less<>> overrides) {
    tokenOverrides_ = std::move(overrides);
    cache_.clear();
}

// An override hides a sheet token of the same name. The pointer leads into the maps and must not
// be kept across a change of tokens.
const std::string* StyleSheet::token(std::string_view name) const {
    if (auto it = tokenOverrides_.find(name); it != tokenOverrides_.end()) return &it->second;
    if (auto it = tokens_.find(name); it != tokens_.end()) return &it->second;
    return nullptr;
}

// Makes a single pass: text put in for a token is not scanned again, and an unknown name
// disappears. With accent set to "#ff8800", "1 $accent" becomes "1 #ff8800". Since '-' is a name
// character, "$accent-dark" asks for the token "accent-dark".
std::string StyleSheet::substituteTokens(std::string_view value) const {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        if (value[i] != '$') {
            out += value[i++];
            continue;
        }
        std::size_t from = ++i;
        while (i < value.size() && isNameChar(value[i])) ++i;
        if (const std::string* v = token(value.substr(from, i - from))) out += *v;
    }
    return out;
}

bool StyleSheet::tokenColor(std::string_view name, Color& out) const {
    const std::string* v = token(name);
    if (!v) return false;
    // Lets a colour token be defined by another token, one level deep.
    std::string text = substituteTokens(*v);
    std::erase(text, ' ');
    return parseHexColor(text, out);
}

const StyleSheet::Declarations* StyleSheet::sequence(std::string_view name) const {
    auto it = sequences_.find(name);
    return it == sequences_.end() ? nullptr : &it->second;
}

// An empty part of the rule accepts anything, and the parts that are given must all hold. Every
// class of the rule has to be on the element, so a null class list fails any rule that names one.
bool StyleSheet::matches(const Rule& rule, const StyleKey& key) {
    if (rule.module != 0 && rule.module != key.module) return false;
    if (!rule.kind.empty() && rule.kind != key.kind) return false;
    if (!rule.id.empty() && rule.id != key.id) return false;
    for (const std::string& c : rule.classes) {
        if (!key.classes ||
            std::find(key.classes->begin(), key.classes->end(), c) == key.classes->end())
            return false;
    }
    return rule.state.empty() || (key.states & stateBit(rule.state)) != 0;
}

std::size_t StyleSheet::KeyHash::operator()(std::string_view s) const {
    return static_cast<std::size_t>(kw::fnv1a(s));
}

// Whatever computed() lets influence a style must go into this text. A further inherited field,
// for instance, has to be added both here and there, or elements under different parents would
// share one cached style.
void StyleSheet::buildKey(const StyleKey& key, const Style* parent) {
    auto bytes = [this](const auto& v) {
        keyText_.append(reinterpret_cast<const char*>(&v), sizeof v);
    };
    keyText_.clear();
    keyText_ += key.kind;
    keyText_ += '#';
    keyText_ += key.id;
    // The order of classes counts: "a b" and "b a" get separate entries with equal styles.
    if (key.classes)
        for (const std::string& c : *key.classes) {
            keyText_ += '.';
            keyText_ += c;
        }
    keyText_ += ':';
    keyText_ += static_cast<char>(key.states);
    bytes(key.module);
    if (parent) {
        bytes(parent->color);
        bytes(parent->fontSize);
        // Goes last because its length is not marked; any field placed after it could blur into
        // the name.
        keyText_ += parent->fontName;
    }
}

const Style& StyleSheet::computed(const StyleKey& key, const Style* parent) {
    buildKey(key, parent);
    if (auto it = cache_.find(std::string_view(keyText_)); it != cache_.end()) return it->second;
    // The cache is emptied whole rather than entry by entry. The test comes before the insertion,
    // so it can hold 8193 styles before the next miss clears it.
    if (cache_.size() > kCacheLimit) cache_.clear();
    Style style;
    // Inherited values are set before the rules run, so a matching rule can still override them.
    // Without a parent the defaults of Style stay.
    if (parent) {
        style.color = parent->color;
        style.fontName = parent->fontName;
        style.fontSize = parent->fontSize;
    }
    for (const Rule& rule : rules_) {
        if (!matches(rule, key)) continue;
        for (const auto& [property, value] : rule.declarations)
            applyDeclaration(style, property, value);
    }
    // The reference points at the map's own entry; it survives later insertions but not a clear of
    // the cache.
    return cache_.emplace(keyText_, std::move(style)).first->second;
}

} // namespace kr::ui
