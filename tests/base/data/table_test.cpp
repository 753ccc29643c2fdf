// Data tables: the layout checks and their texts, lookups by number and by
// name in both forms, the names list, and the stored values of records.
#include "base/data/table.hpp"
#include "tests/base/data/plain_text.hpp"
#include "tools/databuild/lib/databuild.hpp"

#include <gtest/gtest.h>

using kw::Bytes;
using kw::Plain;
using kw::data::Table;
using kw::test::bytesOf;
using kw::test::plainOf;
using kw::test::samePlain;
using kw::test::showPlain;

namespace {

// A numbered table of one record with the given body and no names.
Bytes oneRecord(std::string_view bodyHex) {
    Bytes body = bytesOf(bodyHex);
    // The header is the magic KRDT, version 1, form 0 for numbered, and a count of one record.
    Bytes b = bytesOf("4b52445401 00 01");
    // All sizes stand before the names and the bodies, so the reader can place a record without
    // reading its value.
    kw::appendVarint(b, body.size());
    // The index of names has no entries. It must still be there, since a numbered table always has
    // its count.
    b.push_back(0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

kw::databuild::Record rec(std::vector<std::string> names, std::string_view value) {
    // The value is written in the builder's text syntax, so records in the tests read like a table
    // source.
    return {std::move(names), plainOf(value)};
}

struct LayoutCase {
    const char* what;
    const char* hex;
    const char* error; // "" when the table is accepted
};

TEST(Table, LayoutChecksAndTheirTexts) {
    // In a numbered table the count is followed by the sizes, the index of names and then the
    // bodies: "00 02 01 01 00 00 01" is two records of size 1, no names, and the bodies nil and
    // false. A named table has no index; a key stands before each size instead, as in "0161 01"
    // for the key "a" and size 1. The bodies must fill the rest exactly, neither a byte short nor
    // a byte over. Numbers in the index run from 1 to the count, so 0 and 2 are both refused for
    // one record.
    const LayoutCase cases[] = {
        {"two records, no index", "4b52445401 00 02 01 01 00 00 01", ""},
        {"named", "4b52445401 01 02 0161 01 0162 01 00 02", ""},
        {"three bytes", "4b5244", "not a table of data"},
        {"wrong magic", "4b52444101000000", "not a table of data"},
        {"magic alone", "4b524454", "not a table of data"},
        {"version 2", "4b52445402000000", "not a table of data"},
        {"form 2", "4b52445401020000", "not a table of data"},
        {"magic and version", "4b52445401", "the table is cut short or damaged"},
        {"size 0", "4b52445401 00 01 00 00", "a record of the table is damaged"},
        {"size 2^32", "4b52445401 00 01 8080808010 00", "a record of the table is damaged"},
        {"size cut short", "4b52445401 00 01 80", "a record of the table is damaged"},
        {"named head without size", "4b52445401 01 01 0161", "a record of the table is damaged"},
        {"a byte short", "4b52445401 00 02 01 02 00 00 02", "the table is cut short or damaged"},
        {"a byte over", "4b52445401 00 01 01 00 00 00", "the table is cut short or damaged"},
        {"index number 0", "4b52445401 00 01 01 01 0161 00 00",
         "the names of the table are damaged"},
        {"index number N+1", "4b52445401 00 01 01 01 0161 02 00",
         "the names of the table are damaged"},
        {"index name twice", "4b52445401 00 01 01 02 0161 01 0161 01 00",
         "the names of the table are damaged"},
        {"index entry cut short", "4b52445401 00 01 01 01 0161",
         "the names of the table are damaged"},
        {"named key twice", "4b52445401 01 02 0161 01 0161 01 00 00",
         "a key of the table is there twice"},
        {"record count past the bytes", "4b52445401 00 40 01", "the table is cut short or damaged"},
    };
    for (const LayoutCase& c : cases) {
        Table t;
        std::string error;
        bool ok = t.parse(bytesOf(c.hex), error);
        // As in the sources of errors, an empty text stands for acceptance.
        EXPECT_EQ(ok, c.error[0] == 0) << c.what << ": " << error;
        if (!ok) {
            EXPECT_EQ(error, c.error) << c.what;
            // After a failure the table is empty, whichever check refused it.
            EXPECT_EQ(t.count(), 0u) << c.what;
            EXPECT_TRUE(t.bytes().empty() && t.names().empty()) << c.what;
        }
    }
}

TEST(Table, NumberedRecordsByNumberAndThroughTheIndex) {
    Table t;
    std::string error;
    // Four records, of which the first and last have no name and the third has two.
    Bytes bytes =
        kw::databuild::writeTable(true, {rec({}, "1"), rec({"two"}, "\"b\""),
                                         rec({"three", "drei"}, "{ x = 3 }"), rec({}, "4")});
    ASSERT_TRUE(t.parse(bytes, error)) << error;
    EXPECT_TRUE(t.numbered());
    ASSERT_EQ(t.count(), 4u);
    Plain p;
    // Numbers start at 1, so 0 and one past the count both fail.
    EXPECT_FALSE(t.at(0, p));
    EXPECT_FALSE(t.at(5, p));
    ASSERT_TRUE(t.at(4, p));
    EXPECT_EQ(p.number, 4);
    ASSERT_TRUE(t.find("drei", p));
    EXPECT_TRUE(samePlain(p, plainOf("{ x = 3 }")));
    ASSERT_TRUE(t.find("three", p));
    EXPECT_TRUE(samePlain(p, plainOf("{ x = 3 }")));
    EXPECT_FALSE(t.find("four", p));
    // The index is sorted by name, so drei comes before three although it was given after it.
    EXPECT_EQ(t.names(), (std::vector<std::string_view>{"drei", "three", "two"}));

    ASSERT_TRUE(t.parse(kw::databuild::writeTable(true, {rec({}, "1"), rec({}, "2")}), error));
    EXPECT_TRUE(t.names().empty());
    // Without an index no name is found, not even the empty one; the records are still reached by
    // number.
    EXPECT_FALSE(t.find("", p));
    EXPECT_TRUE(t.at(1, p) && t.at(2, p));
}

TEST(Table, NamedRecordsKeepTheirOrder) {
    Table t;
    std::string error;
    // A name may be any bytes, here also one that is not valid UTF-8 and an empty one.
    ASSERT_TRUE(t.parse(kw::databuild::writeTable(false, {rec({"b"}, "1"), rec({"\xff"}, "2"),
                                                          rec({"a"}, "3"), rec({""}, "4")}),
                        error))
        << error;
    EXPECT_FALSE(t.numbered());
    // Unlike the index of a numbered table, the keys of a named one stay in the order they were
    // written.
    EXPECT_EQ(t.names(), (std::vector<std::string_view>{"b", "\xff", "a", ""}));
    Plain p;
    ASSERT_TRUE(t.find("\xff", p));
    EXPECT_EQ(p.number, 2);
    ASSERT_TRUE(t.find("", p));
    EXPECT_EQ(p.number, 4);
    // Records of a named table can be reached by position too, again counted from 1: "a" is the
    // third.
    ASSERT_TRUE(t.at(3, p));
    EXPECT_EQ(p.number, 3);
}

TEST(Table, IndexNamesSortByUnsignedBytes) {
    Table t;
    std::string error;
    ASSERT_TRUE(
        t.parse(kw::databuild::writeTable(true, {rec({"b", "\xff", "ab", "B", "a"}, "0")}), error));
    // Compared as signed chars, \xff would be -1 and come first; as unsigned it is 255 and comes
    // last. A name that begins another, like a before ab, sorts ahead of it.
    EXPECT_EQ(t.names(), (std::vector<std::string_view>{"B", "a", "ab", "b", "\xff"}));
}

struct ValueCase {
    const char* body;
    const char* value; // nullptr: the record does not read
};

TEST(Table, StoredValues) {
    // The first byte gives the kind: 00 nil, 01 false, 02 true, 03 an integer, 04 a double of
    // eight bytes, 05 a text and 06 a table. Integers are zigzag coded, so 3 is -2 and 4 is 2. A
    // table has its count of named fields, the fields, its count of items and the items; a
    // repeated field name is kept, as the two fields a show. The refused bodies have an unknown
    // kind, a byte left over after the value, or fewer bytes than they announce.
    const ValueCase cases[] = {
        {"00", "nil"},
        {"01", "false"},
        {"02", "true"},
        {"0303", "-2"},
        {"0304", "2"},
        {"03feffffffffffffffff01", "9223372036854775807"},
        {"03ffffffffffffffffff01", "-9223372036854775808"},
        {"04000000000000f83f", "1.5"},
        {"0503616263", "\"abc\""},
        {"0500", "\"\""},
        {"0603 01610303 01620302 01610303 01 0306", "{ a = -2, b = 1, a = -2, 3 }"},
        {"060000", "{}"},
        {"07", nullptr},
        {"0000", nullptr},
        {"03", nullptr},
        {"0480", nullptr},
        {"0505616263", nullptr},
        {"0601016107", nullptr},
        {"060001", nullptr},
        {"060001ff", nullptr},
    };
    for (const ValueCase& c : cases) {
        Table t;
        std::string error;
        // Parsing succeeds for the bad bodies as well, because it checks the layout and not the
        // values. They fail only when at() reads them.
        ASSERT_TRUE(t.parse(oneRecord(c.body), error)) << c.body << ": " << error;
        // Filled beforehand to show that at() leaves the caller's value as it was when it fails.
        Plain p = plainOf("\"untouched\"");
        EXPECT_EQ(t.at(1, p), c.value != nullptr) << c.body;
        Plain want = plainOf(c.value ? c.value : "\"untouched\"");
        EXPECT_TRUE(samePlain(p, want)) << c.body << ": " << showPlain(p);
    }
}

TEST(Table, TablesNestSixtyFourLevelsBelowTheRecord) {
    for (int levels : {64, 65}) {
        std::string body;
        // 06 00 01 is a table with no fields and one item, so each repeat wraps the rest one level
        // deeper. The nil at the end lies 64 or 65 levels below the record.
        for (int i = 0; i < levels; ++i) body += "060001";
        body += "00";
        Table t;
        std::string error;
        ASSERT_TRUE(t.parse(oneRecord(body), error));
        Plain p;
        EXPECT_EQ(t.at(1, p), levels == 64) << levels;
        kw::Bytes raw = bytesOf(body);
        kw::Reader in(raw);
        // Called directly with a starting depth of 0, readValue keeps the same limit as at().
        EXPECT_EQ(kw::data::readValue(in, p, 0), levels == 64);
        if (levels == 65) {
            // No half-read tables are left in the value when the limit is passed.
            EXPECT_EQ(p.kind, Plain::Nil);
        }
    }
}

TEST(Table, EveryCutShortTableFails) {
    Bytes full = kw::databuild::writeTable(
        true, {rec({"one"}, "{ a = 1, b = { \"x\" } }"), rec({"two", "deux"}, "2.5")});
    Table t;
    std::string error;
    ASSERT_TRUE(t.parse(full, error)) << error;
    // Cuts inside the last body fail too, although parse does not read values, because the sizes
    // no longer match the bytes that are left.
    for (std::size_t n = 0; n < full.size(); ++n)
        EXPECT_FALSE(
            t.parse(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)), error))
            << n;
}

} // namespace
