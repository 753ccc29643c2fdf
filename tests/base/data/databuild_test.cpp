// The data builder: its sources read back through the client's readers, and
// its source errors name the file and the line.
#include "base/data/systems.hpp"
#include "base/data/table.hpp"
#include "tests/base/data/plain_text.hpp"
#include "tools/databuild/lib/databuild.hpp"

#include <gtest/gtest.h>

using kw::Bytes;
using kw::Plain;
using kw::test::plainOf;
using kw::test::samePlain;
using kw::test::showPlain;

namespace {

// Source texts go through buildSystems and buildTable, and the bytes they give are parsed by
// Systems and Table, so builder and reader are checked against one another. The first two tests
// follow good sources all the way to decoded values; the last two run lists of bad sources and
// compare the whole error string. The outputs are plain locals passed by reference: the bytes, the
// error text and the parsed object are reused from step to step, and a later parse replaces what
// an earlier one loaded.
TEST(DataBuild, DefinitionSourceReadsBackInTheClient) {
    const char* source = R"(# the systems of a small game
alias Gold u32
enum Slot u8 { head body "left hand" }
record Item {
    id u16
    count u16 optional
    flags u8
    charges u8 if flags.2
    slot Slot
}
message 0x8100 Loot server {
    items Item list
    gold Gold
    rare bool
}
message 33025 Pick client {
    at "Item"
}
)";
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(kw::databuild::buildSystems("loot.txt", source, bytes, error)) << error;
    kw::data::Systems s;
    ASSERT_TRUE(s.parse(bytes, error)) << error;
    // Types keep their order of declaration: Gold is 0, Slot is 1 and Item is 2, which the indices
    // below rely on.
    ASSERT_EQ(s.types().size(), 3u);
    EXPECT_EQ(s.types()[1].names, (std::vector<std::string>{"head", "body", "left hand"}));
    const kw::data::Systems::Field& charges = s.types()[2].fields[3];
    // The condition is held as the index of the tested field. In Item the fields run id, count,
    // flags, charges, so "flags.2" becomes field 2, bit 2.
    EXPECT_EQ(charges.condField, 2);
    EXPECT_EQ(charges.condBit, 2u);
    EXPECT_TRUE(s.types()[2].fields[1].optional);
    ASSERT_EQ(s.messages().size(), 2u);
    // The second message is numbered in decimal in the source: 33025 is 0x8101.
    EXPECT_EQ(s.messages()[1].number, 0x8101u);
    // The second argument is the sending side, 0 for the client and 1 for the server. Loot is
    // declared for the server, so only 1 is accepted.
    EXPECT_TRUE(s.accepts(0x8100, 1) && !s.accepts(0x8100, 0));

    // flags = 4 has bit 2 set (1 << 2), so charges must be present, while the optional count is
    // left out. Fields are written in the order of the definition because samePlain compares them
    // by position.
    Plain loot =
        plainOf(R"({ items = { { id = 7, flags = 4, charges = 3, slot = "left hand" } }, gold = 10,
                            rare = true })");
    Bytes wire;
    ASSERT_FALSE(s.encode("Loot", 0, loot, wire, error));
    EXPECT_EQ(error, "Loot is sent by the server");
    ASSERT_TRUE(s.encode("Loot", 1, loot, wire, error)) << error;
    kw::Reader in(wire);
    // The message number leads the wire bytes. It has to be read off first, since decode takes the
    // number as an argument and expects the reader to stand at the fields.
    ASSERT_EQ(in.readLeb128(), 0x8100u);
    Plain back;
    ASSERT_TRUE(s.decode(0x8100, 1, in, back));
    EXPECT_TRUE(samePlain(back, loot)) << showPlain(back);
}

