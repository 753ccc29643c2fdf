// Reading of game-system definitions: the checks and their texts, header
// bits, lookups, identity, and failure on every cut-short definition. The
// definitions are assembled byte by byte here, apart from the writer.
#include "base/data/systems.hpp"
#include "base/hash.hpp"

#include <gtest/gtest.h>

using kw::Bytes;
using kw::data::Systems;

namespace {

// Definitions are put together here from raw bytes and given to Systems::parse, whose results,
// errors and lookups are then checked. Small pieces are joined into larger ones: numbers, texts
// and lists make up fields, fields make up records and messages, and def puts the header in front
// of the two lists. The pieces check nothing, so a test can just as well build a definition that
// breaks a rule. Types are referred to by their position in the type list and fields by their
// position in their record or message, so the order of the arguments matters.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes leb(std::uint64_t v) {
    Bytes b;
    kw::appendVarint(b, v);
    return b;
}
Bytes text(std::string_view s) {
    Bytes b;
    kw::appendText(b, s);
    return b;
}
// The count comes first and the entries follow end to end, with no length of their own. The reader
// finds the next entry only by reading the one before it to its end.
Bytes list(const std::vector<Bytes>& entries) {
    Bytes out = leb(entries.size());
    for (const Bytes& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

// A field entry; cond is the condition byte (index + 1), type < 0 for none.
Bytes field(std::string_view name, std::uint8_t kind, std::uint8_t flags = 0, std::uint8_t cond = 0,
            std::uint8_t bit = 0, int type = -1) {
    // An entry is the name, the kind, the type index if there is one, the flags, the condition,
    // the bit if there is a condition, and a closing zero.
    Bytes b = cat({text(name), {kind}});
    // Only the kind 'declared' is given a type index here. For other kinds the number is left out
    // altogether, not written as zero.
    if (type >= 0) b = cat({b, leb(static_cast<std::uint64_t>(type))});
    b = cat({b, {flags, cond}});
    // Condition 0 means none, and then no bit byte follows. Condition 1 with bit 7 tests bit 7 of
    // the first field.
    if (cond) b.push_back(bit);
    return cat({b, leb(0)});
}
// The leading byte tells the types apart: 0 for an alias, 1 for an enum and 2 for a record. The
// case with a 3 is refused as unknown.
Bytes alias(std::string_view name, std::uint8_t base) { return cat({{0}, text(name), {base}}); }
Bytes enumOf(std::string_view name, std::uint8_t base, std::size_t count) {
    std::vector<Bytes> names;
    // The values are named v0, v1 and so on, so they are distinct for any count and only the count
    // is under test.
    for (std::size_t i = 0; i < count; ++i) names.push_back(text("v" + std::to_string(i)));
    return cat({{1}, text(name), {base}, list(names)});
}
Bytes record(std::string_view name, const std::vector<Bytes>& fields) {
    return cat({{2}, text(name), list(fields)});
}
// Messages have a list of their own and need no leading byte for their sort. The number is 64 bits
// wide so that 2^32, one past the largest allowed, can be written too. Side 0 is the client, 1 the
// server and 2 either.
Bytes message(std::uint64_t number, std::string_view name, std::uint8_t side,
              const std::vector<Bytes>& fields = {}) {
    return cat({leb(number), text(name), {side}, list(fields)});
}
Bytes def(const std::vector<Bytes>& types, const std::vector<Bytes>& messages) {
    // The magic KWMS and the bytes 1 and 0 make a header of six bytes; types come before messages
    // because messages refer to them.
    return cat({{'K', 'W', 'M', 'S', 1, 0}, list(types), list(messages)});
}

// Kind numbers as they stand in the bytes. A field of kind 'declared' must also be given a type
// index; 15, one past it, is used below as an unknown kind.
const std::uint8_t u8 = 0, u16 = 1, varint = 9, boolean = 10, str = 12, declared = 14;
// Separate bits of the flags byte.
const std::uint8_t isList = 1, isOptional = 2;

struct ParseCase {
    const char* what;
    Bytes bytes;
    const char* error; // "" when the definition is accepted
};

TEST(Systems, ChecksAndTheirTexts) {
    // The cases keep a pointer into this string, so it has to outlive them.
    const std::string noType = "field 'f' of 'R' names a type not declared before it";
    // Many cases come in pairs on both sides of a limit. 256 names fit a u8, as the last has index
    // 255, and 257 do not. In "record names itself" the index 0 is that of the record being read,
    // so it is not declared yet; a message comes after all types and may name the last one. A
    // condition must point to an earlier field that is an integer, not a list, not optional and
    // not itself conditional: in "condition on a conditional" the 2 stands for field d, which
    // depends on c.
    const ParseCase cases[] = {
        {"empty definition", def({}, {}), ""},
        {"three bytes", {'K', 'W', 'M'}, "not a definition of the game systems (KWMS)"},
        {"wrong magic",
         {'K', 'W', 'M', 'T', 1, 0, 0, 0},
         "not a definition of the game systems (KWMS)"},
        {"magic and one byte",
         {'K', 'W', 'M', 'S', 1},
         "a definition of the game systems of another version"},
        {"version 2",
         {'K', 'W', 'M', 'S', 2, 0, 0, 0},
         "a definition of the game systems of another version"},
        {"number 0x7fff", def({}, {message(0x7FFF, "m", 0)}),
         "message 'm' has a bad number or side"},
        {"number 0x8000", def({}, {message(0x8000, "m", 0)}), ""},
        {"number 0xffffffff", def({}, {message(0xFFFFFFFF, "m", 0)}), ""},
        {"number 2^32", def({}, {message(0x100000000, "m", 0)}),
         "message 'm' has a bad number or side"},
        {"side 3", def({}, {message(0x8000, "m", 3)}), "message 'm' has a bad number or side"},
        {"empty name", def({}, {message(0x8000, "", 0)}), "message '' has a bad number or side"},
        {"same name", def({}, {message(0x8000, "a", 0), message(0x8001, "a", 1)}),
         "message 'a' is declared twice"},
        {"same number", def({}, {message(0x8000, "a", 0), message(0x8000, "b", 1)}),
         "message 'b' is declared twice"},
        {"unknown type kind", def({cat({{3}, text("t")})}, {}), "a type of an unknown kind"},
        {"alias over varuint", def({alias("a", 8)}, {}), "'a' is not over a fixed integer"},
        {"enum of 256 over u8", def({enumOf("e", u8, 256)}, {}), ""},
        {"enum of 257 over u8", def({enumOf("e", u8, 257)}, {}), "enum 'e' does not fit its type"},
        {"enum without names", def({enumOf("e", u16, 0)}, {}), "enum 'e' does not fit its type"},
        {"enum of 257 over i64", def({enumOf("e", 7, 257)}, {}), ""},
        {"record names itself", def({record("R", {field("f", declared, 0, 0, 0, 0)})}, {}),
         noType.c_str()},
        {"message names the last type",
         def({alias("a", u8), record("R", {})},
             {message(0x8000, "m", 0, {field("f", declared, 0, 0, 0, 1)})}),
         ""},
        {"message names a type past the last",
         def({record("R", {})}, {message(0x8000, "m", 0, {field("f", declared, 0, 0, 0, 1)})}),
         "field 'f' of 'm' names a type not declared before it"},
        {"condition on itself", def({record("R", {field("f", u8, 0, 1, 0)})}, {}),
         "field 'f' of 'R' depends on a field after it"},
        {"bit 7 of u8", def({record("R", {field("c", u8), field("f", u8, 0, 1, 7)})}, {}), ""},
        {"bit 8 of u8", def({record("R", {field("c", u8), field("f", u8, 0, 1, 8)})}, {}),
         "field 'f' of 'R' has a bad condition"},
        {"bit 63 of varint", def({record("R", {field("c", varint), field("f", u8, 0, 1, 63)})}, {}),
         ""},
        {"condition on a text", def({record("R", {field("c", str), field("f", u8, 0, 1, 0)})}, {}),
         "field 'f' of 'R' has a bad condition"},
        {"condition on a list",
         def({record("R", {field("c", u8, isList), field("f", u8, 0, 1, 0)})}, {}),
         "field 'f' of 'R' has a bad condition"},
        {"condition on an optional",
         def({record("R", {field("c", u8, isOptional), field("f", u8, 0, 1, 0)})}, {}),
         "field 'f' of 'R' has a bad condition"},
        {"condition on a conditional",
         def({record("R", {field("c", u8), field("d", u8, 0, 1, 0), field("f", u8, 0, 2, 0)})}, {}),
         "field 'f' of 'R' has a bad condition"},
        {"optional and conditional",
         def({record("R", {field("c", u8), field("f", u8, isOptional, 1, 0)})}, {}),
         "field 'f' of 'R' has a bad condition"},
        {"conditional list", def({record("R", {field("c", u8), field("f", u8, isList, 1, 0)})}, {}),
         ""},
        {"kind 15", def({record("R", {field("f", 15)})}, {}), "a field of 'R' has an unknown type"},
        {"empty field name", def({record("R", {field("", u8)})}, {}), "a field of 'R' has no name"},
        {"same field twice", def({record("R", {field("f", u8), field("f", u16)})}, {}),
         "field 'f' of 'R' is declared twice"},
        {"a byte after the end", cat({def({}, {}), {0}}), "the definition has bytes after its end"},
        {"type count past the bytes", cat({{'K', 'W', 'M', 'S', 1, 0}, leb(100), {0}}),
         "the definition is cut short"},
    };
    for (const ParseCase& c : cases) {
        // A new object for each case, so nothing loaded by an accepted definition can show up in
        // the next.
        Systems s;
        std::string error;
        bool ok = s.parse(c.bytes, error);
        // An empty expected text means the definition must be accepted.
        EXPECT_EQ(ok, c.error[0] == 0) << c.what << ": " << error;
        if (!ok) {
            EXPECT_EQ(error, c.error) << c.what;
            // A refused definition leaves nothing behind, even when the error comes after types or
            // messages that were read well.
            EXPECT_EQ(s.identity(), 0u) << c.what;
            EXPECT_TRUE(s.types().empty() && s.messages().empty()) << c.what;
        }
    }
}

TEST(Systems, EmptyDefinitionHasTheHashOfItsBytesAsIdentity) {
    Bytes bytes = def({}, {});
    // Six bytes of header and a zero count for each of the two lists.
    ASSERT_EQ(bytes.size(), 8u);
    Systems s;
    std::string error;
    ASSERT_TRUE(s.parse(bytes, error));
    EXPECT_TRUE(s.messages().empty());
    EXPECT_EQ(s.identity(), kw::contentHash(bytes));
    // 0 is what an object without a definition reports, so a loaded one, even an empty one, must
    // differ from it.
    EXPECT_NE(s.identity(), 0u);
}

TEST(Systems, HeaderBitsGoToOptionalAndSingleBoolFields) {
    // Of the five fields only a, a single bool, and b, an optional, take a header bit. The list c
    // and the plain number d take none, and neither does the bool e, because it is conditional.
    Bytes bytes = def(
        {record("R", {field("a", boolean), field("b", u8, isOptional), field("c", boolean, isList),
                      field("d", u16), field("e", boolean, 0, 4, 0)})},
        {});
    Systems s;
    std::string error;
    ASSERT_TRUE(s.parse(bytes, error)) << error;
    const Systems::Type& r = s.types()[0];
    EXPECT_EQ(r.headerBytes, 1);
    const bool has[] = {true, true, false, false, false};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.fields[i].hasHeaderBit, has[i]) << i;
        if (has[i]) {
            // Bits are given out in field order. Bit and index are equal here only because the two
            // fields with a bit come first.
            EXPECT_EQ(r.fields[i].headerBit, static_cast<int>(i)) << i;
        }
    }
    // The bytes say 4, which is the index plus one; the parsed field holds the index 3, that is d.
    EXPECT_EQ(r.fields[4].condField, 3);

    std::vector<Bytes> nine;
    // Nine optional fields need nine bits, one more than a byte holds, so the header grows to two
    // bytes.
    for (int i = 0; i < 9; ++i) nine.push_back(field("o" + std::to_string(i), u8, isOptional));
    ASSERT_TRUE(s.parse(def({record("R", nine)}, {}), error));
    EXPECT_EQ(s.types()[0].headerBytes, 2);
}

