// The style sheet language: parse errors with their lines, all-or-nothing
// loading, rule priority and load order, module rules, tokens and their
// overrides, sequences and the value forms of the properties.
#include "ui/style_sheet.hpp"

#include <array>
#include <gtest/gtest.h>

using namespace kr::ui;

namespace {

// The key only points to the class list and views the strings, so it is valid no longer than they
// are. With the default or a braced list that is the end of the full expression, so a key has to
// be passed straight to computed and not stored.
StyleKey keyOf(std::string_view kind, const std::vector<std::string>& classes = {},
               std::uint8_t states = 0, std::int32_t module = 0, std::string_view id = {}) {
    return StyleKey{kind, id, &classes, states, module};
}

// Wraps the declarations in a label rule and returns what a plain label computes to. The style is
// returned by value because the sheet ends with the call. Properties that are not declared keep
// their defaults, which lets a test see that a bad value was ignored.
Style styled(std::string_view declarations) {
    StyleSheet sheet;
    std::string error;
    EXPECT_TRUE(sheet.parse("label { " + std::string(declarations) + " }", error, 0)) << error;
    std::vector<std::string> none;
    return sheet.computed(keyOf("label", none), nullptr);
}

// The line is that of the part at fault, not the place where reading stopped. A missing semicolon
// names the declaration's line and not that of the closing brace, and a missing brace names the
// line where the block was opened.
TEST(StyleSheet, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"label { color: #ffffff }", "line 1: a value must end with ';'"},
        {"label {\n  color: #ffffff\n}", "line 2: a value must end with ';'"},
        {"\n\nlabel", "line 3: expected '{'"},
        {"label\nbutton { color: #fff; }", "line 1: bad selector"},
        {"{ color: #fff; }", "line 1: bad selector"},
        {"label { color: #ffffff;", "line 1: '{' without '}'"},
        {"a { gap: 1; }\nlabel {\n  color: #ffffff;\n\n", "line 2: '{' without '}'"},
        {"label { color #fff; }", "line 1: expected 'property: value;'"},
        {"label {\n\n\n\n  nothing here\n}", "line 5: expected 'property: value;'"},
        {"label { : red; }", "line 1: bad declaration"},
        {"label { color: ; }", "line 1: bad declaration"},
        {"label:active {\n color: #fff;\n}", "line 1: unknown state ':active'"},
        {"\nlabel..x {\n}", "line 2: bad selector 'label..x'"},
        {"sequence pop {\n from: opacity 0;\n grow: x 1;\n}",
         "line 1: a sequence has only 'from' and 'step'"},
        {"label > x { }", "line 1: bad selector 'label > x'"},
        {"sequence pop { from: opacity 0; grow: x 1; }",
         "line 1: a sequence has only 'from' and 'step'"},
        {"a { color: #fff; }\n// fine\nb { gap 4; }", "line 3: expected 'property: value;'"},
    };
    for (const Case& c : cases) {
        StyleSheet sheet;
        std::string error;
        EXPECT_FALSE(sheet.parse(c.text, error, 0)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // No rule may be left behind, even when whole blocks before the error were read without
        // trouble.
        EXPECT_TRUE(sheet.rules().empty());
    }
}

// The check of declarations: unknown properties and words a property does
// not read, each with its line; values naming tokens are not judged, and the
// sheet loads as it does unchecked.
TEST(StyleSheet, NotesNameUnknownPropertiesAndUnreadValues) {
    const std::string text = "label {\n  colr: #fff;\n  padding: abc;\n  padding: 4 2px;\n"
                             "  color: $accent;\n  text-align: middle;\n  align: centre;\n"
                             "  border: 1 red;\n  background: glass(#fff, 0.5);\n"
                             "  transition: opacity 200ms;\n  shadow: none;\n}\n"
                             "tokens { accent: nothing; }\nbutton:hover { font: ui x; }\n";
    StyleSheet checked, plain;
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(checked.parse(text, error, 0, &notes)) << error;
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "line 2: unknown property 'colr'",
                         "line 3: 'abc' is not a value of padding",
                         "line 6: 'middle' is not a value of text-align",
                         "line 7: 'centre' is not a value of align",
                         "line 8: '1 red' is not a value of border",
                         "line 14: 'ui x' is not a value of font",
                     }));
    ASSERT_TRUE(plain.parse(text, error, 0));
    // The sizes must match before the loop, which uses one index for both rule lists.
    ASSERT_EQ(checked.rules().size(), plain.rules().size());
    for (std::size_t i = 0; i < plain.rules().size(); ++i)
        EXPECT_EQ(checked.rules()[i].declarations, plain.rules()[i].declarations);
}

