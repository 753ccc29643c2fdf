// Text inputs with a font of 6-pixel glyphs and 12-pixel lines: wrapping
// into lines (and the cache that re-wraps only after a change), the caret
// nearest to a point, keeping the caret in view, moving it up and down, and
// what a password input shows.
#include "tests/text/text_fixture.hpp"
#include "tests/ui/core/ui_fixture.hpp"

#include <random>

using namespace kr::ui;

namespace {

// Checks the layout, scrolling and masking of an input's text with numbers that can be worked out
// by hand. The fixture serves two monospaced fonts by name, one with a bullet glyph and one
// without, and set() writes value and box straight onto an input that belongs to no tree. Tests
// then ask the View for lines, carets, scroll positions and shown text. Offsets count bytes while
// widths count glyphs, which is why many values hold a two-byte character.
struct InputTest : krtest::FontTest {
    kr::text::Font font, noBullet;
    View view;
    ElementPtr owned = Element::make("input");
    Element& input = *owned;
    void SetUp() override {
        FontTest::SetUp();
        load(font, krtest::monospace(6, {0xE9, 0x2022}));
        load(noBullet, krtest::monospace(6, {0xE9}));
        // Other names give null, which the tests use to reach the paths without a font.
        view.assets.font = [this](const std::string& name, int) -> const kr::text::Font* {
            return name == "ui" ? &font : name == "plain" ? &noBullet : nullptr;
        };
    }
    // Passing false for lines does not take the attribute away again if an earlier call set it.
    void set(std::string_view value, Rect box, bool lines) {
        input.attributes.set("value", value);
        if (lines) input.attributes.set("lines", "");
        input.box = box;
    }
};

using Lines = std::vector<InputLine>;
const std::string kE = "\xC3\xA9"; // e acute, two bytes

TEST_F(InputTest, WrapsParagraphsAtTheWidth) {
    struct Case {
        std::string value;
        float width; // of the box; the lines hold width - 1
        // Byte ranges without their end. A box of 31 holds five glyphs: "hello world" breaks at 6,
        // its space hanging past the width, and five two-byte characters end at 10. A newline
        // belongs to no line, so "a\n" gives {0, 1} and an empty line at 2.
        Lines lines;
    } cases[] = {
        {"hello world", 31, {{0, 6}, {6, 11}}},
        {"ab cdefgh", 31, {{0, 3}, {3, 8}, {8, 9}}},
        {"abcdefghij", 31, {{0, 5}, {5, 10}}},
        {kE + kE + kE + kE + kE + kE + kE, 31, {{0, 10}, {10, 14}}},
        {"a\n", 31, {{0, 1}, {2, 2}}},
        {"a\n\nb", 31, {{0, 1}, {2, 2}, {3, 4}}},
        {"", 31, {{0, 0}}},
        {"abcdefghij", 2, {{0, 10}}},
        {"abc", 7, {{0, 1}, {1, 2}, {2, 3}}},
    };
    // A box of 2 leaves one pixel, less than a glyph, and the text stays on one line; a box of 7
    // leaves six and puts one glyph on each line. All cases share one input, so lines cached for
    // the last value or width must not be reused.
    for (const Case& c : cases) {
        set(c.value, {0, 0, c.width, 100}, true);
        EXPECT_EQ(view.inputLines(input), c.lines) << c.value << " in " << c.width;
    }
    input.style.fontName = "missing";
    set("abcdefghij", {0, 0, 31, 100}, true);
    EXPECT_EQ(view.inputLines(input), (Lines{{0, 10}})) << "without a font one line";
}

// Edits anywhere in a cached value give the lines a fresh wrap gives.
TEST_F(InputTest, CachedLinesFollowEveryEdit) {
    // The seed is fixed, so a failing round comes back on the next run.
    std::mt19937 rng(124);
    // Characters of one to three bytes; the space stands twice to make breaks more frequent.
    const std::string pool[] = {"a", "b", " ", " ", "\n", kE, "\xE2\x82\xAC", "\xCC\x81"};
    std::string value;
    for (int i = 0; i < 400; ++i) value += pool[rng() % std::size(pool)];
    set(value, {0, 0, 61, 100}, true);
    for (int round = 0; round < 300; ++round) {
        std::string& v = input.attributes.edit("value");
        // A byte offset, which may fall inside a character, so the lines are also compared on
        // values with broken characters.
        std::size_t at = rng() % (v.size() + 1);
        // The second condition also keeps the erase from dividing by zero when at is the end. Up
        // to five bytes go, never more than are left.
        if (rng() % 3 == 0 && at < v.size())
            v.erase(at, 1 + rng() % std::min<std::size_t>(5, v.size() - at));
        else
            v.insert(at, pool[rng() % std::size(pool)]);
        // A new width now and then, from 31 to 90, has to drop the cached lines even if the text
        // were the same.
        if (round % 50 == 0) input.box.width = float(31 + rng() % 60);
        // A new cache has nothing to reuse, so it wraps from scratch, at the same width less one
        // pixel that the view uses.
        WrapCache fresh;
        ASSERT_EQ(view.inputLines(input), fresh.lines(v, &font, input.box.width - 1))
            << "round " << round;
    }
}

TEST_F(InputTest, CaretNearestToAPoint) {
    struct Case {
        std::string value;
        bool lines, password;
        // The scroll goes down in a multi-line input and sideways in a single-line one.
        float scroll, x, y;
        std::size_t caret;
    } cases[] = {
        {"abcdef", false, false, 0, 18, 25, 1},
        {"abcdef", false, false, 0, 19, 25, 1}, // a tie takes the earlier
        {"abcdef", false, false, 0, 5, 25, 0},
        {"abcdef", false, false, 0, 1000, 25, 6},
        {"abcdef", false, false, 12, 19, 25, 3},
        {"a" + kE + "b", false, true, 0, 17, 25, 1},
        {"a" + kE + "b", false, true, 0, 21, 25, 3},
        {"a" + kE + "b", false, false, 0, 22, 25, 3},
        // Multi-line "hello world" wraps after "hello ": a wrapped line keeps
        // the caret off its end.
        {"hello world", true, false, 0, 1000, 25, 5},
        {"hello world", true, false, 0, 1000, 37, 11},
        {"hello world", true, false, 0, 22, 37, 8},
        {"hello world", true, false, 12, 1000, 25, 11},
        {"hello world", true, false, 0, 1000, -50, 5},
        {"hello world", true, false, 0, 1000, 1000, 11},
        {"a\n", true, false, 0, 1000, 37, 2},
    };
    for (const Case& c : cases) {
        ElementPtr e = Element::make("input");
        e->attributes.set("value", c.value);
        if (c.lines) e->attributes.set("lines", "");
        if (c.password) e->attributes.set("password", "");
        // The text starts at the corner 10, 20. An x of 19 is 9 pixels in, midway between the
        // carets at 6 and 12, so the first wins. Scrolled by 12 it is 21 pixels in, midway between
        // 18 and 24, and gives 3. A y of 37 is 17 pixels down, on the second line.
        e->box = {10, 20, 31, 100};
        (c.lines ? e->scroll : e->scrollX) = c.scroll;
        EXPECT_EQ(view.caretAt(*e, c.x, c.y), c.caret) << c.value << " at " << c.x << "," << c.y;
    }
    input.style.fontName = "missing";
    set("abc", {0, 0, 31, 20}, false);
    EXPECT_EQ(view.caretAt(input, 0, 0), 3u) << "without a font the end";
}

TEST_F(InputTest, CaretKeptInView) {
    struct Case {
        std::string value;
        bool lines;
        std::uint64_t caret;
        float before, after;
    } cases[] = {
        {"abcdefghij", false, 10, 0, 30},
        {"abcdefghij", false, 0, 30, 0},
        {"abcdefghij", false, 5, 0, 0},
        {"abcdefghij", false, 6, 0, 6},
        {"abcdefghij", false, 10, 500, 30}, // held to the text's end
        {"abc", false, 3, 5, 0},            // a short text never scrolls
        {"a\nb\nc\nd\ne", true, 8, 0, 36},
        {"a\nb\nc\nd\ne", true, 0, 36, 0},
        {"a\nb\nc\nd\ne", true, 4, 36, 24},
        {"a\nb\nc\nd\ne", true, 4, 0, 12},
        {"a\nb", true, 2, 50, 0},
    };
    for (const Case& c : cases) {
        ElementPtr e = Element::make("input");
        e->attributes.set("value", c.value);
        if (c.lines) e->attributes.set("lines", "");
        // Room for 30 pixels across or two lines, and the scroll moves just as far as needed.
        // Caret 6 stands at 36, so the scroll becomes 6. In the five lines caret 4 is on the
        // third, from 24 to 36: coming from 36 the scroll goes back to 24, coming from 0 it goes
        // on to 12.
        e->box = {0, 0, 31, 24};
        e->caret = c.caret;
        // A reference, so the view's change to the input is seen in the check below.
        float& scroll = c.lines ? e->scroll : e->scrollX;
        scroll = c.before;
        view.ensureCaretVisible(*e);
        EXPECT_EQ(scroll, c.after) << c.value << " caret " << c.caret;
    }
}

TEST_F(InputTest, UpAndDownMoveBetweenLines) {
    struct Case {
        std::uint64_t caret;
        std::int32_t code;
        std::uint8_t modifiers;
        // The lines are "hello " and "world", so caret 8 is two glyphs into the second and goes up
        // to 2. Up on the first line goes to the start of the text and Down on the last to its
        // end. With Shift the anchor stays at 8.
        std::uint64_t caretAfter, anchorAfter;
    } cases[] = {
        {8, vk::kUp, 0, 2, 2},     {2, vk::kDown, 0, 8, 8},       {2, vk::kUp, 0, 0, 0},
        {8, vk::kDown, 0, 11, 11}, {8, vk::kUp, kShiftKey, 2, 8},
    };
    set("hello world", {0, 0, 31, 100}, true);
    for (const Case& c : cases) {
        input.caret = input.anchor = c.caret;
        EXPECT_TRUE(view.editText(input, {c.code, c.modifiers}));
        EXPECT_EQ(input.caret, c.caretAfter) << c.caret << " key " << c.code;
        EXPECT_EQ(input.anchor, c.anchorAfter) << c.caret << " key " << c.code;
    }
}

TEST_F(InputTest, PasswordsShowMasks) {
    set("a" + kE, {0, 0, 100, 20}, false);
    input.attributes.set("password", "");
    EXPECT_EQ(view.shownText(input), "\xE2\x80\xA2\xE2\x80\xA2");
    // Offsets in the value turn into offsets in the masks: after "a", one byte, comes one bullet
    // of three bytes, and after both characters, three bytes, come six.
    EXPECT_EQ(view.shownOffset(input, 1), 3u);
    EXPECT_EQ(view.shownOffset(input, 3), 6u);
    // An offset past the value is held to the end of the masks.
    EXPECT_EQ(view.shownOffset(input, 99), 6u);
    input.style.fontName = "plain"; // no bullet glyph
    EXPECT_EQ(view.shownText(input), "**");
    // A star takes one byte, so two characters end at 2.
    EXPECT_EQ(view.shownOffset(input, 3), 2u);
    // A "0" turns the flag off although the attribute is there, and offsets then map to
    // themselves.
    input.attributes.set("password", "0");
    EXPECT_EQ(view.shownText(input), "a" + kE);
    EXPECT_EQ(view.shownOffset(input, 3), 3u);
}

} // namespace