TEST(Systems, LookupsBySideNumberAndName) {
    // One message for each side: "both" is accepted from 0 and from 1, the others from their own
    // side alone.
    Bytes bytes =
        def({}, {message(0x8000, "up", 0), message(0x8001, "down", 1), message(0x9000, "both", 2)});
    Systems s;
    std::string error;
    ASSERT_TRUE(s.parse(bytes, error)) << error;
    EXPECT_TRUE(s.accepts(0x8001, 1));
    EXPECT_FALSE(s.accepts(0x8001, 0));
    EXPECT_FALSE(s.accepts(0x8000, 1));
    EXPECT_TRUE(s.accepts(0x9000, 0) && s.accepts(0x9000, 1));
    // A number that is not declared is refused without an error, and messageName gives null for
    // it.
    EXPECT_FALSE(s.accepts(0x8002, 1));
    ASSERT_NE(s.messageName(0x9000), nullptr);
    EXPECT_EQ(*s.messageName(0x9000), "both");
    EXPECT_EQ(s.messageName(0x8002), nullptr);
    EXPECT_EQ(s.findMessage("down")->number, 0x8001u);

    // A failed parse empties a loaded object.
    EXPECT_FALSE(s.parse(cat({bytes, {0}}), error));
    // All but the added byte was a good definition with this message in it, yet neither the old
    // nor the new content remains.
    EXPECT_FALSE(s.accepts(0x9000, 1));
    EXPECT_EQ(s.identity(), 0u);
}

TEST(Systems, EveryCutShortDefinitionFails) {
    // Holds all three sorts of type, an optional field, a list of a declared type and a condition,
    // so that cuts fall inside all of these parts. The 2 in field r is the index of record R, and
    // z depends on bit 1 of field c, written as 2.
    Bytes full = def({alias("a", u16), enumOf("e", u8, 3),
                      record("R", {field("x", u8), field("y", str, isOptional)})},
                     {message(0x8123, "m", 2,
                              {field("r", declared, isList, 0, 0, 2), field("c", u8),
                               field("z", boolean, 0, 2, 1)})});
    Systems s;
    std::string error;
    ASSERT_TRUE(s.parse(full, error)) << error;
    // Stops one short of the full length, which is the one that parses. Length 0, no bytes at all,
    // is among the cuts.
    for (std::size_t n = 0; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(s.parse(cut, error)) << n;
        EXPECT_FALSE(error.empty()) << n;
        // The object had loaded the full definition before the loop, so this also shows that a
        // failed parse clears it.
        EXPECT_EQ(s.identity(), 0u);
    }
}

} // namespace
