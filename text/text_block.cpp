// Building text blocks from their markup, wrapping them into lines with the
// font's own measure, and drawing the lines run by run.
#include "text/text_block.hpp"

#include "text/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#" and 6 or 8 digits: red, green, blue and alpha (255 with 6).
bool hexColor(std::string_view inner, std::uint32_t& color) {
    if (inner.size() != 7 && inner.size() != 9) return false;
    std::uint32_t c = 0;
    for (std::size_t i = 1; i < inner.size(); i += 2) {
        const int hi = hexDigit(inner[i]), lo = hexDigit(inner[i + 1]);
        if (hi < 0 || lo < 0) return false;
        // Each pair of digits lands one byte above the pair before it: i runs over 1, 3, 5, 7 and
        // the shift over 0, 8, 16, 24, so red ends in the lowest byte. "#ff8000" gives 0x0080ff
        // here and 0xff0080ff once the alpha is added.
        c |= static_cast<std::uint32_t>(hi * 16 + lo) << (4 * (i - 1));
    }
    color = inner.size() == 7 ? c | 0xff000000u : c;
    return true;
}

bool colorMark(std::string_view inner, const ColorLookup& lookup, std::uint32_t& color) {
    if (inner.size() < 2) return false;
    if (inner[0] == '#') return hexColor(inner, color);
    return inner[0] == '$' && lookup && lookup(inner.substr(1), color);
}

// Builds the shown text; remembers the next "]" so that many "[" without one
// cost one search, not one each.
struct Builder {
    TextBlock& block;
    std::vector<std::uint32_t> stack;
    std::size_t runStart = 0;

    // Ends the stretch since runStart in the colour on top of the stack, so it must be called
    // before the stack changes. Uncoloured and empty stretches give no run; the runs therefore
    // come out ascending, disjoint and non-empty, as the binary search in drawTextBlock needs
    // them.
    void closeRun() {
        const std::size_t end = block.text.size();
        if (!stack.empty() && runStart < end) block.runs.push_back({runStart, end, stack.back()});
        runStart = end;
    }
};

} // namespace

void buildTextBlock(TextBlock& block, std::string_view text, const ColorLookup& lookup) {
    block.text.clear();
    block.runs.clear();
    Builder b{block, {}, 0};
    std::size_t close = 0; // the first "]" after the last search's start, or npos
    bool searched = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') continue;
        if (c != '[' || i + 1 == text.size()) {
            block.text += c;
            continue;
        }
        // A found "]" serves each "[" before it and is searched for again only once passed. After
        // a failed search there is none further on either, so npos stays.
        if (!searched || (close != std::string_view::npos && close <= i)) {
            close = text.find(']', i + 1);
            searched = true;
        }
        if (close == std::string_view::npos) {
            block.text += c;
            continue;
        }
        const std::string_view inner = text.substr(i + 1, close - i - 1);
        std::uint32_t color;
        if (colorMark(inner, lookup, color)) {
            b.closeRun();
            b.stack.push_back(color);
            i = close;
        } else if (inner == "/" && !b.stack.empty()) {
            b.closeRun();
            b.stack.pop_back();
            i = close;
        } else {
            // Only the "[" becomes text and the scan goes on right after it, so a mark can still
            // begin inside what was refused: "[[#ff0000]a" shows "[a" with the "a" in red.
            block.text += c;
        }
    }
    b.closeRun();
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t skipBlanks(std::string_view text, std::size_t at, std::size_t end) {
    while (at < end && isBlank(text[at])) ++at;
    return at;
}

// Where the line that starts at s ends and the next begins, for a paragraph
// ending at end that is wider than w from s on.
struct Break {
    std::size_t lineEnd, next;
};

