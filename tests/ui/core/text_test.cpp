// Layout and text blocks with a font: labels wrap only when asked, inside a
// tooltip at 320 pixels less the padding; the block is kept until its inputs
// change; colour marks, plain texts, window titles, stand-alone wrapping,
// icons, and the sizes of checks, radios, combos and window titles; labels
// in DejaVu Sans from the font builder.
#include "tests/text/text_fixture.hpp"
#include "tests/ui/core/ui_fixture.hpp"

using namespace kr::ui;
using uitest::build;
using uitest::loadSheet;
using uitest::Node;

namespace {

// Monospace glyphs 6 pixels wide, lines 12 pixels high.
struct TextLayoutTest : krtest::FontTest {
    kr::text::Font font;
    View view;
    // Sizes passed to the font lookup, in order, so that a test can see which pixel size the
    // layout asked for.
    std::vector<int> asked;
    void SetUp() override {
        FontTest::SetUp();
        load(font, krtest::monospace(6));
        // The same font answers for every size, so glyphs stay 6 pixels wide whatever the font
        // size. Names other than "ui" give no font.
        view.assets.font = [this](const std::string& name, int size) -> const kr::text::Font* {
            asked.push_back(size);
            return name == "ui" ? &font : nullptr;
        };
    }
    Element& add(const Node& n) { return view.addRoot(build(n)); }
};

TEST_F(TextLayoutTest, LabelsWrapOnlyWhenAsked) {
    loadSheet(view, "label { max-width: 60; } .tip { padding: 10; }");
    // The second word is 70 x 6 = 420 pixels wide, more than the 300 available, so it has to be
    // broken inside the word to keep each line within the limit.
    std::string text(20, 'a');
    text += " " + std::string(70, 'b');
    Element& root = add({"column",
                         {},
                         {{"label", {{"text", "hello world again"}}},
                          {"label", {{"text", "hello world again"}, {"wrap", ""}}}}});
    Element& tip =
        add({"tooltip", {}, {{"button", {{"text", text}, {"wrap", ""}}, {}, "", {"tip"}}}});
    view.layout(800, 600);
    Element& plain = *root.children[0];
    Element& wrapped = *root.children[1];
    EXPECT_EQ(plain.textBlock.block().lines.size(), 1u);
    EXPECT_EQ(plain.measuredWidth, 60) << "the max width cuts the box, not the text";
    // 60 pixels hold 10 glyphs and "hello world" needs 11, so each word takes its own line: 3 x 12
    // = 36 pixels high.
    ASSERT_EQ(wrapped.textBlock.block().lines.size(), 3u);
    EXPECT_EQ(wrapped.measuredHeight, 36);
    Element& inTip = *tip.children[0];
    EXPECT_EQ(inTip.textBlockWidth, 320 - 20) << "a tooltip's label wraps at 320 less its padding";
    for (const TextLine& l : inTip.textBlock.block().lines) EXPECT_LE(l.width, 300);
}

TEST_F(TextLayoutTest, BlockKeptUntilItsInputsChange) {
    Element& label =
        add({"label", {{"text", "one two three four"}, {"wrap", ""}, {"width", "40"}}});
    view.layout(800, 600);
    std::size_t lines = label.textBlock.block().lines.size();
    ASSERT_GT(lines, 1u);
    // These options must equal the ones the layout used, or update would rebuild the block. It
    // returns false when text and options are unchanged.
    WrapOptions same{label.textBlockWidth, 1, 0, 0};
    ColorLookup none;
    EXPECT_FALSE(label.textBlock.update(font, "one two three four", same, none));
    // Text and width stay the same here, so the line limit alone has to invalidate the kept block.
    label.attributes.set("lines", "1");
    view.layout(800, 600);
    EXPECT_EQ(label.textBlock.block().lines.size(), 1u) << "changing only lines rebuilds";
}

TEST_F(TextLayoutTest, ColourMarksAndPlainText) {
    loadSheet(view, "tokens { gold: #ffd700; }");
    Element& root = add({"column",
                         {},
                         {{"label", {{"text", "[#ff0000]red[/] [$gold]g"}}},
                          {"label", {{"text", "[#ff0000]red"}, {"plain", ""}}},
                          {"window", {{"title", "T"}, {"text", "ignored"}}}}});
    view.layout(800, 600);
    const TextBlock& marked = root.children[0]->textBlock.block();
    // The marks are removed from the text and become runs. The unmarked space between the two
    // words adds no run of its own.
    EXPECT_EQ(marked.text, "red g");
    ASSERT_EQ(marked.runs.size(), 2u);
    EXPECT_EQ(marked.runs[0].color, 0xFF0000FFu);
    EXPECT_EQ(marked.runs[1].color, 0xFF00D7FFu);
    // With the plain attribute the mark is kept as ordinary text.
    EXPECT_EQ(root.children[1]->textBlock.block().text, "[#ff0000]red");
    EXPECT_EQ(view.displayText(*root.children[2]), "T");
}

TEST_F(TextLayoutTest, WrapTextForScripts) {
    // The last two arguments are the width and the indent of the first line. Nine glyphs take 54
    // of the 60 pixels, so two words fit on a line and the third moves down.
    auto lines = view.wrapText("aaaa bbbb cccc", "ui", 14, 60, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"aaaa bbbb", "cccc"}));
    // The indent leaves 30 pixels on the first line, enough for one word of 24. The second line
    // has the full 60 again and takes two words.
    lines = view.wrapText("aaaa bbbb cccc", "ui", 14, 60, 30);
    EXPECT_EQ(lines, (std::vector<std::string>{"aaaa", "bbbb cccc"}));
    lines = view.wrapText("aaaa bbbb", "ui", 14, 30, 40);
    EXPECT_EQ(lines, (std::vector<std::string>{"", "aaaa", "bbbb"}))
        << "indent wider than the width";
    // The first line has 60 - 20 = 40 pixels and the first word needs 48, so that line stays empty
    // and the word starts on the next, where it fits whole.
    lines = view.wrapText("aaaaaaaa bb", "ui", 14, 60, 20);
    EXPECT_EQ(lines.front(), "") << "a first word wider than the first line";
    lines = view.wrapText("aa", "ui", 14, 60, 20);
    EXPECT_EQ(lines, (std::vector<std::string>{"aa"}));
    // Without a font nothing can be measured, so the text comes back as a single line, whatever
    // the width.
    lines = view.wrapText("any text at all", "nofont", 14, 10, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"any text at all"}));
}

