// The font set over packs made by the pack builder: exact sizes, the nearest
// size in index order, remembered answers, damaged and missing fonts logged
// once, and nothing before a pack is open.
#include "tests/text/pack_fixture.hpp"
#include "tests/text/text_fixture.hpp"
#include "text/fonts.hpp"

using namespace krtest;
using kr::text::Font;
using kr::text::Fonts;

namespace {

// Gives each test an empty font set whose log lines land in a vector. Members are destroyed in
// reverse order, so fonts goes before the scratch folder that holds its pack, and the device of
// the base class goes last.
class FontSet : public FontTest {
  protected:
    void SetUp() override {
        FontTest::SetUp();
        // The line is copied, since a string_view does not keep its text alive.
        fonts.setLog([this](std::string_view line) { log.emplace_back(line); });
    }
    std::string pack(const PackEntries& entries) { return writePack(scratch, packs, entries); }
    // A font whose stored size tells which entry was loaded. The advance of n pixels is n x 64 in
    // 16 signed bits, so n must stay below 512.
    static kw::Bytes sized(int n) {
        kr::fontbuild::FontImage f = fontImage({{'a', static_cast<std::int16_t>(n * 64)}});
        f.size = static_cast<std::uint16_t>(n);
        return kr::fontbuild::encodeFont(f);
    }
    // 0 stands for no font at all.
    int sizeOf(std::string_view name, int size) {
        const Font* f = fonts.find(name, size);
        return f ? f->size : 0;
    }
    kwtest::ScratchFolder scratch{"fonts"};
    int packs = 0;
    Fonts fonts;
    std::vector<std::string> log;
};

TEST_F(FontSet, FindsTheNearestSizeFirstInIndexOrder) {
    // Names that are not plain sizes hold fonts that would give them away: were "+13", "12x" or
    // "0" read as sizes, asking for 13, 12 or 1 would return 13, 12 or 11. "font/uix/13" checks
    // that the name is compared whole and not as a prefix.
    const std::string path = pack({{"font/ui/10", sized(10)},
                                   {"font/uix/13", sized(13)},
                                   {"font/ui/014", sized(14)},
                                   {"font/ui/+13", sized(13)},
                                   {"font/ui/14", sized(14)},
                                   {"font/ui/12x", sized(12)},
                                   {"font/ui/18", sized(18)},
                                   {"font/ui/0", sized(11)}});
    std::string error;
    ASSERT_TRUE(fonts.open(path, device, error)) << error;
    // Pairs of the size asked and the size found. 12 is as far from 10 as from 14, and 16 as far
    // from 14 as from 18; the entry that comes first in the pack wins. Sizes of zero or less are
    // not needed for a match either: -3 finds 10.
    const std::pair<int, int> cases[] = {{10, 10}, {12, 10}, {13, 14}, {16, 14}, {20, 18},
                                         {14, 14}, {1, 10},  {-3, 10}, {11, 10}, {100, 18}};
    for (auto [asked, got] : cases) EXPECT_EQ(sizeOf("ui", asked), got) << asked;
    const Font* twelve = fonts.find("ui", 12);
    // The same object, so a size answered by a neighbour does not load the font again.
    EXPECT_EQ(twelve, fonts.find("ui", 10));
    EXPECT_EQ(fonts.find("ui", 12), twelve);
    EXPECT_EQ(sizeOf("uix", 40), 13);
    EXPECT_TRUE(log.empty());
}

TEST_F(FontSet, RemembersFailuresAndLogsEachOnce) {
    kw::Bytes damaged = sized(12);
    // One byte short, the pack entry is still readable but the font reader refuses it.
    damaged.pop_back();
    const std::string path = pack({{"font/bad/12", damaged}, {"font/ok/12", sized(12)}});
    Fonts closed;
    EXPECT_EQ(closed.find("ok", 12), nullptr);
    std::string error;
    ASSERT_TRUE(fonts.open(path, device, error));
    // Three rounds but two lines in the log below: a failure is remembered like a found font.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fonts.find("bad", 12), nullptr);
        EXPECT_EQ(fonts.find("none", 12), nullptr);
    }
    // 14 falls back to the damaged 12, which is not read again.
    EXPECT_EQ(fonts.find("bad", 14), nullptr);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "assets: font/bad/12: the font's size does not match its counts");
    EXPECT_EQ(log[1], "assets: font/none/12: the pack has no font of that name");
    EXPECT_NE(fonts.find("ok", 12), nullptr);
    // A failed open also drops the earlier pack and its remembered fonts, so "ok" is gone
    // afterwards.
    EXPECT_FALSE(fonts.open(path + ".missing", device, error));
    EXPECT_EQ(fonts.find("ok", 12), nullptr);
}

} // namespace