TEST(StyleSheet, FailedSheetAddsNothingAndKeepsEarlierOnes) {
    StyleSheet sheet;
    std::string error;
    ASSERT_TRUE(sheet.parse("tokens { accent: #112233; }\nlabel { gap: 3; }", error, 0));
    std::vector<std::string> none;
    // This call also fills the cache with one style, so the size checked after the failed parse
    // has something to keep.
    EXPECT_EQ(sheet.computed(keyOf("label"), nullptr).gap, 3);
    EXPECT_EQ(sheet.cacheSize(), 1u);
    EXPECT_FALSE(
        sheet.parse("tokens { accent: #445566; }\nlabel { gap: 9; }\nbutton { x }", error, 0));
    EXPECT_EQ(error, "line 3: expected 'property: value;'");
    EXPECT_EQ(sheet.rules().size(), 1u);
    EXPECT_EQ(sheet.cacheSize(), 1u) << "a failed sheet keeps the cache";
    Color c = 0;
    ASSERT_TRUE(sheet.tokenColor("accent", c));
    // Colours are packed with red in the lowest byte and alpha in the highest, so #112233 becomes
    // 0xFF332211 when no alpha is given.
    EXPECT_EQ(c, 0xFF332211u);
    EXPECT_EQ(sheet.computed(keyOf("label"), nullptr).gap, 3);
}

// Comments are tried after a Windows line ending, after an opening brace, after a value, and at
// the end of the text with no newline behind them.
TEST(StyleSheet, CommentsAndBlanks) {
    StyleSheet sheet;
    std::string error;
    ASSERT_TRUE(
        sheet.parse("// head\r\n label { // c\n gap: 2; // c\n frame: a//b; }\n// end", error, 0))
        << error;
    const Style& s = sheet.computed(keyOf("label"), nullptr);
    EXPECT_EQ(s.gap, 2);
    EXPECT_EQ(s.framePicture, "a//b") << "'//' inside a value is not a comment";
}

// Priority adds 1 for a kind, 10 for each class, 10 for a state and 100 for an id. Load order
// decides only between equal sums.
TEST(StyleSheet, PriorityThenLoadOrder) {
    StyleSheet sheet;
    std::string error;
    ASSERT_TRUE(sheet.parse("label.x { gap: 1; }\nlabel { gap: 2; color: #010203; }", error, 0));
    ASSERT_TRUE(sheet.parse("label { gap: 3; }", error, 0));
    std::vector<std::string> x{"x"};
    EXPECT_EQ(sheet.computed(keyOf("label", x), nullptr).gap, 1) << "class beats kind";
    EXPECT_EQ(sheet.computed(keyOf("label"), nullptr).gap, 3)
        << "later sheet wins at equal priority";
    // Rules are merged property by property. The later label rule sets only the gap, so the colour
    // of the earlier one stays.
    EXPECT_EQ(sheet.computed(keyOf("label"), nullptr).color, 0xFF030201u);
    ASSERT_TRUE(sheet.parse(
        "#a { gap: 7; } .x.y { gap: 8; } label:hover { gap: 9; } label.x:hover { gap: 10; }", error,
        0));
    std::vector<int> priorities;
    for (const auto& r : sheet.rules()) priorities.push_back(r.priority);
    // The rules are kept sorted by priority. label.x and label:hover both come to 11, .x.y to 20,
    // label.x:hover to 21 and #a to 100.
    EXPECT_EQ(priorities, (std::vector<int>{1, 1, 11, 11, 20, 21, 100}));
    std::vector<std::string> xy{"x", "y"};
    // Both label.x with 11 and .x.y with 20 match here, and the higher one gives 8.
    EXPECT_EQ(sheet.computed(keyOf("label", xy), nullptr).gap, 8);
    EXPECT_EQ(sheet.computed(keyOf("label", x, kHover), nullptr).gap, 10);
    EXPECT_EQ(sheet.computed(keyOf("label", {}, kHover), nullptr).gap, 9);
    EXPECT_EQ(sheet.computed(keyOf("label", xy, 0, 0, "a"), nullptr).gap, 7);
}