// Ends the line at the last blank the pen reaches without exceeding w. A blank at s itself does
// not count, as it would give an empty line. Decoding from the whole text cannot run past end:
// what follows there is a line feed, which never continues a sequence, or nothing.
Break findBreak(const text::Font& font, std::string_view text, std::size_t s, std::size_t end,
                float w) {
    text::Pen pen;
    std::int64_t drawnAt;
    std::size_t blank = std::string_view::npos, next = end;
    for (std::size_t i = s; i < end;) {
        if (i > s && isBlank(text[i])) {
            if (pen.pixels() > w) break;
            blank = i;
            next = skipBlanks(text, i, end);
        }
        pen.step(font, text::nextCodePoint(text, i), drawnAt);
    }
    if (blank != std::string_view::npos) return {blank, next};
    // No blank fits: as many code points as fit, at least one.
    pen = {};
    // The first code point is taken even when it is wider than w; otherwise the line would end
    // where it starts and wrapParagraph would never finish.
    std::size_t i = s;
    pen.step(font, text::nextCodePoint(text, i), drawnAt);
    while (i < end) {
        text::Pen tried = pen;
        std::size_t j = i;
        tried.step(font, text::nextCodePoint(text, j), drawnAt);
        if (tried.pixels() > w) break;
        pen = tried;
        i = j;
    }
    return {i, skipBlanks(text, i, end)};
}

// Adds at least one line, so an empty paragraph still takes up a line. When only blanks are left
// after a break, findBreak has moved next to end and no line is made for them.
void wrapParagraph(const text::Font& font, std::string_view text, std::size_t s, std::size_t end,
                   const WrapOptions& options, float w, std::vector<TextLine>& lines) {
    for (;;) {
        const float rest = font.width(text.substr(s, end - s));
        if (!options.wrap || w == 0 || rest <= w) {
            lines.push_back({s, end, rest, 0});
            return;
        }
        const Break br = findBreak(font, text, s, end, w);
        lines.push_back({s, br.lineEnd, font.width(text.substr(s, br.lineEnd - s)), 0});
        s = br.next;
        if (s >= end) return;
    }
}

// The longest start of the line (at a code point boundary) that fits in w
// with e more pixels; the empty start when none does.
std::size_t fittingEnd(const text::Font& font, std::string_view text, const TextLine& line, float w,
                       float e) {
    text::Pen pen;
    std::int64_t drawnAt;
    std::size_t best = line.start;
    for (std::size_t i = line.start; i < line.end;) {
        pen.step(font, text::nextCodePoint(text.substr(0, line.end), i), drawnAt);
        // The walk goes on after a miss, since negative kerning can bring the pen back within the
        // width; the last boundary that fits wins.
        if (pen.pixels() + e <= w) best = i;
    }
    return best;
}

void addEllipsis(const text::Font& font, std::string_view text, TextLine& line, float w, float e) {
    if (w > 0 && line.end > line.start && line.width + e > w)
        line.end = fittingEnd(font, text, line, w, e);
    while (line.end > line.start && isBlank(text[line.end - 1])) --line.end;
    line.width = font.width(text.substr(line.start, line.end - line.start)) + e;
    line.ellipsis = 1;
}

} // namespace

std::string_view ellipsisText(const text::Font& font) {
    // Asks glyph() and not shown(), which would answer the fallback glyph for a font without the
    // ellipsis.
    return font.glyph(0x2026) ? std::string_view("\xE2\x80\xA6") : std::string_view("...");
}

std::vector<TextLine> wrapLines(const text::Font& font, std::string_view text,
                                const WrapOptions& options) {
    const float w = std::max(options.width, 0.0f);
    std::vector<TextLine> lines;
    for (std::size_t s = 0;;) {
        const std::size_t feed = text.find('\n', s);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        wrapParagraph(font, text, s, end, options, w, lines);
        if (feed == std::string_view::npos) break;
        // A line feed at the very end starts one more, empty paragraph: "a\n" gives two lines.
        s = feed + 1;
    }
    const bool cut = options.maxLines > 0 && lines.size() > std::size_t(options.maxLines);
    if (cut) lines.resize(std::size_t(options.maxLines));
    const float e = font.width(ellipsisText(font));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool last = cut && i + 1 == lines.size();
        // The last line kept after a cut gets the ellipsis even if it fits and options.ellipsis is
        // 0, because text is missing after it.
        if (last || (options.ellipsis && w > 0 && lines[i].width > w))
            addEllipsis(font, text, lines[i], w, e);
    }
    return lines;
}

