// Text blocks: the colour markup as a table, wrapping, line limits and the
// ellipsis as a table, a property test of wrapping random texts, aligned and
// coloured drawing, and the cache that lays a block out only on a change.
#include "tests/text/text_fixture.hpp"
#include "text/text_block.hpp"
#include "text/utf8.hpp"

#include <random>

using namespace krtest;
using kr::text::Font;
using kr::ui::TextBlock;
using kr::ui::TextLine;
using kr::ui::TextRun;
using kr::ui::WrapOptions;

namespace {

// Colours hold alpha in the top byte, then blue, green and red: the markup's ff0000 becomes
// 0xff0000ff.
constexpr std::uint32_t kRed = 0xff0000ff, kGreen = 0xff00ff00;

// Resolves the name of a [$name] tag: true and a colour for a known name, false for others, whose
// tag then stays in the text.
bool tokens(std::string_view name, std::uint32_t& color) {
    if (name == "gold") color = 0xff00d7ff;
    return name == "gold";
}

TEST(TextMarkupTest, BuildsShownTextAndRuns) {
    struct Case {
        std::string text, shown;
        std::vector<TextRun> runs;
    };
    // Runs are half-open byte ranges of the shown text, not of the markup. In the first case red
    // opens at 1, green takes over at 2, the first [/] returns to red at 3 and the second to the
    // base colour at 4, which has no run. Tags that are not understood stay visible and count: in
    // "a[x]bc" the 'c' is byte 5. Runs without text are left out, and "\r" is dropped.
    const Case cases[] = {
        {"a[#ff0000]b[#00ff00]c[/]d[/]e", "abcde", {{1, 2, kRed}, {2, 3, kGreen}, {3, 4, kRed}}},
        {"[#ff000080]x", "x", {{0, 1, 0x800000ff}}},
        {"[#FFaa00]x[/]y", "xy", {{0, 1, 0xff00aaff}}},
        {"[#ff00]x", "[#ff00]x", {}},
        {"[#ff00g0]x", "[#ff00g0]x", {}},
        {"[#ff00000]x", "[#ff00000]x", {}},
        {"[/]x[]", "[/]x[]", {}},
        {"a\r[b\rc", "a[bc", {}},
        {"[", "[", {}},
        {"x[", "x[", {}},
        {"[[#ff0000]a", "[a", {{1, 2, kRed}}},
        {"[$gold]g[/]", "g", {{0, 1, 0xff00d7ff}}},
        {"[$lead]g", "[$lead]g", {}},
        {"[$]g", "[$]g", {}},
        {"[#ff0000][#00ff00]a", "a", {{0, 1, kGreen}}},
        {"[#ff0000]ab[/][/]", "ab[/]", {{0, 2, kRed}}},
        {"[#ff0000]", "", {}},
        {"a[x]b[#00ff00]c", "a[x]bc", {{5, 6, kGreen}}},
    };
    for (const Case& c : cases) {
        TextBlock block;
        kr::ui::buildTextBlock(block, c.text, tokens);
        EXPECT_EQ(block.text, c.shown) << c.text;
        EXPECT_EQ(block.runs, c.runs) << c.text;
    }
    TextBlock block;
    // Without a resolver a named colour cannot be known, so the tag stays text.
    kr::ui::buildTextBlock(block, "[$gold]g", {});
    EXPECT_EQ(block.text, "[$gold]g");
}

TEST(TextMarkupTest, ManyOpenBracketsCostOneSearch) {
    // Quadratic searching would take seconds here.
    const std::string text(2'000'000, '[');
    TextBlock block;
    kr::ui::buildTextBlock(block, text, tokens);
    EXPECT_EQ(block.text.size(), text.size());
}

class TextBlocks : public FontTest {
  protected:
    // The base goes first, since loading the fonts needs its device.
    void SetUp() override {
        FontTest::SetUp();
        load(mono, monospace(8, {0x105, 0x2026}));
        load(plain, monospace(8));
    }
    // Turns lines into strings that a table can hold. The ellipsis is not part of the text range,
    // so it shows as "|" and the line's width, which includes it.
    std::vector<std::string> lines(const Font& font, std::string_view text, WrapOptions o) {
        std::vector<std::string> out;
        for (const TextLine& l : kr::ui::wrapLines(font, text, o)) {
            std::string s(text.substr(l.start, l.end - l.start));
            if (l.ellipsis) s += "|" + std::to_string(int(l.width));
            out.push_back(s);
        }
        return out;
    }
    Font mono;  // 8 pixels a character, with "ą" and "…"
    Font plain; // 8 pixels a character, without "…"
};

TEST_F(TextBlocks, WrapsCutsAndEllipsises) {
    using L = std::vector<std::string>;
    struct Case {
        const char* text;
        WrapOptions options; // width, wrap, maxLines, ellipsis
        L want;              // "|n": an ellipsis, the line n pixels wide with it
    };
    // "ab cd" is 5 x 8 = 40 wide and fits 40 but not 39. A width of zero or less sets no limit,
    // and without wrap just "\n" breaks. A word longer than the line is cut, yet a line takes at
    // least one character, even at width 3. A break swallows one space, so "ab  cd" leaves "ab ".
    // The ellipsis needs 8 of the width: of "abcdef" in 32, 24 pixels remain for "abc". Spaces
    // before it are dropped, and it is drawn even where it does not fit.
    const Case cases[] = {
        {"", {40, 1, 0, 0}, {""}},
        {"ab cd ef", {40, 1, 0, 0}, {"ab cd", "ef"}},
        {"ab cd ef", {39, 1, 0, 0}, {"ab", "cd", "ef"}},
        {"ab cd ef", {0, 1, 0, 0}, {"ab cd ef"}},
        {"ab cd ef", {-5, 1, 0, 0}, {"ab cd ef"}},
        {"ab cd ef", {16, 0, 0, 0}, {"ab cd ef"}},
        {"abcdefghij", {24, 1, 0, 0}, {"abc", "def", "ghi", "j"}},
        {"abcdefghij", {3, 1, 0, 0}, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
        {"ab cdefghij", {40, 1, 0, 0}, {"ab", "cdefg", "hij"}},
        {"ab  cd", {32, 1, 0, 0}, {"ab ", "cd"}},
        {"ab \t cd", {40, 1, 0, 0}, {"ab \t", "cd"}},
        {"abcd   ", {32, 1, 0, 0}, {"abcd"}},
        {"a\nb", {40, 1, 0, 0}, {"a", "b"}},
        {"a\n", {40, 1, 0, 0}, {"a", ""}},
        {"\n\n", {40, 0, 0, 0}, {"", "", ""}},
        {"\xc4\x85\xc4\x85\xc4\x85\xc4\x85",
         {16, 1, 0, 0},
         {"\xc4\x85\xc4\x85", "\xc4\x85\xc4\x85"}},
        {"aa bb cc", {16, 1, 2, 0}, {"aa", "b|16"}},
        {"aa bb cc", {16, 1, 3, 0}, {"aa", "bb", "cc"}},
        {"a\nbb\nc", {0, 0, 2, 0}, {"a", "bb|24"}},
        {"ab  cd", {32, 1, 1, 0}, {"ab|24"}},
        {"ab cd ef", {40, 1, 1, 0}, {"ab c|40"}},
        {"abcdef", {32, 0, 0, 1}, {"abc|32"}},
        {"abcdef", {48, 0, 0, 1}, {"abcdef"}},
        {"abcdef\nabcdefg", {48, 0, 0, 1}, {"abcdef", "abcde|48"}},
        {"abcdef", {4, 0, 0, 1}, {"|8"}},
        {"abcdef", {0, 0, 0, 1}, {"abcdef"}},
    };
    for (const Case& c : cases) EXPECT_EQ(lines(mono, c.text, c.options), c.want) << c.text;
    // Without a glyph for "…" the ellipsis is "..." (24 pixels).
    EXPECT_EQ(lines(plain, "abcdef", {32, 0, 0, 1}), L{"a|32"});
    EXPECT_EQ(kr::ui::ellipsisText(plain), "...");
}

TEST_F(TextBlocks, WrappedLinesFitAndKeepEveryWord) {
    Font varied;
    std::vector<GlyphSpec> specs;
    // The advances run from 200 to 1125, about 3 to 17.6 pixels, so line widths seldom fall on
    // whole pixels and rounding is tested too.
    for (std::uint32_t c = 'a'; c <= 'z'; ++c)
        specs.push_back({c, static_cast<std::int16_t>(200 + 37 * (c - 'a'))});
    specs.push_back({' ', 250, 0, 0});
    specs.push_back({0x142, 500}); // ł
    load(varied, fontImage(specs, {{'a', 'v', -40}, {'v', 'a', -40}, {' ', 'a', 30}}));
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int words = 1 + int(rng() % 30);
        for (int w = 0; w < words; ++w) {
            if (w) text.append(1 + rng() % 3, ' ');
            // About one letter in nine takes two bytes, which gives a cut inside a word the chance
            // to split a character.
            for (int n = 1 + int(rng() % 12); n > 0; --n)
                text += rng() % 9 == 0 ? "\xc5\x82" : std::string(1, char('a' + rng() % 26));
        }
        const float width = float(20 + rng() % 200);
        const auto wrapped = kr::ui::wrapLines(varied, text, {width, 1, 0, 0});
        // The end of the line before. What lies between it and the next start was swallowed by the
        // break and may only be spaces; that is how the test knows no letter is lost.
        std::size_t at = 0;
        for (const TextLine& l : wrapped) {
            const std::string_view line(text.data() + l.start, l.end - l.start);
            std::size_t one = 0;
            if (!line.empty()) kr::text::nextCodePoint(line, one);
            // A line may be too wide only when it is a single character, which cannot be cut
            // further; one is that character's length in bytes.
            EXPECT_TRUE(l.width <= width || one == line.size()) << text << " | " << line;
            // Exact equality is meant: the wrapped width must be what the font measures for the
            // same range, kerning and rounding included.
            EXPECT_EQ(l.width, varied.width(line));
            for (std::size_t i = at; i < l.start; ++i) EXPECT_EQ(text[i], ' ') << text;
            // An empty line at the end may start at text.size(), where std::string gives a zero
            // character, which is no continuation byte.
            EXPECT_FALSE(kr::text::isContinuation(std::uint8_t(text[l.start]))) << text;
            EXPECT_TRUE(at == 0 || line.empty() || line[0] != ' ') << text;
            at = l.end;
        }
        // After the last line too, only spaces may be left over.
        for (std::size_t i = at; i < text.size(); ++i) EXPECT_EQ(text[i], ' ') << text;
    }
}

TEST_F(TextBlocks, AlignsLinesAndSpacesThemByLineHeight) {
    Font wide;
    // An advance of 101 pixels leaves 99 of the 200. Centred, the line starts at 10 + 49.5 = 59.5,
    // which is cut to 59; aligned right, it starts at 10 + 99 = 109.
    load(wide, fontImage({{'a', 101 * 64, 2, 2, 0, 2}}));
    TextBlock block;
    kr::ui::buildTextBlock(block, "a\na", {});
    const auto l = kr::ui::wrapLines(wide, block.text, {});
    ASSERT_EQ(l.size(), 2u);
    for (auto [align, x] : {std::pair{0, 10.0f}, {1, 59.0f}, {2, 109.0f}}) {
        device.beginFrame(0);
        kr::ui::drawTextBlock(device, wide, 10, 5, 200, block, l, 0xffffffff, align, false);
        const auto q = queued();
        ASSERT_EQ(q.size(), 2u);
        EXPECT_EQ(q[0].x, x) << align;
        EXPECT_EQ(q[1].y - q[0].y, 12.0f);
    }
}

TEST_F(TextBlocks, DrawsRunsInTheirColoursWithKerningAcrossParts) {
    Font kerned;
    // Both pairs lie across a change of colour, so drawing each run as a text of its own would
    // lose them. With them the letters stand at 0, 7, 15, 21 and 29; without them at 0, 8, 16, 24
    // and 32.
    load(kerned, fontImage({{'a', 512}, {'b', 512}, {'c', 512}, {'d', 512}, {'e', 512}},
                           {{'a', 'b', -64}, {'c', 'd', -128}}));
    TextBlock block;
    kr::ui::buildTextBlock(block, "a[#ff0000]b[#00ff00]c[/]d[/]e", {});
    const auto l = kr::ui::wrapLines(kerned, block.text, {});
    device.beginFrame(0);
    kerned.draw(device, 0, 0, block.text, 0xffffffff);
    const auto whole = queued();
    device.beginFrame(0);
    kr::ui::drawTextBlock(device, kerned, 0, 0, 100, block, l, 0xffffffff, 0, false);
    const auto q = queued();
    ASSERT_EQ(q.size(), 5u);
    const std::uint32_t colours[] = {0xffffffff, kRed, kGreen, kRed, 0xffffffff};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(q[i].color, colours[i]) << i;
        EXPECT_EQ(q[i].x, whole[i].x) << i;
    }
    device.beginFrame(0);
    kr::ui::drawTextBlock(device, kerned, 0, 0, 100, block, l, 0xffffffff, 0, true);
    // Five letters with eight outline copies and the text itself: 5 x 9.
    EXPECT_EQ(queued().size(), 45u);
    // An outline copy comes first, and as the text is opaque its colour is unchanged.
    EXPECT_EQ(queued()[0].color, kr::ui::kOutlineBlack);
}

