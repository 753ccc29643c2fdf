// The file source over a world file and a creature file written by the
// builder, and creature files with every kind of malformed line.
#include "tools/worldbuild/lib/world_writer.hpp"
#include "world/file_source.hpp"
#include "world_test_util.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace kr::world {
namespace {

std::vector<CreatureView> viewsAt(FileSource& s, int x, int y, int z) {
    std::vector<CreatureView> out;
    s.creaturesAt(x, y, z, out);
    return out;
}

// Parsing alone leaves the creatures flag off, and creaturesAt would then answer nothing, so the
// flag is raised here by hand.
std::unique_ptr<FileSource> withCreatures(const std::string& text) {
    auto s = std::make_unique<FileSource>();
    s->parseCreatures(text);
    s->creatures = true;
    return s;
}

// A T line holds the type's id, a word, eleven integers and the name. The integers begin with the
// look, four colours and the addons. A P line holds type, x, y, floor and facing.
TEST(CreatureFile, TheOldRat) {
    auto sp = withCreatures("T 1 x 128 0 0 0 0 0 220 0 0 0 0 Old Rat\nP 1 100 100 7 2\n");
    FileSource& s = *sp;
    auto v = viewsAt(s, 100, 100, 7);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].look, 128);
    EXPECT_EQ(v[0].facing, 2);
    EXPECT_EQ(v[0].name, "Old Rat");
    // The file gives no creature ids, so a creature from it has id 0. The checks below fix the
    // other values the file does not set: full health, no step under way, no square and no light.
    EXPECT_EQ(v[0].id, 0u);
    EXPECT_EQ(v[0].healthPercent, 100);
    EXPECT_EQ(v[0].stepProgress, 1.0f);
    EXPECT_EQ(v[0].offsetX, 0.0f);
    EXPECT_EQ(v[0].effects, nullptr);
    EXPECT_EQ(v[0].squareColor, -1);
    EXPECT_EQ(v[0].lightLevel, 0);
    EXPECT_EQ(v[0].lightColor, 215);
    EXPECT_EQ(v[0].person + v[0].npc + v[0].mine + v[0].owned + v[0].marks, 0u);
    EXPECT_TRUE(viewsAt(s, 100, 100, 6).empty());
    EXPECT_TRUE(viewsAt(s, 101, 100, 7).empty());
}

// Numbers are cut to the width of their field, not refused: look 65537 becomes 1, colours 256,
// 257, -1, 511 become the bytes 00, 01, FF, FF, which pack to 0xFFFF0100, and addons -2 becomes
// 0xFE. The name is required, but blanks alone are enough and give an empty one.
TEST(CreatureFile, TypeLines) {
    struct Case {
        const char* what;
        const char* typeLine;
        bool defines;
        const char* name;
        std::uint16_t look;
        std::uint32_t colors;
        std::uint8_t addons;
    } cases[] = {
        {"colours and addons", "T 2 npc 300 1 2 3 4 5 0 0 0 0 0 Ana Bela", true, "Ana Bela", 300,
         0x04030201, 5},
        {"accents and inner blanks kept", "T 2 w 1 0 0 0 0 0 0 0 0 0 0   João  o Velho", true,
         "João  o Velho", 1, 0, 0},
        {"a name of blanks only", "T 2 w 1 0 0 0 0 0 0 0 0 0 0    ", true, "", 1, 0, 0},
        {"no name at all", "T 2 w 1 0 0 0 0 0 0 0 0 0 0", false, "", 0, 0, 0},
        {"one integer missing", "T 2 w 1 0 0 0 0 0 0 0 0 0 Rat", false, "", 0, 0, 0},
        {"a number that is not one", "T 2 w 1x 0 0 0 0 0 0 0 0 0 0 Rat", false, "", 0, 0, 0},
        {"colours modulo 256, negative too", "T 2 w 65537 256 257 -1 511 -2 0 0 0 0 0 R", true, "R",
         1, 0xFFFF0100, 0xFE},
        {"signs", "T 2 w +7 +1 0 0 0 0 0 0 0 0 0 R", true, "R", 7, 1, 0},
        {"sign twice", "T 2 w +-7 0 0 0 0 0 0 0 0 0 0 R", false, "", 0, 0, 0},
        {"a number beyond 64 bits", "T 2 w 99999999999999999999 0 0 0 0 0 0 0 0 0 0 R", false, "",
         0, 0, 0},
        {"tabs between the fields", "T 2\tw\t9 0 0 0 0 0 0 0 0 0 0\tTab", true, "Tab", 9, 0, 0},
        {"carriage return before the line feed", "T 2 w 9 0 0 0 0 0 0 0 0 0 0 Rat\r", true, "Rat",
         9, 0, 0},
    };
    for (const Case& c : cases) {
        // The type is seen only through a creature placed with it. When the T line is refused, the
        // P line names an unknown type and is dropped as well, so the tile stays empty.
        auto sp = withCreatures(std::string(c.typeLine) + "\nP 2 10 10 7 1\n");
        FileSource& s = *sp;
        auto v = viewsAt(s, 10, 10, 7);
        ASSERT_EQ(v.size(), c.defines ? 1u : 0u) << c.what;
        // A refused type leaves no view to look at, and v[0] would be out of range.
        if (!c.defines) continue;
        EXPECT_EQ(v[0].name, c.name) << c.what;
        EXPECT_EQ(v[0].look, c.look) << c.what;
        EXPECT_EQ(v[0].outfit.colors, c.colors) << c.what;
        EXPECT_EQ(v[0].outfit.addons, c.addons) << c.what;
    }
}

