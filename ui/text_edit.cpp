// Editing primitives of text inputs: character and word steps, insertion
// with its filtering and length limit, deleting the selection, the wrapped
// lines of a multi-line input (cached per input), the caret nearest to a
// point, keeping the caret in view, and what a password input shows.
#include "text/utf8.hpp"
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kr::ui {

namespace {

// Everything from the end on counts as a boundary, which is what stops the forward scan in
// nextCharacter.
bool isBoundary(std::string_view t, std::size_t i) {
    return i >= t.size() || !text::isContinuation(static_cast<std::uint8_t>(t[i]));
}

// The pen's width after stepping over the code points of a byte range.
void stepOver(const text::Font& font, std::string_view t, std::size_t from, std::size_t to,
              text::Pen& pen) {
    std::int64_t drawnAt = 0;
    for (std::size_t i = from; i < to;) pen.step(font, text::nextCodePoint(t, i), drawnAt);
}

// The length of the longest common prefix, compared a block at a time.
std::size_t commonPrefix(std::string_view a, std::string_view b) {
    // Whole blocks are compared first and the rest byte by byte: for 1300 equal bytes that is two
    // blocks, then 276 single steps. The result may fall inside a character, which does no harm as
    // it is only compared with byte counts.
    constexpr std::size_t kBlock = 512;
    std::size_t n = std::min(a.size(), b.size()), at = 0;
    while (at + kBlock <= n && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
    while (at < n && a[at] == b[at]) ++at;
    return at;
}

constexpr std::string_view kBullet = "\xE2\x80\xA2"; // U+2022
// When a further input needs its lines, inputLines drops the memo that has gone unused the
// longest.
constexpr std::size_t kMemos = 8;                    // multi-line inputs whose lines are kept

} // namespace

// Steps over continuation bytes, so from the start of a two-byte character the offset grows by 2.
std::size_t nextCharacter(std::string_view t, std::size_t offset) {
    if (offset >= t.size()) return t.size();
    std::size_t i = offset + 1;
    while (!isBoundary(t, i)) ++i;
    return i;
}

// The clamp to one past the size makes far offsets land on the end: with 5 bytes, offset 9 gives
// 5, while offset 5 gives the start of the last character.
std::size_t prevCharacter(std::string_view t, std::size_t offset) {
    if (offset == 0) return 0;
    std::size_t i = std::min(offset, t.size() + 1) - 1;
    while (i > 0 && !isBoundary(t, i)) --i;
    return i;
}

// Leaves the current word, then the spaces after it: in "ab  cd" offset 0 gives 4.
std::size_t nextWordStart(std::string_view t, std::size_t offset) {
    std::size_t i = std::min(offset, t.size());
    while (i < t.size() && t[i] != ' ') i = nextCharacter(t, i);
    while (i < t.size() && t[i] == ' ') ++i;
    return i;
}

// Skips spaces first and then the word before them, so in "ab  cd" offset 4 gives 0 and offset 6
// gives 4.
std::size_t prevWordStart(std::string_view t, std::size_t offset) {
    std::size_t i = std::min(offset, t.size());
    while (i > 0 && t[i - 1] == ' ') --i;
    while (i > 0 && t[i - 1] != ' ') i = prevCharacter(t, i);
    return i;
}

std::size_t countCharacters(std::string_view t) {
    return std::size_t(std::count_if(t.begin(), t.end(), [](char c) {
        return !text::isContinuation(static_cast<std::uint8_t>(c));
    }));
}

// ---- wrapping ----

std::size_t WrapCache::endOfLine(std::string_view t, std::size_t start,
                                 std::size_t& examined) const {
    // A line never reaches past the next newline. A start equal to the size is allowed and gives
    // an empty line, as after a final newline.
    std::size_t paragraph = std::min(t.find('\n', start), t.size());
    text::Pen pen;
    std::size_t i = start, afterSpace = std::string_view::npos;
    while (i < paragraph) {
        std::size_t next = nextCharacter(t, i);
        // The step is tried on a copy of the pen, so a character that overflows adds nothing to
        // the line's width.
        text::Pen tried = pen;
        stepOver(*font_, t, i, next, tried);
        // The first character is accepted even when it is wider than the line; otherwise the line
        // would be empty and wrapFrom would never advance.
        if (tried.pixels() > width_ && i > start) {
            examined = next + 1; // the byte at `next` made it a boundary
            // A space that overflows ends the line it closes, not the next.
            if (t[i] == ' ') return next;
            // If four characters fit, "ab cd" overflows at the "d"; the last space ended at 3, so
            // the line is bytes 0 to 3 and the next one starts with "cd".
            return afterSpace != std::string_view::npos ? afterSpace : i;
        }
        pen = tried;
        if (t[i] == ' ') afterSpace = next;
        i = next;
    }
    // At the end of the text this is one more than the size, which no common prefix can reach. The
    // last line is therefore always made again when the text changes, even if something was only
    // appended.
    examined = paragraph + 1; // the newline, or the end of the text, decided it
    return paragraph;
}

void WrapCache::wrapFrom(std::string_view t, std::size_t from) {
    std::size_t start = from;
    for (;;) {
        std::size_t examined = 0;
        std::size_t end = endOfLine(t, start, examined);
        bool paragraphEnd = end >= t.size() || t[end] == '\n';
        lines_.push_back({start, end});
        decided_.push_back({examined, paragraphEnd});
        if (end >= t.size()) return;
        // A newline is stepped over, whereas a line ended by wrapping is followed directly by the
        // next. This also holds when the wrap falls just before a newline.
        start = paragraphEnd ? end + 1 : end;
    }
}

// The returned reference is to the cache's own vector, which the next call may rewrite.
const std::vector<InputLine>& WrapCache::lines(std::string_view t, const text::Font* font,
                                               float width) {
    // Without a font or a usable width the whole text is one line. The cache is marked invalid so
    // that the next proper call wraps from the beginning.
    if (!font || width <= 1) {
        valid_ = false;
        lines_.assign(1, {0, t.size()});
        decided_.clear();
        return lines_;
    }
    std::size_t from = 0, changed = 0;
    if (valid_ && font == font_ && width == width_) {
        if (t == text_) return lines_;
        changed = commonPrefix(t, text_);
        // A line stays when everything that decided it lies before the change.
        std::size_t keep = 0;
        while (keep < decided_.size() && decided_[keep].examined <= changed) ++keep;
        // Both vectors are cut to the same length, as entry i of one describes line i of the
        // other.
        decided_.resize(keep);
        lines_.resize(keep);
        if (!lines_.empty())
            from = decided_.back().paragraphEnd ? lines_.back().end + 1 : lines_.back().end;
    } else {
        lines_.clear();
        decided_.clear();
    }
    // The font and width have to be stored before wrapFrom runs, since endOfLine measures with
    // them.
    font_ = font;
    width_ = width;
    // When everything is wrapped again, changed is 0 and the whole stored text is replaced.
    text_.replace(changed, std::string::npos, t.substr(changed)); // only what changed
    valid_ = true;
    wrapFrom(t, from);
    return lines_;
}

// ---- the view's operations ----

const text::Font* View::fontOf(const Element& e) const {
    return sizedFont(e.style.fontName, e.style.fontSize);
}

// Caret and anchor are first brought within the value, which may have become shorter since they
// were set. They may stand in either order: 5 and 2 erase three bytes and both end at 2. Returns
// false when nothing is selected.
bool View::deleteSelection(Element& input) {
    std::string& value = input.attributes.edit("value");
    input.caret = std::min<std::uint64_t>(input.caret, value.size());
    input.anchor = std::min<std::uint64_t>(input.anchor, value.size());
    if (input.caret == input.anchor) return false;
    std::size_t lo = std::min(input.caret, input.anchor), hi = std::max(input.caret, input.anchor);
    value.erase(lo, hi - lo);
    input.caret = input.anchor = lo;
    return true;
}

// Replaces the selection with the filtered text and leaves the caret after it. Returns whether
// anything was deleted or inserted, which callers use to decide on inputChanged.
bool View::insertText(Element& input, std::string_view typed) {
    bool lines = input.has("lines");
    std::string filtered;
    filtered.reserve(typed.size());
    // Bytes that are not UTF-8 are dropped, so that every offset the caret
    // can reach is a character boundary and the limit counts every byte.
    for (std::size_t i = 0; i < typed.size();) {
        std::size_t from = i;
        std::uint32_t c = text::nextCodePoint(typed, i);
        // A replacement character that used up a single byte stands for a broken one. A real
        // U+FFFD takes three bytes and is kept.
        if (c == text::kReplacement && i == from + 1) continue;
        if (c == '\n' && lines)
            filtered += '\n';
        else if (c == '\n' || c == '\t')
            filtered += ' ';
        else if (c >= 32 && c != 127)
            filtered.append(typed.substr(from, i - from));
    }
    // Done before the limit is applied, so that replaced characters make room: with a maxlength of
    // 5 and two of "hello" selected, two characters may be inserted.
    bool deleted = deleteSelection(input);
    std::string& value = input.attributes.edit("value");
    if (input.has("maxlength")) {
        double limit = std::max(double(input.number("maxlength", 0)), 0.0);
        double present = double(countCharacters(value));
        // The cap keeps the conversion from double within the integer's range for a huge limit.
        std::size_t room = present >= limit ? 0 : std::size_t(std::min(limit - present, 1e18));
        std::size_t cut = 0;
        // Counts characters but cuts at bytes: with room for 2, "éab" is cut after 3 bytes, never
        // inside a character.
        for (std::size_t n = 0; cut < filtered.size() && n < room; ++n)
            cut = nextCharacter(filtered, cut);
        filtered.resize(cut);
    }
    value.insert(std::size_t(input.caret), filtered);
    input.caret += filtered.size();
    input.anchor = input.caret;
    return deleted || !filtered.empty();
}

// Memos are found by the element's address. One left over from an earlier element at that address
// still yields the right lines, because the cache compares text, font and width. Another call may
// move or drop memos, so the reference should not be held across calls for other inputs.
const std::vector<InputLine>& View::inputLines(const Element& input) const {
    auto memo = std::find_if(lineMemos_.begin(), lineMemos_.end(),
                             [&](const LineMemo& m) { return m.owner == &input; });
    if (memo == lineMemos_.end()) {
        if (lineMemos_.size() >= kMemos) lineMemos_.erase(lineMemos_.begin());
        lineMemos_.push_back({&input, {}});
    } else {
        std::rotate(memo, memo + 1, lineMemos_.end()); // the least recently used goes first
    }
    // Looked up again because push_back and erase invalidate the iterator; in both cases the
    // wanted memo is now the last.
    memo = lineMemos_.end() - 1;
    const Style& s = input.style;
    float width = input.box.width - s.paddingX() - 1;
    return memo->cache.lines(input.attribute("value"), fontOf(input), width);
}

// A password shows one mask per character, not per byte, with an asterisk where the font has no
// bullet.
std::string View::shownText(const Element& input) const {
    const std::string& value = input.attribute("value");
    if (!input.flag("password")) return value;
    const text::Font* font = fontOf(input);
    std::string_view mask = font && font->glyph(0x2022) ? kBullet : "*";
    std::string out;
    std::size_t n = countCharacters(value);
    out.reserve(n * mask.size());
    for (std::size_t i = 0; i < n; ++i) out += mask;
    return out;
}

// Turns an offset in the value into one in the shown text: in "añb" offset 3 follows two
// characters, which is 6 with the three-byte bullet. The mask must be chosen just as in shownText.
std::size_t View::shownOffset(const Element& input, std::size_t offset) const {
    if (!input.flag("password") || offset == 0) return offset;
    std::string_view value = input.attribute("value");
    const text::Font* font = fontOf(input);
    std::size_t mask = font && font->glyph(0x2022) ? kBullet.size() : 1;
    return countCharacters(value.substr(0, std::min(offset, value.size()))) * mask;
}

// Returns an offset into the value, also for a password, where the widths are measured on the
// masks.
std::size_t View::caretAt(const Element& input, float x, float y) const {
    std::string_view value = input.attribute("value");
    const text::Font* font = fontOf(input);
    if (!font) return value.size();
    const Style& s = input.style;
    float px = x - input.box.x - s.paddingLeft;
    std::size_t from = 0, to = value.size();
    bool includeEnd = true;
    std::string shown;
    std::string_view measured = value;
    bool password = false;
    if (input.has("lines")) {
        const std::vector<InputLine>& lines = inputLines(input);
        double row = std::floor((y - input.box.y - s.paddingTop + input.scroll) /
                                float(std::max<int>(font->lineHeight, 1)));
        std::size_t i = std::size_t(clampToInt(row, 0, std::int64_t(lines.size()) - 1, 0));
        from = lines[i].start;
        to = lines[i].end;
        // A line ending at a wrap keeps the caret off its end, which is the
        // next line's start.
        includeEnd = i + 1 == lines.size() || (to < value.size() && value[to] == '\n');
    } else {
        px += input.scrollX;
        password = input.flag("password");
        if (password) {
            shown = shownText(input);
            measured = shown;
        }
    }
    // Walk the boundaries from `from`, measuring the shown text up to each.
    text::Pen pen;
    std::size_t best = from, shownAt = 0;
    std::size_t characters = password ? countCharacters(value) : 0;
    // Every mask has the same size, so the division gives it exactly; an empty value gives 0 and
    // avoids dividing by zero.
    std::size_t maskBytes = characters ? shown.size() / characters : 0;
    float bestDistance = std::fabs(px);
    for (std::size_t i = from; i < to;) {
        std::size_t next = nextCharacter(value, i);
        if (password) {
            stepOver(*font, measured, shownAt, shownAt + maskBytes, pen);
            shownAt += maskBytes;
        } else {
            stepOver(*font, measured, i, next, pen);
        }
        i = next;
        if (i == to && !includeEnd) break;
        float d = std::fabs(px - pen.pixels());
        // On a tie the earlier boundary stays.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Scrolls only as far as needed to show the caret: by lines in a multi-line input, sideways
// otherwise.
void View::ensureCaretVisible(Element& input) {
    const text::Font* font = fontOf(input);
    const Style& s = input.style;
    float w = input.box.width - s.paddingX();
    if (!font || w <= 1) return;
    std::string_view value = input.attribute("value");
    std::size_t caret = std::min<std::size_t>(input.caret, value.size());
    if (input.has("lines")) {
        const std::vector<InputLine>& lines = inputLines(input);
        float h = input.box.height - s.paddingY(), L = float(font->lineHeight);
        auto after =
            std::upper_bound(lines.begin(), lines.end(), caret,
                             [](std::size_t c, const InputLine& l) { return c < l.start; });
        float i = float(after == lines.begin() ? 0 : (after - lines.begin()) - 1);
        if (i * L + L - input.scroll > h) input.scroll = i * L + L - h;
        if (input.scroll > i * L) input.scroll = i * L;
        input.scroll = std::clamp(input.scroll, 0.0f, std::max(0.0f, float(lines.size()) * L - h));
        return;
    }
    std::string shown = shownText(input);
    float W = font->width(shown);
    if (W <= w - 1) {
        input.scrollX = 0;
        return;
    }
    float c = font->width(std::string_view(shown).substr(0, shownOffset(input, caret)));
    if (c - input.scrollX > w - 1) input.scrollX = c - w + 1;
    if (c - input.scrollX < 0) input.scrollX = c;
    // Pulls the text back after a deletion so that no gap stays at the right. The upper bound is
    // above 0 here, since texts that fit have already returned.
    input.scrollX = std::clamp(input.scrollX, 0.0f, W - w + 1);
}

} // namespace kr::ui