TEST(DataBuild, TableSourcesReadBackInBothForms) {
    // The source mixes the separators a table allows: commas, a semicolon, and a bare line break
    // after the tags. In this raw string the \t reaches the builder as two characters, so it is
    // the builder that turns it into a tab.
    const char* numbered = R"(form numbered
record = { name = "Nothing" }
record sword "long blade" = {
    name = "Sword", attack = 12, weight = 3.5,
    tags = { "sharp"; "metal" }
    "extra\tline", -0x10, true, nil, { deep = { } }
}
record = -0.0
)";
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(kw::databuild::buildTable("items.txt", numbered, bytes, error)) << error;
    kw::data::Table t;
    ASSERT_TRUE(t.parse(bytes, error)) << error;
    ASSERT_EQ(t.count(), 3u);
    Plain p;
    // The second record carries two names, and either one finds it.
    ASSERT_TRUE(t.find("long blade", p));
    Plain want = Plain::makeTable();
    want.set("name", Plain(std::string("Sword")));
    want.set("attack", Plain::fromNumber(12));
    want.set("weight", Plain::fromNumber(3.5));
    Plain tags = Plain::makeTable();
    tags.items = {Plain(std::string("sharp")), Plain(std::string("metal"))};
    want.set("tags", tags);
    // Entries without a name become items in source order. The nil keeps its place between true
    // and the last table, and -0x10 reads as -16.
    want.items = {Plain(std::string("extra\tline")), Plain::fromNumber(-16), Plain::fromBool(true),
                  Plain(), Plain::makeTable()};
    want.items.back().set("deep", Plain::makeTable());
    EXPECT_TRUE(samePlain(p, want)) << showPlain(p);
    ASSERT_TRUE(t.at(3, p));
    // -0.0 == 0 holds, so only signbit shows that the sign survived the round trip.
    EXPECT_TRUE(p.number == 0 && std::signbit(p.number));
    // The names come back sorted, not in source order, where sword stands first.
    EXPECT_EQ(t.names(), (std::vector<std::string_view>{"long blade", "sword"}));

    // In the named form a record is reached by its one name; a name with a space in it has to be
    // quoted.
    ASSERT_TRUE(kw::databuild::buildTable(
        "lang.txt", "form named\nrecord hello = \"ola\"\nrecord \"bye now\" = \"tchau\"", bytes,
        error))
        << error;
    ASSERT_TRUE(t.parse(bytes, error)) << error;
    EXPECT_FALSE(t.numbered());
    ASSERT_TRUE(t.find("bye now", p));
    EXPECT_EQ(p.text, "tchau");

    // Translations are found under the text's 8-byte digest in hex, as
    // hashlib.blake2b(b"Sair", digest_size=8).hexdigest() gives it.
    ASSERT_TRUE(kw::databuild::buildTable("text_en.txt", "form texts\nrecord \"Sair\" = \"Quit\"",
                                          bytes, error))
        << error;
    ASSERT_TRUE(t.parse(bytes, error)) << error;
    EXPECT_FALSE(t.numbered());
    EXPECT_EQ(t.names(), (std::vector<std::string_view>{"900c7f05ca8b9b2b"}));
}

// One bad source and the complete text expected for it, file and line included.
struct SourceError {
    const char* source;
    const char* error;
};

