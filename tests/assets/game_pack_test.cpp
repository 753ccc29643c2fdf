// "pack:" names over the process-wide game pack and plain paths, and module
// lists. The game pack is opened once, after the checks of the closed pack.
#include "assets/game_pack.hpp"
#include "tests/assets/asset_fixture.hpp"

#include <filesystem>
#include <fstream>

namespace {

using kr::assets::exists;
using kr::assets::readFile;

std::string writeText(const std::string& name, const std::string& text) {
    const std::string path = krtest::outputPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

kw::Bytes bytes(std::string_view s) { return kw::Bytes(s.begin(), s.end()); }

TEST(GamePack, NamesEntriesOfTheGamePackOrFiles) {
    const std::string plain = writeText("plain.txt", "one\r\ntwo\n");
    EXPECT_FALSE(exists("pack:ui/screens/bag.krui")); // closed: no entries
    std::string text;
    EXPECT_FALSE(readFile("pack:ui/screens/bag.krui", text));
    ASSERT_TRUE(readFile(plain, text));
    EXPECT_EQ(text, "one\r\ntwo\n"); // bytes as they are

    const std::string pack = krtest::outputPath("game.pack");
    ASSERT_TRUE(krtest::writePack(
        pack, {{"ui/screens/bag.krui", bytes("<screen/>")},
               {"modulos.txt", bytes("base\n# a comment\n\nchat  \n  map\n")},
               {"primeira.txt", bytes("\xEF\xBB\xBFintro\r\n \r\nlogin \r\r\nlast")},
               {"empty.txt", {}}}));
    ASSERT_TRUE(kr::assets::openGameFile(pack));

    struct Row {
        const char* name;
        bool isPack;
        const char* entry;
    };
    for (const Row& r : {Row{"pack:ui\\screens\\bag.krui", true, "ui/screens/bag.krui"},
                         Row{"pack:", true, ""}, Row{"Pack:ui/x", false, "untouched"},
                         Row{"pack ui/x", false, "untouched"}, Row{"pac", false, "untouched"}}) {
        std::string entry = "untouched";
        EXPECT_EQ(kr::assets::packEntryName(r.name, entry), r.isPack) << r.name;
        EXPECT_EQ(entry, r.entry) << r.name;
    }
    EXPECT_TRUE(exists("pack:ui\\screens\\bag.krui"));
    text = "kept";
    EXPECT_FALSE(exists("pack:"));
    EXPECT_FALSE(readFile("pack:", text));
    EXPECT_EQ(text, "kept");
    ASSERT_TRUE(readFile("pack:ui/screens/bag.krui", text));
    EXPECT_EQ(text, "<screen/>");
    ASSERT_TRUE(readFile("pack:empty.txt", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(exists("pack:ui/screens/none.krui"));
    EXPECT_TRUE(exists(plain));
    EXPECT_FALSE(exists(krtest::outputPath("")));         // a folder is not a file
    EXPECT_FALSE(readFile(krtest::outputPath(""), text)); // nor read as one
    EXPECT_FALSE(exists(krtest::outputPath("none.txt")));
}

TEST(GamePack, ModuleLists) {
    using V = std::vector<std::string>;
    EXPECT_EQ(kr::assets::moduleList("modulos.txt"), (V{"pack:base", "pack:chat", "pack:  map"}));
    // A byte-order mark is dropped and a last line without a line feed counts.
    EXPECT_EQ(kr::assets::moduleList("primeira.txt"), (V{"pack:intro", "pack:login", "pack:last"}));
    EXPECT_EQ(kr::assets::moduleList("none.txt"), V{});
    EXPECT_EQ(kr::assets::moduleList("empty.txt"), V{});
}

} // namespace
