// The data pack: which entries count, the tables read at open, and the
// texts of a pack that is not one, a damaged entry and a table of another
// version. Packs are made with the pack builder and the data builder.
#include "base/data/pack.hpp"
#include "base/data/systems.hpp"
#include "tests/base/data/plain_text.hpp"
#include "tools/databuild/lib/databuild.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using kw::Bytes;
using kw::Plain;
using kw::data::Pack;
using kw::test::plainOf;
using kw::test::samePlain;

namespace {

namespace fs = std::filesystem;

// Packs are written to a temporary folder and opened again through Pack, to check what it loads,
// what it passes over and how it fails. The fixture gives a test its own folder and a writer;
// table and raw add entries to that writer, and write then puts the pack on disk and returns its
// path for open. Tests that need more than one pack, or one built from a folder, use writers of
// their own. The pack key set in the last test lives outside the Pack and writer objects, so that
// test clears it again.
class DataPack : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name together keep the folders apart when several tests
        // run at once in separate processes.
        dir_ = fs::temp_directory_path() /
               ("kw-data-pack-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    // Runs after a failed ASSERT in the test body as well, so no folder is left behind.
    void TearDown() override { fs::remove_all(dir_); }

    // Adds an entry built from a table source.
    void table(std::string_view name, std::string_view source, std::uint8_t kind = 1) {
        Bytes bytes;
        std::string error;
        // An ASSERT in a helper leaves only the helper. The test itself goes on, without this
        // entry in the writer.
        ASSERT_TRUE(kw::databuild::buildTable("t.txt", source, bytes, error)) << error;
        ASSERT_TRUE(writer_.add(name, kind, bytes, {}, error)) << error;
    }
    // Adds the bytes as they are, for entries that are no tables or are malformed on purpose.
    void raw(std::string_view name, std::uint8_t kind, const Bytes& bytes) {
        std::string error;
        ASSERT_TRUE(writer_.add(name, kind, bytes, {}, error)) << error;
    }
    std::string write(const char* file = "data.pack") {
        std::string path = (dir_ / file).string(), error;
        // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(writer_.write(path, false, error)) << error;
        return path;
    }

    fs::path dir_;
    kw::packer::PackWriter writer_;
};

const char* items =
    "form numbered\nrecord sword = { attack = 12 }\nrecord shield = { defence = 8 }\n";

TEST_F(DataPack, OpensWithItsDefinitionAndTables) {
    Bytes systems;
    std::string error;
    ASSERT_TRUE(kw::databuild::buildSystems("s.txt", "message 0x8000 Hi client {\n at u16\n}\n",
                                            systems, error));
    // Kind 2 marks the definition and kind 1, the default of table(), marks a table; both the name
    // and the kind have to match for an entry to count.
    raw("systems", 2, systems);
    table("data/items", items);
    table("data/lang/pt", "form named\nrecord hello = \"ola\"\n");
    // With nothing after "data/" the table's name is the empty string, and it can be looked up
    // under it.
    table("data/", "form numbered\nrecord = 1\n");
    // A good table of the right kind, but outside "data/", so it is no table of the pack.
    table("systems2", items);
    std::string path = write();

    Pack pack;
    ASSERT_TRUE(pack.open(path, error, true)) << error;
    EXPECT_EQ(pack.systems, systems);
    // The digest member hides the function of the same name in the base class, so the function has
    // to be called with its class name.
    EXPECT_EQ(pack.digest, pack.PackReader::digest());
    EXPECT_NE(pack.digest, 0u);
    EXPECT_TRUE(pack.withTables());
    // Names lose their "data/" prefix and come sorted: the empty name is first although it was
    // added after the other two.
    EXPECT_EQ(pack.tableNames(), (std::vector<std::string_view>{"", "items", "lang/pt"}));
    const kw::data::Table* t = pack.table("items");
    ASSERT_NE(t, nullptr);
    Plain p;
    ASSERT_TRUE(t->find("shield", p));
    EXPECT_TRUE(samePlain(p, plainOf("{ defence = 8 }")));
    ASSERT_NE(pack.table(""), nullptr);
    EXPECT_EQ(pack.table("")->count(), 1u);
    EXPECT_EQ(pack.table("systems2"), nullptr);
    EXPECT_EQ(pack.table("nope"), nullptr);
    kw::data::Systems s;
    EXPECT_TRUE(s.parse(pack.systems, error)) << error;

    // Opened without tables, the pack still lists the three names, but table() gives null even for
    // one that is listed.
    Pack names;
    ASSERT_TRUE(names.open(path, error, false)) << error;
    EXPECT_EQ(names.tableNames().size(), 3u);
    EXPECT_EQ(names.table("items"), nullptr);
}

TEST_F(DataPack, EntriesOfOtherKindsArePassedOver) {
    // Right names with the wrong kinds: the definition's name with a table's kind, and below it a
    // table's name with the definition's kind. Neither counts, and neither makes the open fail.
    raw("systems", 1, {1, 2, 3});
    table("data/odd", items, 2);
    raw("other", 2, {4});
    std::string path = write();
    Pack pack;
    std::string error;
    ASSERT_TRUE(pack.open(path, error, true)) << error;
    EXPECT_TRUE(pack.systems.empty());
    EXPECT_TRUE(pack.tableNames().empty());
    EXPECT_NE(pack.digest, 0u);
}

TEST_F(DataPack, FailuresNameThePathAndTheFault) {
    Pack pack;
    std::string error;
    std::string missing = (dir_ / "missing.pack").string();
    EXPECT_FALSE(pack.open(missing, error, true));
    EXPECT_EQ(error, missing + ": not a pack");

    table("data/items", items);
    // The magic of a table followed by version 2, where the reader takes version 1.
    Bytes v2 = {'K', 'R', 'D', 'T', 2, 0, 0, 0};
    raw("data/old", 1, v2);
    std::string path = write();
    EXPECT_FALSE(pack.open(path, error, true));
    EXPECT_EQ(error, path + ": the table 'old': not a table of data");
    // One bad table fails the whole open. The good 'items' is not kept either, and the digest is
    // back to 0.
    EXPECT_EQ(pack.digest, 0u);
    EXPECT_TRUE(pack.tableNames().empty());
    EXPECT_EQ(pack.table("items"), nullptr);
    // Without tables the bad table is not read, and the pack opens.
    EXPECT_TRUE(pack.open(path, error, false)) << error;

    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string cut = (dir_ / "cut.pack").string();
    // Keeps the first 40 bytes, so the pack must be at least that long. The unnamed stream is
    // closed at the end of the statement, which puts the bytes on disk before the open.
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 40);
    EXPECT_FALSE(pack.open(cut, error, true));
    EXPECT_EQ(error, cut + ": not a pack");
    // The failed open asked for tables, yet the pack does not claim to have them.
    EXPECT_FALSE(pack.withTables());
}