namespace {

struct LinePainter {
    render::Device& device;
    const text::Font& font;
    float x, y;
    std::string_view line;
    bool outlined;

    // Hands on the whole line with a byte range, so that each part keeps the pen position and
    // kerning it has in the measured line.
    void part(std::size_t from, std::size_t to, render::Color color) const {
        if (from >= to) return;
        if (outlined)
            font.drawRangeOutlined(device, x, y, line, from, to, color, kOutlineBlack);
        else
            font.drawRange(device, x, y, line, from, to, color);
    }
};

float lineLeft(float x, float width, float lineWidth, int alignment) {
    // Rounding down keeps the offset whole: a line of 33 in a width of 100 starts at 33, not 33.5.
    if (alignment == kAlignCentre) return std::floor((width - lineWidth) / 2) + x;
    if (alignment == kAlignRight) return width - lineWidth + x;
    return x;
}

} // namespace

void drawTextBlock(render::Device& device, const text::Font& font, float x, float y, float width,
                   const TextBlock& block, std::span<const TextLine> lines,
                   render::Color defaultColor, int alignment, bool outlined) {
    const std::string_view text = block.text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TextLine& l = lines[i];
        // A line that does not match the block's text is skipped, but i still counts it, so the
        // lines after it keep their places.
        if (l.end > text.size() || l.start > l.end) continue;
        const std::string_view line = text.substr(l.start, l.end - l.start);
        const LinePainter paint{device,
                                font,
                                lineLeft(x, width, l.width, alignment),
                                y + static_cast<float>(i) * font.lineHeight,
                                line,
                                outlined};
        // p is the first byte not painted yet. For a line [10, 20) and runs [5, 13) and [15, 18),
        // the parts within the line are 0 to 3 in the first run's colour, 3 to 5 in the default, 5
        // to 8 in the second run's and 8 to 10 in the default.
        std::uint64_t p = l.start;
        render::Color c = defaultColor;
        auto run = std::partition_point(block.runs.begin(), block.runs.end(),
                                        [&](const TextRun& r) { return r.end <= p; });
        for (; run != block.runs.end() && run->start < l.end; ++run) {
            if (run->end <= p) continue;
            paint.part(p - l.start, std::max(run->start, p) - l.start, defaultColor);
            const std::uint64_t to = std::min(run->end, l.end);
            paint.part(std::max(run->start, p) - l.start, to - l.start, run->color);
            p = to;
            // c follows the last part of the line, so that the ellipsis continues in that colour.
            c = run->color;
        }
        if (p < l.end) {
            paint.part(p - l.start, l.end - l.start, defaultColor);
            c = defaultColor;
        }
        if (l.ellipsis) {
            const std::string_view dots = ellipsisText(font);
            const float at = paint.x + font.width(line);
            if (outlined)
                font.drawOutlined(device, at, paint.y, dots, c, kOutlineBlack);
            else
                font.draw(device, at, paint.y, dots, c);
        }
    }
}

bool CachedTextBlock::update(const text::Font& font, std::string_view source,
                             const WrapOptions& options, const ColorLookup& lookup, bool plain) {
    // The font is compared by its address, and lookup is not compared at all: colours looked up
    // earlier stay until another input changes. font_ starts as null, so the first call builds the
    // block.
    if (font_ == &font && source_ == source && options_ == options && plain_ == plain) return false;
    font_ = &font;
    source_.assign(source);
    options_ = options;
    plain_ = plain;
    if (plain) {
        block_.text.assign(source);
        block_.runs.clear();
    } else {
        buildTextBlock(block_, source, lookup);
    }
    block_.lines = wrapLines(font, block_.text, options);
    return true;
}

} // namespace kr::ui