TEST_F(TextBlocks, DrawsTheEllipsisInTheColourTheLineEndsIn) {
    struct Case {
        const char* text;
        std::uint32_t colour;
    };
    // In all three the line is cut after "abc", at byte 3, and the run there decides: 0 to 6 holds
    // it, 0 to 2 has ended, and 2 to 4 still holds it although the run goes on past the cut.
    const Case cases[] = {
        {"[#ff0000]abcdef", kRed},           // ends inside the run
        {"[#ff0000]ab[/]cdef", 0xffffffffu}, // the run ended before
        {"ab[#00ff00]cd[/]ef", kGreen},      // cut inside the run
    };
    for (const Case& c : cases) {
        TextBlock block;
        kr::ui::buildTextBlock(block, c.text, {});
        const auto l = kr::ui::wrapLines(mono, block.text, {32, 0, 0, 1});
        ASSERT_EQ(l.size(), 1u);
        ASSERT_TRUE(l[0].ellipsis);
        device.beginFrame(0);
        kr::ui::drawTextBlock(device, mono, 0, 0, 32, block, l, 0xffffffff, 0, false);
        const auto q = queued();
        ASSERT_EQ(q.size(), 4u) << c.text;
        // The three letters before the ellipsis take 3 x 8 pixels.
        EXPECT_EQ(q[3].x, 24.0f);
        EXPECT_EQ(q[3].color, c.colour) << c.text;
    }
}