TEST(CreatureFile, PlaceLines) {
    // This line is valid, so a creature that is missing below is due to the P line alone.
    const std::string type = "T 1 w 5 0 0 0 0 0 0 0 0 0 0 A\n";
    // A facing wraps modulo 4, so 6 is 2 and -1 is 3, but a position out of range refuses the
    // line. For such lines x, y and z mostly name the tile where a wrapped number would land: x
    // 65536 and 2^32 are looked for at 0, floor 16 at floor 0.
    struct Case {
        const char* what;
        const char* line;
        int x, y, z; // where to look
        int facing;  // -1: placed nowhere
    } cases[] = {
        {"facing 6 is 2", "P 1 3 4 7 6", 3, 4, 7, 2},
        {"facing -1 is 3", "P 1 3 4 7 -1", 3, 4, 7, 3},
        {"the corner of the world", "P 1 65535 65535 15 0", 65535, 65535, 15, 0},
        {"floor 16", "P 1 3 4 16 0", 3, 4, 0, -1},
        {"x 65536", "P 1 65536 4 7 0", 0, 4, 7, -1},
        {"x 2^32", "P 1 4294967296 4 7 0", 0, 4, 7, -1},
        {"y -1", "P 1 3 -1 7 0", 3, 0, 7, -1},
        {"an unknown type", "P 9 3 4 7 0", 3, 4, 7, -1},
        {"a missing facing", "P 1 3 4 7", 3, 4, 7, -1},
        {"a tab as second character", "P\t1 3 4 7 0", 3, 4, 7, -1},
        {"lower case", "p 1 3 4 7 0", 3, 4, 7, -1},
    };
    for (const Case& c : cases) {
        auto sp = withCreatures(type + c.line + "\n");
        FileSource& s = *sp;
        auto v = viewsAt(s, c.x, c.y, c.z);
        ASSERT_EQ(v.size(), c.facing >= 0 ? 1u : 0u) << c.what;
        if (c.facing >= 0) {
            EXPECT_EQ(v[0].facing, c.facing) << c.what;
        }
        // Counting the placements also catches a creature that was put on some tile other than the
        // one looked at.
        EXPECT_EQ(s.placements().size(), c.facing >= 0 ? 1u : 0u) << c.what;
    }
}

TEST(CreatureFile, OrderRedefinitionAndComments) {
    // Lines take effect in order. A P line needs its type to be defined already and keeps the type
    // as it stood then, so defining type 1 again changes later placements and leaves earlier ones
    // alone.
    auto sp = withCreatures("# a comment\n"
                            "\n"
                            "x\n"
                            "P 2 1 1 7 0\n" // type 2 is defined only later
                            "T 1 w 10 0 0 0 0 0 0 0 0 0 0 First\n"
                            "P 1 5 5 7 0\n"
                            "P 1 6 5 7 0\n"
                            "T 1 w 11 0 0 0 0 0 0 0 0 0 0 Second\n"
                            "T 2 w 12 0 0 0 0 0 0 0 0 0 0 Two\n"
                            "P 2 5 5 7 1\n"
                            "P 1 5 5 7 3\n"
                            "P 1 5 5 8 3");
    FileSource& s = *sp;
    // The later definition of type 2 does not bring back the placement that came before it.
    EXPECT_TRUE(viewsAt(s, 1, 1, 7).empty());
    auto v = viewsAt(s, 5, 5, 7);
    ASSERT_EQ(v.size(), 3u);
    // Creatures on one tile come in the order of their P lines: First, Two, Second. The first
    // keeps look 10 although type 1 has look 11 by the end.
    EXPECT_EQ(v[0].name, "First");
    EXPECT_EQ(v[0].look, 10);
    EXPECT_EQ(v[1].name, "Two");
    EXPECT_EQ(v[2].name, "Second");
    EXPECT_EQ(v[2].look, 11);
    EXPECT_EQ(v[2].facing, 3);
    EXPECT_EQ(viewsAt(s, 6, 5, 7).size(), 1u);
    EXPECT_EQ(viewsAt(s, 5, 5, 8).size(), 1u); // the last line has no line feed
    EXPECT_EQ(s.placementsAt(5, 5, 7).size(), 3u);
    // A negative coordinate gives an empty answer and does not wrap round to another tile.
    EXPECT_TRUE(s.placementsAt(-5, 5, 7).empty());
}