TEST_F(DataPack, DamagedEntriesFailTheOpen) {
    Bytes systems;
    std::string error;
    ASSERT_TRUE(kw::databuild::buildSystems("s.txt", "alias A u8\n", systems, error));
    // Each round damages one of the two entries and leaves the other whole, so the error shows
    // which one was found bad.
    for (const char* damaged : {"systems", "data/items"}) {
        kw::packer::PackWriter w;
        ASSERT_TRUE(w.add("systems", 2, systems, {}, error));
        Bytes table;
        ASSERT_TRUE(kw::databuild::buildTable("t.txt", items, table, error));
        ASSERT_TRUE(w.add("data/items", 1, table, {}, error));
        std::string path = (dir_ / "damaged.pack").string();
        ASSERT_TRUE(w.write(path, false, error)) << error;

        std::uint64_t at;
        {
            kw::PackReader reader;
            ASSERT_TRUE(reader.open(path));
            // An entry lists its blocks as indices into the reader's blocks, and the block holds
            // the offset in the file. The reader is gone before the file is changed.
            at = reader.blocks[reader.find(damaged)->blocks[0]].offset;
        }
        // Opened for reading and writing together, since opening for output alone would empty the
        // file.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(at));
        // Overwrites a single byte in place. This damages the entry only if the byte there was not
        // 0x5a before.
        f.put('\x5a');
        f.close();

        Pack pack;
        EXPECT_FALSE(pack.open(path, error, true)) << damaged;
        // The definition is named as an entry, a table by its name without "data/".
        EXPECT_EQ(error, std::string(damaged) == "systems"
                             ? path + ": the entry 'systems' is damaged"
                             : path + ": the table 'items' is damaged");
        EXPECT_TRUE(pack.systems.empty());
        EXPECT_EQ(pack.digest, 0u);
    }
}