// update returns true when it laid the block out again. The calls change one input at a time, the
// width, the font and then the last flag, so each must be part of what the cache compares.
TEST_F(TextBlocks, CacheLaysOutOnlyOnAChange) {
    kr::ui::CachedTextBlock cached;
    const WrapOptions o{40, 1, 0, 0};
    EXPECT_TRUE(cached.update(mono, "[#ff0000]ab cd ef", o, {}));
    EXPECT_EQ(cached.block().lines.size(), 2u);
    EXPECT_EQ(cached.block().runs.size(), 1u);
    EXPECT_FALSE(cached.update(mono, "[#ff0000]ab cd ef", o, {}));
    EXPECT_TRUE(cached.update(mono, "[#ff0000]ab cd ef", {24, 1, 0, 0}, {}));
    EXPECT_TRUE(cached.update(plain, "[#ff0000]ab cd ef", {24, 1, 0, 0}, {}));
    EXPECT_TRUE(cached.update(plain, "[#ff0000]ab cd ef", {24, 1, 0, 0}, {}, true));
    // With the last argument true the markup is taken as plain text: the tag is shown and makes no
    // run.
    EXPECT_EQ(cached.block().text, "[#ff0000]ab cd ef");
    EXPECT_TRUE(cached.block().runs.empty());
}

} // namespace