TEST_F(TextLayoutTest, FontSizesFollowScaleAndTextScale) {
    loadSheet(view, "label { font: ui 13; }");
    add({"label", {{"text", "x"}}});
    view.setScale(1.5f);
    view.setTextScale(1.2f);
    // Drops sizes asked for before the scales were set, so the last entry comes from this layout.
    asked.clear();
    view.layout(800, 600);
    ASSERT_FALSE(asked.empty());
    // The size is rounded after the first scale, before the text scale applies. Multiplying
    // everything at once would give 23.4 and so 23.
    EXPECT_EQ(asked.back(), 24) << "13 at scale 1.5 is 20, times 1.2 is 24";
}

TEST_F(TextLayoutTest, ControlSizes) {
    kr::assets::UiImage icon;
    icon.width = 10;
    icon.height = 20;
    view.assets.image = [&](const std::string&) { return &icon; };
    loadSheet(view, "#sw { check-style: switch; }");
    Element& root = add({"column",
                         {},
                         {{"check", {{"text", "ab"}}},
                          {"check", {}, {}, "sw"},
                          {"radio", {{"text", "ab"}}},
                          {"combo", {{"placeholder", "pick"}}, {{"option", {{"value", "longer"}}}}},
                          {"label", {{"text", "ab"}, {"icon", "i"}}},
                          {"input", {{"lines", "3"}}}}});
    Element& window = add({"window", {{"title", "Title"}}});
    view.layout(800, 600);
    auto& c = root.children;
    EXPECT_EQ(c[0]->measuredWidth, 10 + 12 + 6) << "box round(12 x 0.8), text and gap";
    // A switch has a fixed size of 36 by 20 here and no text to add.
    EXPECT_EQ(c[1]->measuredWidth, 36);
    EXPECT_EQ(c[1]->measuredHeight, 20);
    EXPECT_EQ(c[2]->measuredWidth, 10 + 12 + 6);
    // The combo is sized for its widest text, counting options as well as the placeholder:
    // "longer" is 36 pixels and "pick" only 24.
    EXPECT_EQ(c[3]->measuredWidth, 36 + 18);
    EXPECT_EQ(c[4]->measuredWidth, 10 + 8 + 12);
    // The icon is taller than the 12 pixel line, so it sets the height.
    EXPECT_EQ(c[4]->measuredHeight, 20);
    EXPECT_EQ(c[5]->measuredHeight, 36);
    EXPECT_EQ(view.titleHeight(window), 12 + 12);
    EXPECT_EQ(window.measuredWidth, 16 + 30 + 24);
    // A window without children is exactly as high as its title.
    EXPECT_EQ(window.measuredHeight, 24);
}

} // namespace

namespace {

// DejaVu Sans 13 from the font builder: a label measures its text's width
// plus its padding, and a wrapped label keeps every line inside its width.
struct DejaVuLayoutTest : krtest::FontTest {
    kr::text::Font font;
    View view;
    void SetUp() override {
        FontTest::SetUp();
        kr::fontbuild::FontImage image;
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so a missing font file is
        // reported here and not as wrong measurements.
        ASSERT_TRUE(kr::fontbuild::renderFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13,
                                              kr::fontbuild::defaultCodePoints(), image, error))
            << error;
        load(font, image);
        // Name and size are ignored, so every lookup gets the one font rendered at 13.
        view.assets.font = [this](const std::string&, int) { return &font; };
    }
};

TEST_F(DejaVuLayoutTest, LabelsMeasureTheirText) {
    loadSheet(view, "label { padding: 2 5; } #w { width: 120; }");
    const std::string text = "Ação, coração e Zażółć gęślą jaźń numa linha só";
    Element& root = view.addRoot(build({"column",
                                        {{"align", "start"}},
                                        {{"label", {{"text", "Olá, mundo"}}},
                                         {"label", {{"text", text}, {"wrap", ""}}, {}, "w"}}}));
    view.layout(800, 600);
    Element& plain = *root.children[0];
    // The padding "2 5" is 2 above and below and 5 at each side, which adds 4 to the height and 10
    // to the width.
    EXPECT_EQ(plain.measuredWidth, font.width("Olá, mundo") + 10);
    EXPECT_EQ(plain.measuredHeight, float(font.lineHeight) + 4);
    Element& wrapped = *root.children[1];
    const TextBlock& block = wrapped.textBlock.block();
    EXPECT_GT(block.lines.size(), 2u);
    // The width of 120 less 10 of side padding leaves 110 for the text.
    for (const TextLine& line : block.lines) EXPECT_LE(line.width, 110);
    EXPECT_EQ(wrapped.measuredHeight, float(block.lines.size() * std::size_t(font.lineHeight)) + 4);
}

} // namespace