TEST(CreatureFile, FlagAndReading) {
    test::TempDir dir;
    std::string path =
        dir.write("c.txt", std::string("T 1 w 5 0 0 0 0 0 0 0 0 0 0 A\r\nP 1 3 4 7 0\r\n"));
    FileSource s;
    std::string error;
    ASSERT_TRUE(s.readCreatures(path, error));
    EXPECT_TRUE(viewsAt(s, 3, 4, 7).empty()); // no creature file named: nothing
    s.creatures = true;
    auto v = viewsAt(s, 3, 4, 7);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].name, "A");
    EXPECT_FALSE(s.readCreatures(dir.file("none.txt"), error));
    EXPECT_EQ(error, "cannot open the creature file " + dir.file("none.txt"));
    EXPECT_TRUE(viewsAt(s, 3, 4, 7).empty());           // emptied before the failed read
    EXPECT_FALSE(s.readCreatures(dir.file(""), error)); // a folder
    std::string empty = dir.write("empty.txt", std::string());
    // An empty file is a valid creature file that places nobody, unlike a path that cannot be
    // read.
    EXPECT_TRUE(s.readCreatures(empty, error));
}

TEST(FileSource, LoadsAndAnswersAsAStaticWorld) {
    test::TempDir dir;
    worldbuild::World w;
    // Tile 40,40 lies in chunk 1,1, since 40 / 32 is 1; the chunk requests below use those
    // numbers.
    w.put(40, 40, 7, 100);
    std::string map = dir.write("w.kwmp", w.worldFile());
    std::string creatures =
        dir.write("c.txt", std::string("T 1 w 5 0 0 0 0 0 0 0 0 0 0 A\nP 1 40 40 7 0\n"));
    FileSource s;
    std::string error;
    // An empty creature path means a world without creatures: the load succeeds and the flag stays
    // off. Loading again with a path turns it on for the same object.
    ASSERT_TRUE(s.load(map, "", error));
    EXPECT_FALSE(s.creatures);
    EXPECT_TRUE(viewsAt(s, 40, 40, 7).empty());
    ASSERT_TRUE(s.load(map, creatures, error));
    EXPECT_TRUE(s.creatures);
    EXPECT_EQ(viewsAt(s, 40, 40, 7).size(), 1u);
    Chunk c;
    // Both ways of asking for a chunk must give the same answer here.
    EXPECT_TRUE(s.chunk(1, 1, 7, c));
    EXPECT_TRUE(s.loadChunk(1, 1, 7, c));
    EXPECT_FALSE(s.chunk(0, 0, 7, c));
    EXPECT_FALSE(s.chunk(-1, 1, 7, c));
    // The world does not change once loaded, so both counters stay at 0.
    EXPECT_EQ(s.chunkRevision(), 0u);
    EXPECT_EQ(s.tileRevision(), 0u);
    EXPECT_EQ(s.selfHealthPercent(), 100);
    // With no light of its own the source returns 0 and leaves the caller's colour as it was.
    std::uint8_t color = 215;
    EXPECT_EQ(s.selfLight(color), 0);
    EXPECT_EQ(color, 215);
    // A failed load names the file at fault: the map here, and the creature file below, where the
    // map is good.
    EXPECT_FALSE(s.load(dir.file("none"), creatures, error));
    EXPECT_EQ(error, "cannot open the map " + dir.file("none"));
    EXPECT_FALSE(s.load(map, dir.file("none"), error));
    EXPECT_EQ(error, "cannot open the creature file " + dir.file("none"));
}

} // namespace
} // namespace kr::world