TEST_F(DataPack, BuiltFromAFolderOfSources) {
    fs::create_directories(dir_ / "src" / "data" / "lang");
    std::ofstream(dir_ / "src" / "systems.txt") << "enum Dir u8 { north east south west }\n"
                                                   "message 0x8001 Walk client {\n dir Dir\n}\n";
    std::ofstream(dir_ / "src" / "data" / "items.txt") << items;
    std::ofstream(dir_ / "src" / "data" / "lang" / "pt.txt")
        << "form named\nrecord hello = \"ola\"\n";
    // Only the .txt files become entries; this one must not show up among the table names.
    std::ofstream(dir_ / "src" / "data" / "notes.md") << "not a table";
    kw::packer::PackWriter w;
    std::string error;
    ASSERT_TRUE(kw::databuild::buildFolder((dir_ / "src").string(), w, {}, error)) << error;
    std::string path = (dir_ / "built.pack").string();
    ASSERT_TRUE(w.write(path, false, error)) << error;

    Pack pack;
    ASSERT_TRUE(pack.open(path, error, true)) << error;
    EXPECT_EQ(pack.tableNames(), (std::vector<std::string_view>{"items", "lang/pt"}));
    Plain p;
    ASSERT_TRUE(pack.table("lang/pt")->find("hello", p));
    EXPECT_EQ(p.text, "ola");
    kw::data::Systems s;
    ASSERT_TRUE(s.parse(pack.systems, error)) << error;
    Bytes wire;
    ASSERT_TRUE(s.encode("Walk", 0, plainOf("{ dir = \"south\" }"), wire, error)) << error;
    // 0x8001 as LEB128 is 81 80 02: the low seven bits are 1, the next seven are 0, and 2 is left.
    // The last 02 is south, the third name of the enum counted from 0.
    EXPECT_EQ(kw::hexEncode(wire), "81800202");

    // Sealed under a pack key, the pack reads only once the key is installed.
    kw::Key32 key;
    key.fill(7);
    kw::packer::PackWriter sealed;
    sealed.setKey(key);
    ASSERT_TRUE(kw::databuild::buildFolder((dir_ / "src").string(), sealed, {true, true}, error))
        << error;
    ASSERT_TRUE(sealed.write(path, false, error)) << error;
    // Cleared first, so that the open below surely runs without a key. Entries it cannot unseal
    // are then reported as damaged.
    kw::clearPackKey();
    EXPECT_FALSE(pack.open(path, error, true));
    EXPECT_EQ(error, path + ": the entry 'systems' is damaged");
    kw::setPackKey(key);
    // EXPECT lets the test go on to clear the key even when this open fails, so later tests do not
    // run under it. The tables were read during the open and stay available afterwards.
    EXPECT_TRUE(pack.open(path, error, true)) << error;
    kw::clearPackKey();
    EXPECT_EQ(pack.tableNames().size(), 2u);

    std::ofstream(dir_ / "src" / "data" / "items.txt") << "form numbered\nrecord = 1\nrecord = {\n";
    kw::packer::PackWriter again;
    EXPECT_FALSE(kw::databuild::buildFolder((dir_ / "src").string(), again, {}, error));
    EXPECT_EQ(error, (dir_ / "src" / "data" / "items.txt").generic_string() +
                         ":4: expected a value, found the end of the file");
}

} // namespace