TEST(DataBuild, DefinitionSourceErrorsNameFileAndLine) {
    const SourceError cases[] = {
        {"alias A u8\n\nthing", "s.txt:3: expected alias, enum, record or message, found 'thing'"},
        {"alias A varint", "s.txt:1: 'A' must be over u8, u16, u32, u64, i8, i16, i32 or i64"},
        {"alias A u8\nenum A u8 { x }", "s.txt:2: the type 'A' is declared twice"},
        {"alias u8 u8", "s.txt:1: 'u8' is a field kind, not a type name"},
        {"enum E u8 { }", "s.txt:1: the enum 'E' has too many or no values for u8"},
        {"record R {\n a u8\n b Later\n}\nrecord Later { }",
         "s.txt:3: 'Later' is neither a kind nor a type declared before"},
        {"record R {\n a u8\n a u16\n}", "s.txt:3: field 'a' of 'R' is declared twice"},
        {"record R {\n a u8 lots\n}", "s.txt:2: expected list, optional or if, found 'lots'"},
        {"record R {\n a u8 if b.1\n}",
         "s.txt:2: field 'a' of 'R' depends on 'b', no earlier field"},
        {"record R {\n s str\n a u8 if s.1\n}", "s.txt:3: field 'a' of 'R' depends on 's', which "
                                                "is not a single required unconditional integer"},
        {"record R {\n c u8\n a u8 if c.8\n}",
         "s.txt:3: field 'a' of 'R' tests a bit beyond the width of 'c'"},
        {"record R {\n c u8\n a u8 optional if c.1\n}",
         "s.txt:3: field 'a' is both optional and conditional"},
        {"record R {\n c u8\n a u8 if c.x\n}", "s.txt:3: expected a bit number, found 'x'"},
        {"message 0x7fff M client { }",
         "s.txt:1: a message number is 0x8000 to 0xFFFFFFFF, found '0x7fff'"},
        {"message 0x8000 M sideways { }",
         "s.txt:1: a message is sent by client, server or either, not 'sideways'"},
        {"message 0x8000 M client { }\n\nmessage 0x8000 N client { }",
         "s.txt:3: the message 'N' or its number is declared twice"},
        {"message 0x8000 M client {\n a u8\n",
         "s.txt:3: expected a field name or '}', found the end of the file"},
        {"record R {\n t str\n}\nrecord \"bad\n", "s.txt:4: a text is not closed on its line"},
        {"message 0x80g0 M client { }", "s.txt:1: '0x80g0' is not a number"},
    };
    for (const SourceError& c : cases) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(kw::databuild::buildSystems("s.txt", c.source, out, error)) << c.source;
        EXPECT_EQ(error, c.error) << c.source;
    }
}

TEST(DataBuild, TableSourceErrorsNameFileAndLine) {
    // With 65 tables opened around it, the 1 lies 65 levels below the record, one more than the
    // limit of 64.
    std::string deep = "form numbered\nrecord = ";
    for (int i = 0; i < 65; ++i) deep += "{ ";
    deep += "1";
    for (int i = 0; i < 65; ++i) deep += " }";
    // The last case holds a pointer into deep, so deep must stay alive and unchanged until the
    // loop is done.
    const SourceError cases[] = {
        {"record = 1", "t.txt:1: a table source begins with 'form numbered' or 'form named'"},
        {"form sorted", "t.txt:1: the form is numbered, named or texts, not 'sorted'"},
        {"form named\nrecord a b = 1", "t.txt:2: a record of a named table has exactly one name"},
        {"form named\nrecord = 1", "t.txt:2: a record of a named table has exactly one name"},
        {"form numbered\nrecord a = 1\n\nrecord b a = 2",
         "t.txt:4: the name 'a' is already used on line 2"},
        {"form numbered\nrecord = {\n  x = 1,\n  y = \n}", "t.txt:5: expected a value, found '}'"},
        {"form numbered\nrecord = { true = 1 }", "t.txt:2: 'true' is a value, not a field name"},
        {"form numbered\nrecord = bare", "t.txt:2: expected a value, found 'bare'"},
        {"form numbered\nrecord = \"a\\q\"", "t.txt:2: a text has a bad escape"},
        {"form numbered\nrecord = 1.2.3", "t.txt:2: '1.2.3' is not a number"},
        {"form numbered\nrecord = 1\nrow = 2", "t.txt:3: expected 'record', found 'row'"},
        {deep.c_str(), "t.txt:2: values nest at most 64 levels below a record"},
    };
    for (const SourceError& c : cases) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(kw::databuild::buildTable("t.txt", c.source, out, error)) << c.source;
        EXPECT_EQ(error, c.error) << c.source;
    }
}

} // namespace