// Rules loaded for a module apply to keys of that module only, on top of the shared rules of
// module 0. Both rules here have priority 1, so module 5 gets 5 from the later one and module 6
// sees only 1.
TEST(StyleSheet, ModuleRules) {
    StyleSheet sheet;
    std::string error;
    ASSERT_TRUE(sheet.parse("label { gap: 1; }", error, 0));
    ASSERT_TRUE(sheet.parse("label { gap: 5; }", error, 5));
    EXPECT_EQ(sheet.computed(keyOf("label", {}, 0, 5), nullptr).gap, 5);
    EXPECT_EQ(sheet.computed(keyOf("label", {}, 0, 6), nullptr).gap, 1);
    sheet.removeModule(0);
    EXPECT_EQ(sheet.rules().size(), 2u) << "module 0 keeps its rules";
    sheet.removeModule(5);
    ASSERT_EQ(sheet.rules().size(), 1u);
    // The same key gave 5 before, so a cached style that outlived the removal would show up here.
    EXPECT_EQ(sheet.computed(keyOf("label", {}, 0, 5), nullptr).gap, 1);
    ASSERT_TRUE(sheet.parse("label { gap: 6; }", error, 5));
    // Only one rule was left, so an order taken from the number of rules would be 1 again.
    EXPECT_GT(sheet.rules().back().order, 1) << "the order counter never goes back";
}

// Tokens are put in when a style is computed and not when the sheet is read, so an override
// changes rules that are already loaded.
TEST(StyleSheet, TokensAndOverrides) {
    StyleSheet sheet;
    std::string error;
    ASSERT_TRUE(sheet.parse("tokens { accent: #102030; pad: 4; nested: $pad; }", error, 0));
    ASSERT_TRUE(sheet.parse("label { color: $accent; padding: $pad $missing 2; frame: $nested; }",
                            error, 0));
    Style s = sheet.computed(keyOf("label"), nullptr);
    EXPECT_EQ(s.color, 0xFF302010u);
    EXPECT_EQ(s.paddingTop, 4);
    // The value becomes 4 and 2 once the unknown token is gone, and is read as the form with two
    // values: 4 above and below, 2 at the sides.
    EXPECT_EQ(s.paddingRight, 2) << "an unknown token vanishes from the value";
    EXPECT_EQ(s.framePicture, "$pad") << "substitution is one level deep";
    // A token name may contain a hyphen, so $-b is one unknown name and vanishes whole. A lone $
    // vanishes as well.
    EXPECT_EQ(sheet.substituteTokens("a$-b"), "a");
    EXPECT_EQ(sheet.substituteTokens("x$"), "x");
    sheet.setTokenOverrides({{"accent", "#aabbcc"}});
    // Cached styles still hold the old token values, so setting overrides has to empty the cache.
    EXPECT_EQ(sheet.cacheSize(), 0u);
    EXPECT_EQ(sheet.computed(keyOf("label"), nullptr).color, 0xFFCCBBAAu);
    Color c = 0;
    // A token that exists but holds no colour fails in the same way as one that does not exist.
    EXPECT_FALSE(sheet.tokenColor("pad", c));
    EXPECT_FALSE(sheet.tokenColor("none", c));
}

// Declarations of a sequence keep their order, and tokens in them are replaced as well: $d becomes
// 300.
TEST(StyleSheet, Sequences) {
    StyleSheet sheet;
    std::string error;
    ASSERT_TRUE(
        sheet.parse("tokens { d: 300; }\nsequence pop { from: opacity 0; step: ms $d ease back; "
                    "step: x 4; }",
                    error, 0));
    // The pointer is read only before the next parse, which replaces the sequence. After that it
    // is looked up again.
    const auto* seq = sheet.sequence("pop");
    ASSERT_NE(seq, nullptr);
    ASSERT_EQ(seq->size(), 3u);
    EXPECT_EQ((*seq)[1], (StyleSheet::Declaration{"step", "ms 300 ease back"}));
    EXPECT_EQ(sheet.sequence("other"), nullptr);
    ASSERT_TRUE(sheet.parse("sequence pop { step: y 1; }", error, 3));
    EXPECT_EQ(sheet.sequence("pop")->size(), 1u)
        << "a later sequence replaces one of the same name";
    sheet.removeModule(3);
    // Unlike rules, a sequence stays when the module that loaded it is removed.
    EXPECT_NE(sheet.sequence("pop"), nullptr);
}

// Goes through the accepted forms of each property and what a wrong form does. Depending on the
// property a bad value is ignored, held to a limit or read as 0, and none of these makes the sheet
// fail.
TEST(StyleSheet, PropertyForms) {
    Style s = styled("padding: 4 8;");
    EXPECT_EQ((std::array{s.paddingTop, s.paddingRight, s.paddingBottom, s.paddingLeft}),
              (std::array{4.f, 8.f, 4.f, 8.f}));
    // With three values the left side copies the right one, so both are 2.
    s = styled("padding: 1 2 3;");
    EXPECT_EQ((std::array{s.paddingTop, s.paddingRight, s.paddingBottom, s.paddingLeft}),
              (std::array{1.f, 2.f, 3.f, 2.f}));
    s = styled("padding: 1px 2 3 4;");
    EXPECT_EQ((std::array{s.paddingTop, s.paddingRight, s.paddingBottom, s.paddingLeft}),
              (std::array{1.f, 2.f, 3.f, 4.f}));
    // The last entry has no duration and is dropped, which leaves two. Seconds are turned into
    // milliseconds, a bare number already is milliseconds, and a missing easing means Out.
    s = styled("transition: color 0.3s in, opacity 150, border;");
    ASSERT_EQ(s.transitions.size(), 2u);
    EXPECT_EQ(s.transitions[0].property, "color");
    EXPECT_FLOAT_EQ(s.transitions[0].durationMs, 300);
    EXPECT_EQ(s.transitions[0].easing, Easing::In);
    EXPECT_FLOAT_EQ(s.transitions[1].durationMs, 150);
    EXPECT_EQ(s.transitions[1].easing, Easing::Out);
    s = styled("transition: all 20ms back;");
    EXPECT_FLOAT_EQ(s.transitions[0].durationMs, 20);
    // The second argument multiplies the alpha: 0x80 times 0.5 is 0x40, and the other three bytes
    // are only reordered.
    s = styled("background: glass(#10203080, 0.5);");
    EXPECT_EQ(s.background, 0x40302010u);
    EXPECT_TRUE(s.glass);
    // Without the comma glass is not recognised and the background stays 0.
    s = styled("background: glass(#10203080 0.5); color: #123;");
    EXPECT_EQ(s.background, 0u);
    EXPECT_EQ(s.color, 0xFFFFFFFFu) << "a colour word that does not parse leaves it";
    // A plain background, glass and a gradient exclude each other, and the declaration that comes
    // last wins.
    s = styled("gradient: #000000 #ffffff; background: #01020304;");
    EXPECT_FALSE(s.gradient);
    EXPECT_EQ(s.background, 0x04030201u);
    s = styled("background: glass(#ffffff, 1); gradient: #000000 #ffffff;");
    EXPECT_TRUE(s.gradient);
    EXPECT_FALSE(s.glass);
    // Both colours have to parse before a gradient is turned on.
    s = styled("gradient: #000000 nope;");
    EXPECT_FALSE(s.gradient);
    // A negative blur is held to 0. For a glow, none sets the size to 0 but the colour after it is
    // still read.
    s = styled("shadow: 1 2 -3 #000000; glow: 4 #ff0000; inner-glow: none #00ff00;");
    EXPECT_EQ((std::array{s.shadowX, s.shadowY, s.shadowBlur}), (std::array{1.f, 2.f, 0.f}));
    EXPECT_EQ(s.shadowColor, 0xFF000000u);
    EXPECT_EQ(s.glowSize, 4);
    EXPECT_EQ(s.innerGlowSize, 0);
    EXPECT_EQ(s.innerGlowColor, 0xFF00FF00u);
    // Without a colour the whole declaration is ignored, including the numbers that were valid.
    s = styled("shadow: 1 2 3; glow: 5;");
    EXPECT_EQ(s.shadowX, 0);
    EXPECT_EQ(s.glowSize, 0);
    // Setting none only takes the width away, and the red from the declaration before it stays.
    s = styled("border: 2 #ff0000; border: none;");
    EXPECT_EQ(s.borderWidth, 0);
    EXPECT_EQ(s.borderColor, 0xFF0000FFu);
    s = styled("border: 3;");
    EXPECT_EQ(s.borderWidth, 0) << "one word other than none changes nothing";
    // Quotes keep a name with spaces together, and the size is cut to a whole number, not rounded.
    s = styled("font: \"Serif Bold\" 13.9; title-font: mono 20;");
    EXPECT_EQ(s.fontName, "Serif Bold");
    EXPECT_EQ(s.fontSize, 13);
    EXPECT_EQ(s.titleFontName, "mono");
    // A font needs a name and a size, so a single word leaves the default.
    s = styled("font: solo;");
    EXPECT_EQ(s.fontName, "ui");
    // Opacity is held to at most 1 and radius to at least 0. For max-width, none is stored as -1,
    // which keeps it apart from a real width of 0.
    s = styled("opacity: 3; radius: -4; max-width: none; width: abc; min-width: 5;");
    EXPECT_EQ(s.opacity, 1);
    EXPECT_EQ(s.radius, 0);
    EXPECT_EQ(s.maxWidth, -1);
    EXPECT_EQ(s.width, 0) << "a word that is not a number reads as 0";
    // Values that are not finite read as 0, so they cannot spread through the layout.
    s = styled("width: nan; height: 1e999; gap: inf;");
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(s.gap, 0);
    // middle is not a word that align knows, so the result is Stretch.
    s = styled(
        "align: middle; justify: end; text-align: left; text-outline: yes; check-style: switch;");
    EXPECT_EQ(s.align, Placement::Stretch);
    EXPECT_EQ(s.justify, Placement::End);
    EXPECT_EQ(s.textAlign, TextAlign::Left);
    EXPECT_TRUE(s.textOutline);
    EXPECT_TRUE(s.switchStyle);
    // The unknown property at the end is skipped, and the properties before it still apply.
    s = styled("frame: edge #ff000080; mark-color: #010101; unknown-thing: 4;");
    EXPECT_EQ(s.framePicture, "edge");
    EXPECT_EQ(s.frameTint, 0x800000FFu);
    EXPECT_EQ(s.markColor, 0xFF010101u);
}

// Builds about a megabyte of rules, each with its own class so that none repeats. A rule takes
// under 60 characters, which gives well over the 10000 rules asked for.
TEST(StyleSheet, LargeSheetParses) {
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += "label.c" + std::to_string(i) + ":hover { color: #102030; padding: 1 2 3 4; }\n";
    StyleSheet sheet;
    std::string error;
    EXPECT_TRUE(sheet.parse(text, error, 0)) << error;
    EXPECT_GT(sheet.rules().size(), 10000u);
}

} // namespace
