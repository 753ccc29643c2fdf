// The message codec over a fixture definition that uses every field kind and
// type kind: plain to bytes and back, every encoder text with its path, the
// decode failures, and a round trip over random definitions and values.
#include "base/data/systems.hpp"
#include "tests/base/data/plain_text.hpp"
#include "tools/databuild/lib/databuild.hpp"

#include <gtest/gtest.h>
#include <random>

using kw::Bytes;
using kw::Plain;
using kw::data::Systems;
using kw::test::bytesOf;
using kw::test::plainOf;
using kw::test::samePlain;
using kw::test::showPlain;

namespace {

// Records run from the lowest number up, each above the first holding the one before it as its
// single field 'd'. So ("D", 0, 16, "v u8") gives 17 records, with D0 holding the byte and D16 the
// whole chain.
std::string nested(const char* prefix, int from, int to, const char* body) {
    std::string s = "record " + std::string(prefix) + std::to_string(from) + " { " + body + " }\n";
    for (int i = from + 1; i <= to; ++i)
        s += "record " + std::string(prefix) + std::to_string(i) + " {\n d " + prefix +
             std::to_string(i - 1) + "\n}\n";
    return s;
}

std::string fixtureSource() {
    std::string s = R"(
alias Money u32
enum Color u8 { red green blue }
enum Many u8 { n1 n2 n3 n4 n5 n6 n7 n8 n9 n10 n11 n12 n13 }
enum Signed i8 { s0 s1 }
record Point {
    x i16
    y i16
}
record Empty { }
record Holder {
    e Empty
}
message 0x8001 Flag either {
    on bool
}
message 0x8002 Every either {
    a u8
    b u16
    c u32
    d u64
    e i8
    f i16
    g i32
    h i64
    i varuint
    j varint
    k bool
    l f32
    m str
    n bytes
    o Money
    p Color
    q Point
}
message 0x8003 Cond either {
    c u8
    x u16 if c.2
    s i8
    y u8 if s.0
}
message 0x8004 Lists either {
    b bool list
    p Point list
    n u8 optional
    t str list optional
}
message 0x8005 Enums either {
    c Color
    m Many optional
    g Signed optional
}
message 0x8006 ToServer client { }
message 0x8007 FromServer server { }
message 0x8008 Opt either {
    a u8 optional
    e i8 optional
    d u64 optional
    h i64 optional
    l f32 optional
    m str optional
    k bool list optional
    p Color optional
    q Point optional
    w Many optional
    z bool optional
}
message 0x8009 Empties either {
    e Empty list
    h Holder list
    pad bytes
}
)";
    // D15 puts 16 records below the message and D16 puts 17. The two messages sit on either side
    // of the decoder's depth limit: Deep16 must decode and Deep17 must not.
    s += nested("D", 0, 16, "v u8");
    s += "message 0x800A Deep16 either {\n d D15\n}\nmessage 0x800B Deep17 either {\n d D16\n}\n";
    s += "message 0x800C Wide either {\n";
    // 264 optional fields need 264 presence bits, which is 33 header bytes and one more than the
    // decoder accepts.
    for (int i = 0; i < 264; ++i) s += " o" + std::to_string(i) + " bool optional\n";
    s += "}\n";
    // Three names of 200 characters joined by dots make a path of 602 characters over few levels.
    // That lets the encoder's refusal of a long path be tested apart from the depth limit.
    std::string x(200, 'x'), y(200, 'y'), z(200, 'z');
    s += "record L0 {\n v u8\n}\nrecord L1 {\n " + x + " L0\n}\nrecord L2 {\n " + y + " L1\n}\n";
    s += "message 0x800D Long either {\n " + z + " L2\n}\n";
    s += "record Flags {\n a bool\n b bool\n c bool\n}\n";
    // 'on' and the three booleans of Flags are required, so their values live in header bits and
    // one Flags takes a single byte. The value limit test counts on that size.
    s += "message 0x800E Flagged either {\n on bool\n f Flags list\n}\n";
    return s;
}

// The definition goes the whole way from source text through the build library to bytes and then
// the runtime parser. The static is filled on the first call and shared as const by the tests. The
// lambda returns a value, so it needs EXPECT_TRUE: ASSERT_TRUE would return nothing from it.
const Systems& fixture() {
    static Systems s = [] {
        Systems systems;
        Bytes bytes;
        std::string error;
        EXPECT_TRUE(kw::databuild::buildSystems("fixture", fixtureSource(), bytes, error)) << error;
        EXPECT_TRUE(systems.parse(bytes, error)) << error;
        return systems;
    }();
    return s;
}

struct WireCase {
    const char* message;
    const char* value;
    const char* hex;     // the record's bytes after the message number
    const char* decoded; // the decoded value when it differs from value
};

// The order matters: DecodeOfEveryCutShortRecordFails takes row 2 by index. Numbers are
// little-endian, so 0x1234 is "3412". Varuint 300 is "ac02", and varint -1 is "01" because signs
// are folded in. A required boolean is a header bit, while an optional one has a presence bit and
// then its own byte: in "1004 00004040 00" bits 4 and 10 announce 'l' and 'z', and the last 00 is
// z = false. With s = -1 field 'y' is absent, since a negative number counts as having no bits
// set.
const WireCase wireCases[] = {
    {"Flag", "{ on = true }", "01", nullptr},
    {"Flag", "{ on = false }", "00", nullptr},
    {"Every",
     R"({ a = 255, b = 0x1234, c = 1, d = 9007199254740992, e = -1, f = -2, g = -3, h = -4, i = 300,
          j = -1, k = true, l = 1.5, m = "hi", n = "\0\xff", o = 7, p = "blue", q = { x = 1, y = -1 } })",
     "01 ff 3412 01000000 0000000000002000 ff feff fdffffff fcffffffffffffff ac02 01 0000c03f "
     "026869 0200ff 07000000 02 0100ffff",
     nullptr},
    {"Every",
     R"({ a = 0, b = 65535, c = 4294967295, d = 0, e = 127, f = -32768, g = 2147483647,
          h = -9223372036854775808, i = 0, j = 63, k = false, l = -0.25, m = "", n = "", o = 0,
          p = 0, q = { x = 0, y = 0 } })",
     "00 00 ffff ffffffff 0000000000000000 7f 0080 ffffff7f 0000000000000080 00 7e 000080be 00 00 "
     "00000000 00 00000000",
     R"({ a = 0, b = 65535, c = 4294967295, d = 0, e = 127, f = -32768, g = 2147483647,
          h = -9223372036854775808, i = 0, j = 63, k = false, l = -0.25, m = "", n = "", o = 0,
          p = "red", q = { x = 0, y = 0 } })"},
    {"Cond", "{ c = 4, x = 9, s = 1, y = 2 }", "04 0900 01 02", nullptr},
    {"Cond", "{ c = 3, s = -1 }", "03 ff", nullptr},
    {"Lists", "{ b = { true, false, true }, p = { { x = 1, y = 2 } }, n = 5 }",
     "01 03010001 0101000200 05", nullptr},
    {"Lists", "{ b = {}, p = {}, t = { \"a\" } }", "02 00 00 010161", nullptr},
    {"Enums", "{ c = 1 }", "00 01", "{ c = \"green\" }"},
    {"Enums", "{ c = \"green\", m = \"n13\", g = \"s1\" }", "03 01 0c 01", nullptr},
    {"Opt", "{}", "0000", nullptr},
    {"Opt", "{ z = false, l = 3 }", "1004 00004040 00", "{ l = 3, z = false }"},
    {"Empties", "{ e = { {}, {} }, h = { { e = {} } }, pad = \"\" }", "02 01 00", nullptr},
    {"Deep16",
     "{ d = { d = { d = { d = { d = { d = { d = { d = { d = { d = { d = { d = { d = { d = { d = { "
     "d = "
     "{ v = 5 } } } } } } } } } } } } } } } } }",
     "05", nullptr},
};

TEST(Codec, EncodesAndDecodesEveryKind) {
    const Systems& s = fixture();
    // One value decoded into again and again, starting as junk: a decode
    // reuses its storage but must leave nothing of what it held before.
    Plain reused = plainOf("{ a = \"x\", on = { 1, 2 }, c = 9, 4 }");
    // These two members are set by hand so that the junk covers more than the table's fields and
    // items.
    reused.lossy = true;
    reused.text = "stale";
    for (const WireCase& c : wireCases) {
        const Systems::Message* m = s.findMessage(c.message);
        ASSERT_NE(m, nullptr) << c.message;
        Bytes expected;
        // The number goes before the record as a varint. 0x8001 becomes 81 80 02, and the other
        // fixture numbers take three bytes as well.
        kw::appendVarint(expected, m->number);
        Bytes record = bytesOf(c.hex);
        expected.insert(expected.end(), record.begin(), record.end());

        // The byte already in the buffer must survive, which shows that encode appends and does
        // not overwrite.
        Bytes out = {0xAA};
        std::string error;
        // The side passed to encode and decode is the sender's, 0 for the client and 1 for the
        // server. These messages are open to either, so one row can go out as the client's and
        // come in as the server's.
        ASSERT_TRUE(s.encode(c.message, 0, plainOf(c.value), out, error))
            << c.value << ": " << error;
        EXPECT_EQ(kw::hexEncode(out), "aa" + kw::hexEncode(expected)) << c.value;

        // The reader covers the record alone, because decode is given the message number as an
        // argument and does not read it.
        kw::Reader in(record);
        Plain decoded;
        ASSERT_TRUE(s.decode(m->number, 1, in, decoded)) << c.value;
        EXPECT_TRUE(in.atEnd()) << c.value;
        // Enums accept an index but come back as a name, and fields come back in declaration
        // order, so some rows spell out a separate decoded form.
        Plain want = plainOf(c.decoded ? c.decoded : c.value);
        EXPECT_TRUE(samePlain(decoded, want))
            << showPlain(decoded) << " is not " << showPlain(want);

        kw::Reader again(record);
        ASSERT_TRUE(s.decode(m->number, 1, again, reused)) << c.value;
        EXPECT_TRUE(samePlain(reused, want)) << showPlain(reused) << " is not " << showPlain(want);
        // A record decodes to a table, so text left from the earlier value would be stale.
        EXPECT_TRUE(reused.text.empty());
    }
}

// The error is compared whole, so a change of wording in the encoder has to be made here too.
struct ErrorCase {
    const char* message;
    const char* value;
    const char* error;
};

// List positions in a path count from 1: 'p.2.y' is field y of the second point. Quoted text is
// cut after 24 characters and a list of enum names after 12, both ending in "...". The u64 and i64
// rows use 2^64 and 2^63, the first values past each range. A field set to nil reads as missing.
const ErrorCase errorCases[] = {
    {"Nope", "{}", "there is no message 'Nope'"},
    {"FromServer", "{}", "FromServer is sent by the server"},
    {"Flag", "5", "Flag: expected a table of Flag, got the number 5"},
    {"Flag", "{ true }", "Flag: a table of Flag has only field names as keys"},
    {"Flag", "{ on = true, off = 1 }", "Flag: field 'off' does not exist in Flag"},
    {"Cond", "{ zz = 1 }", "Cond: field 'zz' does not exist in Cond"},
    {"Flag", "{}", "Flag: field 'on' is missing"},
    {"Flag", "{ on = nil }", "Flag: field 'on' is missing"},
    {"Flag", "{ on = 1 }", "Flag: field 'on': expected a boolean, got the number 1"},
    {"Cond", "{ c = 3, s = 0, x = 1 }", "Cond: field 'x' is given, but bit 2 of 'c' is not set"},
    {"Cond", "{ c = 4, s = 0 }", "Cond: field 'x' is missing"},
    {"Cond", "{ c = 0, s = -1, y = 1 }", "Cond: field 'y' is given, but bit 0 of 's' is not set"},
    {"Opt", "{ a = 256 }", "Opt: field 'a': the number 256 does not fit u8"},
    {"Opt", "{ a = 1.5 }", "Opt: field 'a': the number 1.5 does not fit u8"},
    {"Opt", "{ a = -1 }", "Opt: field 'a': the number -1 does not fit u8"},
    {"Opt", "{ e = -129 }", "Opt: field 'e': the number -129 does not fit i8"},
    {"Opt", "{ d = 18446744073709551616 }",
     "Opt: field 'd': the number 1.84467e+19 does not fit u64"},
    {"Opt", "{ h = 9223372036854775808 }",
     "Opt: field 'h': the number 9.22337e+18 does not fit i64"},
    {"Opt", "{ a = \"x\" }", "Opt: field 'a': expected a number (u8), got the text \"x\""},
    {"Opt", "{ a = \"abcdefghijklmnopqrstuvwxyz0123\" }",
     "Opt: field 'a': expected a number (u8), got the text \"abcdefghijklmnopqrstuvwx...\""},
    {"Opt", "{ a = {} }", "Opt: field 'a': expected a number (u8), got table"},
    {"Opt", "{ l = true }", "Opt: field 'l': expected a number (f32), got true"},
    {"Opt", "{ m = 1 }", "Opt: field 'm': expected text, got the number 1"},
    {"Opt", "{ z = 1 }", "Opt: field 'z': expected a boolean, got the number 1"},
    {"Opt", "{ k = { true, 1 } }", "Opt: field 'k.2': expected a boolean, got the number 1"},
    {"Opt", "{ k = { a = true } }", "Opt: field 'k': expected a list, got a table with names"},
    {"Opt", "{ k = false }", "Opt: field 'k': expected a list, got false"},
    {"Opt", "{ p = \"pink\" }",
     "Opt: field 'p': the text \"pink\" is not a value of Color (red, green, blue)"},
    {"Opt", "{ p = 3 }", "Opt: field 'p': the number 3 is not a value of Color (red, green, blue)"},
    {"Opt", "{ p = 0.5 }",
     "Opt: field 'p': the number 0.5 is not a value of Color (red, green, blue)"},
    {"Opt", "{ w = \"zz\" }",
     "Opt: field 'w': the text \"zz\" is not a value of Many (n1, n2, n3, n4, n5, n6, n7, n8, n9, "
     "n10, n11, n12...)"},
    {"Opt", "{ q = { x = 1 } }", "Opt: field 'q.y' is missing"},
    {"Opt", "{ q = 3 }", "Opt: field 'q': expected a table of Point, got the number 3"},
    {"Opt", "{ q = { x = 1, y = 2, z = 3 } }", "Opt: field 'q.z' does not exist in Point"},
    {"Lists", "{ b = {}, p = { { x = 1, y = 2 }, { x = 1, y = 70000 } } }",
     "Lists: field 'p.2.y': the number 70000 does not fit i16"},
    {"Enums", "{ c = 0, g = \"s1\", m = 13 }",
     "Enums: field 'm': the number 13 is not a value of Many (n1, n2, n3, n4, n5, n6, n7, n8, n9, "
     "n10, n11, n12...)"},
};

TEST(Codec, EncoderErrorsNameThePath) {
    const Systems& s = fixture();
    for (const ErrorCase& c : errorCases) {
        // The last Lists row fails at its second point, after a good list and a good first point,
        // and still no byte of those may stay in the output.
        Bytes out = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(s.encode(c.message, 0, plainOf(c.value), out, error)) << c.value;
        EXPECT_EQ(error, c.error) << c.value;
        EXPECT_EQ(out, (Bytes{1, 2, 3})) << "the output changed for " << c.value;
    }
}

TEST(Codec, EncoderRefusesLossyTablesNonFiniteNumbersAndDeepPaths) {
    const Systems& s = fixture();
    Bytes out;
    std::string error;
    Plain lossy = plainOf("{ on = true }");
    // The mark alone is enough for refusal: the fields are valid, yet the error is the one given
    // for a table with a positional item.
    lossy.lossy = true;
    EXPECT_FALSE(s.encode("Flag", 0, lossy, out, error));
    EXPECT_EQ(error, "Flag: a table of Flag has only field names as keys");
    Plain list = plainOf("{ k = {} }");
    // The list is empty, so nothing but the mark can cause the error.
    list.fields[0].value.lossy = true;
    EXPECT_FALSE(s.encode("Opt", 0, list, out, error));
    EXPECT_EQ(error, "Opt: field 'k': expected a list, got a table with names");

    Plain v = plainOf("{ a = 0 }");
    // The first element names its type because the element type of the list cannot be deduced from
    // the bare braces after it.
    for (auto [bad, text] :
         {std::pair{std::nan(""), "nan"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}}) {
        v.fields[0].value.number = bad;
        EXPECT_FALSE(s.encode("Opt", 0, v, out, error));
        EXPECT_EQ(error, "Opt: field 'a': the number " + std::string(text) + " does not fit u8");
    }
    // This has to come before the ToServer calls, since the one that succeeds appends its message
    // number to the same buffer.
    EXPECT_TRUE(out.empty());

    EXPECT_FALSE(s.encode("ToServer", 1, plainOf("{}"), out, error));
    EXPECT_EQ(error, "ToServer is sent by the client");
    EXPECT_TRUE(s.encode("ToServer", 0, plainOf("{}"), out, error)) << error;

    std::string x(200, 'x'), y(200, 'y'), z(200, 'z');
    // The path grows from 200 to 401 to 602 characters. There are fewer levels here than in
    // Deep16, which encodes, so the length of the path is what gets refused.
    Plain deep = plainOf("{ " + z + " = { " + y + " = { " + x + " = { v = 1 } } } }");
    EXPECT_FALSE(s.encode("Long", 0, deep, out, error));
    EXPECT_EQ(error, "Long: field '" + z + "." + y + "." + x + "': nested too deep");
}

// The limit on header size belongs to the decoder alone. The encoder writes the same message
// without complaint.
TEST(Codec, WideHeaderEncodesButDoesNotDecode) {
    const Systems& s = fixture();
    EXPECT_EQ(s.findMessage("Wide")->record.headerBytes, 33);
    Bytes out;
    std::string error;
    ASSERT_TRUE(s.encode("Wide", 0, plainOf("{ o263 = true }"), out, error)) << error;
    // Three bytes of message number, 33 of header and one for the value of o263, whose presence
    // bit is the last one in the header.
    ASSERT_EQ(out.size(), 3u + 33 + 1);
    kw::Reader in(out.data() + 3, out.size() - 3);
    Plain p;
    EXPECT_FALSE(s.decode(0x800C, 1, in, p));
}

struct DecodeFailure {
    const char* what;
    std::uint32_t number;
    const char* hex;
};

TEST(Codec, DecodeFailures) {
    // Worked through: "000901" has an empty header, then a count of 9 with one byte left, and 9 is
    // more than 8 * 1. "01010d" marks 'm' present, then gives c = 1 and m = 13, while the thirteen
    // names end at index 12. "0200ff" marks 'g' present, and its signed byte ff is -1. "2000
    // 05616263" sets bit 5 for 'm' and claims five bytes of text where three follow.
    const DecodeFailure cases[] = {
        {"header missing", 0x8001, ""},
        {"enum index equal to the count", 0x8005, "0003"},
        {"optional enum index past the names", 0x8005, "01010d"},
        {"negative index of a signed enum", 0x8005, "0200ff"},
        {"list count over eight times the bytes", 0x8004, "000901"},
        {"list element cut short", 0x8004, "00000201000200"},
        {"text longer than the bytes", 0x8008, "2000 05616263"},
        {"record 17 levels down", 0x800B, "05"},
        {"header over 32 bytes", 0x800C,
         "00000000000000000000000000000000000000000000000000000000000000000000"},
    };
    const Systems& s = fixture();
    for (const DecodeFailure& c : cases) {
        Bytes bytes = bytesOf(c.hex);
        kw::Reader in(bytes);
        // The output starts as a filled table, so the check for nil below shows that a failure
        // clears it.
        Plain out = plainOf("{ a = { 1 } }");
        EXPECT_FALSE(s.decode(c.number, 1, in, out)) << c.what;
        EXPECT_TRUE(samePlain(out, Plain())) << c.what << ": a failed decode leaves nil";
    }
}

TEST(Codec, EmptyRecordsAreBoundedByTheMessageSize) {
    // Records that take no bytes: as many as the message has bytes, plus 256.
    const Systems& s = fixture();
    // With a pad of 300 the record is 2 + 1 + 2 + 300 = 305 bytes, which allows 561 empty records:
    // 500 pass and 2000 do not. With 600 it is 605 bytes and allows 861, so 800 and 870 lie on
    // either side. The count of 2000 is still below eight times the bytes after it, so the rule on
    // list counts is not what refuses it.
    for (auto [count, pad, ok] : {std::tuple{500u, 300u, true},
                                  {2000u, 300u, false},
                                  {800u, 600u, true},
                                  {870u, 600u, false}}) {
        Plain v = plainOf("{ e = {}, h = {}, pad = \"\" }");
        // The items and the pad are filled in directly, by position: field 0 is 'e' and field 2 is
        // 'pad', in the order of the text above.
        v.fields[0].value.items.assign(count, Plain::makeTable());
        v.fields[2].value.text.assign(pad, 'p');
        Bytes out;
        std::string error;
        // Encoding succeeds for all four rows, as the bound applies on decoding alone.
        ASSERT_TRUE(s.encode("Empties", 0, v, out, error)) << error;
        kw::Reader in(out.data() + 3, out.size() - 3);
        Plain back;
        EXPECT_EQ(s.decode(0x8009, 1, in, back), ok) << count;
        if (ok) {
            EXPECT_EQ(back.fields[0].value.items.size(), count);
        }
    }
}

TEST(Codec, AMessageHoldsAtMostTheValueLimit) {
    // Lists: header, bools, points (each point a table and its two fields).
    // Flagged: a boolean in a header bit, and flags (each a table and its
    // three booleans, all in the bits of its header byte).
    constexpr std::uint64_t limit = Systems::decodedValueLimit;
    // The sums follow 2 + bools + 3 * points, or 2 + 4 * flags, which may reach the limit but not
    // pass it. The 2 matches the two fields present in either message. For example limit - 5 bools
    // with one point come to exactly the limit, and a second point goes three over. The divisions
    // round down, so one more item is sure to pass it.
    const struct {
        std::uint64_t bools, points, flags;
        bool ok;
    } cases[] = {
        {limit - 2, 0, 0, true},       {limit - 1, 0, 0, false},
        {0, (limit - 2) / 3, 0, true}, {0, (limit - 2) / 3 + 1, 0, false},
        {limit - 5, 1, 0, true},       {limit - 5, 2, 0, false},
        {0, 0, (limit - 2) / 4, true}, {0, 0, (limit - 2) / 4 + 1, false},
    };
    const Systems& s = fixture();
    for (const auto& c : cases) {
        // In Flagged bit 0 is the value of 'on'. In Lists the zero header says that the optional
        // 'n' and 't' are absent.
        Bytes bytes = {c.flags ? std::uint8_t(0x01) : std::uint8_t(0x00)};
        if (c.flags) {
            kw::appendVarint(bytes, c.flags);
            // 0x05 sets bits 0 and 2, which gives a = true, b = false and c = true for each
            // record.
            bytes.resize(bytes.size() + c.flags, 0x05);
        } else {
            kw::appendVarint(bytes, c.bools);
            bytes.resize(bytes.size() + c.bools, 0x01);
            kw::appendVarint(bytes, c.points);
            // A point is two i16 fields, hence four bytes.
            bytes.resize(bytes.size() + 4 * c.points, 0x02);
        }
        kw::Reader in(bytes);
        Plain out;
        ASSERT_EQ(s.decode(c.flags ? 0x800E : 0x8004, 1, in, out), c.ok)
            << c.bools << " bools, " << c.points << " points, " << c.flags << " flags";
        if (!c.ok) continue;
        if (c.flags) {
            ASSERT_EQ(out.fields[1].value.items.size(), c.flags);
            // Checking the last item shows that the list was decoded right to its end.
            EXPECT_TRUE(samePlain(out.fields[1].value.items.back(),
                                  plainOf("{ a = true, b = false, c = true }")));
        } else {
            EXPECT_EQ(out.fields[0].value.items.size(), c.bools);
            EXPECT_EQ(out.fields[1].value.items.size(), c.points);
        }
    }
}

TEST(Codec, NestedEmptyRecordsDoNotMultiply) {
    // Each level holds four of the one below: 4^10 empty tables from a message
    // of no bytes, unless the decoder counts them.
    std::string source = "record E0 { }\n";
    // Ten rounds keep the nesting at 11 records, under the depth limit, so the refusal has to come
    // from counting.
    for (int i = 1; i <= 10; ++i) {
        std::string below = "E" + std::to_string(i - 1);
        source += "record E" + std::to_string(i) + " {\n a " + below + "\n b " + below + "\n c " +
                  below + "\n d " + below + "\n}\n";
    }
    source += "message 0x8000 Burst server {\n e E10\n}\nmessage 0x8001 Small server {\n e E3\n}\n";
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(kw::databuild::buildSystems("burst", source, bytes, error)) << error;
    Systems s;
    ASSERT_TRUE(s.parse(bytes, error)) << error;
    kw::Reader in(kw::ByteView{});
    Plain out;
    // The message has no bytes, so its allowance is the bare 256 records, against the 1398101 that
    // E10 would unfold into.
    EXPECT_FALSE(s.decode(0x8000, 1, in, out));
    kw::Reader small(kw::ByteView{});
    ASSERT_TRUE(s.decode(0x8001, 1, small, out)); // 1 + 4 + 16 + 64 = 85 records
    EXPECT_EQ(out.fields[0].value.fields.size(), 4u);
}

TEST(Codec, UnknownNumberOrWrongSideLeavesTheOutput) {
    const Systems& s = fixture();
    Bytes bytes;
    kw::Reader in(bytes);
    Plain out = plainOf("1");
    // One reader serves the three calls because it is empty from the start and there is nothing to
    // use up.
    EXPECT_FALSE(s.decode(0x7000, 1, in, out));
    EXPECT_FALSE(s.decode(0x8006, 1, in, out)); // sent by the client
    // This decode succeeds on no bytes at all and turns the number 1 held in the output into an
    // empty table.
    EXPECT_TRUE(s.decode(0x8007, 1, in, out));  // sent by the server: an empty record
    EXPECT_TRUE(samePlain(out, Plain::makeTable()));
}

TEST(Codec, DecodeOfEveryCutShortRecordFails) {
    const Systems& s = fixture();
    // The first Every row. All of its fields are required, so any shorter length, zero included,
    // cuts into something the decoder must read.
    Bytes record = bytesOf(wireCases[2].hex);
    for (std::size_t n = 0; n < record.size(); ++n) {
        kw::Reader in(record.data(), n);
        Plain out;
        EXPECT_FALSE(s.decode(0x8002, 1, in, out)) << n;
    }
}

TEST(Codec, Descriptions) {
    // Whole numbers below 1e15 print in full. Larger ones and fractions get six significant
    // digits, so 123456789.5 becomes 1.23457e+08. Text of exactly 24 characters is still shown
    // uncut.
    const std::pair<const char*, const char*> cases[] = {
        {"nil", "nil"},
        {"true", "true"},
        {"-12", "the number -12"},
        {"999999999999999", "the number 999999999999999"},
        {"1000000000000000", "the number 1e+15"},
        {"0.1", "the number 0.1"},
        {"123456789.5", "the number 1.23457e+08"},
        {"\"abc\"", "the text \"abc\""},
        {"\"123456789012345678901234\"", "the text \"123456789012345678901234\""},
        {"{ 1 }", "table"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(kw::data::describe(plainOf(value)), text) << value;
    Plain odd;
    // A kind outside the known ones must still yield some text, as descriptions end up in error
    // messages.
    odd.kind = 9;
    EXPECT_EQ(kw::data::describe(odd), "?");
    EXPECT_EQ(kw::data::fieldPath(""), "");
    EXPECT_EQ(kw::data::fieldPath("a.1"), "field 'a.1': ");
}

// Random definitions and values valid for them, built from a seed.
class RandomSystems {
  public:
    // One generator feeds both the definition and the values, so a seed repeats a case if the
    // calls come in the same order. The standard leaves the distributions' algorithms open, so
    // another standard library may draw other cases from the same seed.
    explicit RandomSystems(unsigned seed) : rng_(seed) {}

    // Call this once per object, as it appends to types_ and messages_. The bytes come straight
    // from writeSystems, with no source text in between.
    Bytes definition() {
        int count = pick(0, 6);
        // randomType runs before the push, so a record can refer only to types already in the
        // list. That rules out cycles and lets the recursion in value and element end.
        for (int t = 0; t < count; ++t) types_.push_back(randomType(t));
        for (int m = 0; m < 3; ++m) {
            Systems::Message msg;
            msg.number = 0x8000u + static_cast<std::uint32_t>(m);
            msg.name = "m" + std::to_string(m);
            // Either side may send these, which the round trip needs: it encodes as the client and
            // decodes as the server.
            msg.side = Systems::Either;
            msg.record.kind = Systems::Record;
            msg.record.fields = randomFields(types_.size());
            messages_.push_back(msg);
        }
        return kw::databuild::writeSystems(types_, messages_);
    }

    // Builds a table that the encoder must accept for this record, going through element for
    // nested types. The systems passed in must be the parsed form of this object's definition,
    // because type indexes are looked up there.
    Plain value(const Systems& s, const Systems::Type& record) {
        Plain v = Plain::makeTable();
        // Holds the number given to each field so far. A condition refers to an earlier field, so
        // its entry is filled by the time it is read.
        std::vector<std::uint64_t> conditions(record.fields.size(), 0);
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            const Systems::Field& f = record.fields[i];
            // A condition decides alone, with no chance involved: for bit 2 and a tested value of
            // 4, (4 >> 2) & 1 is 1 and the field must be given. Other fields are given if
            // required, or by a coin toss if optional.
            bool present = f.condField >= 0 ? (conditions[f.condField] >> f.condBit) & 1
                                            : !f.optional || pick(0, 1);
            if (!present) continue;
            Plain& fv = v.set(f.name, Plain());
            if (f.list) {
                // A list's count may not pass eight times the bytes after it,
                // which elements that take no bytes cannot always meet.
                fv = Plain::makeTable();
                int most = f.kind == kw::data::Declared && takesNoBytes(s, f.type) ? 0 : 3;
                for (int n = pick(0, most); n > 0; --n)
                    fv.items.push_back(element(s, f.kind, f.type));
            } else {
                fv = element(s, f.kind, f.type);
                // A negative number is stored as 0 to match the codec, where it has no bits set.
                // It also avoids converting a negative double to an unsigned type, which is
                // undefined.
                if (fv.kind == Plain::Number)
                    conditions[i] = fv.number > 0 ? static_cast<std::uint64_t>(fv.number) : 0;
            }
        }
        return v;
    }

  private:
    // True for a record with no header whose fields are themselves records of no bytes, and so for
    // one with no fields. Aliases and enums hold a number and do take bytes. A conditional field
    // means that the record also has an integer to test, so it cannot be empty.
    static bool takesNoBytes(const Systems& s, std::uint32_t type) {
        const Systems::Type& t = s.types()[type];
        if (t.kind != Systems::Record || t.headerBytes) return false;
        for (const Systems::Field& f : t.fields)
            if (f.list || f.condField >= 0 || f.kind != kw::data::Declared ||
                !takesNoBytes(s, f.type))
                return false;
        return true;
    }

    // Both ends are included, and low must not be above high.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    Systems::Type randomType(int index) {
        Systems::Type t;
        t.name = "t" + std::to_string(index);
        t.kind = static_cast<std::uint8_t>(pick(0, 2));
        // Covers the eight fixed-size integer kinds and leaves out the two variable-length ones.
        t.base = static_cast<std::uint8_t>(pick(0, 7));
        // At least one name, since element has to pick one. Counting n down keeps the names
        // distinct.
        if (t.kind == Systems::Enum)
            for (int n = pick(1, 5); n > 0; --n) t.names.push_back("v" + std::to_string(n));
        if (t.kind == Systems::Record) t.fields = randomFields(types_.size());
        return t;
    }

    // Fields may refer to types with an index below typeLimit. Kind 14, Declared, is drawn only if
    // there is such a type, so the pick of an index has a valid range.
    std::vector<Systems::Field> randomFields(std::size_t typeLimit) {
        std::vector<Systems::Field> fields;
        for (int n = pick(0, 6); n > 0; --n) {
            Systems::Field f;
            f.name = "f" + std::to_string(fields.size());
            f.kind = static_cast<std::uint8_t>(pick(0, typeLimit ? 14 : 13));
            if (f.kind == kw::data::Declared)
                f.type = static_cast<std::uint32_t>(pick(0, int(typeLimit) - 1));
            f.list = pick(0, 3) == 0;
            f.optional = pick(0, 3) == 0;
            // A condition needs a field that is sure to be there and to hold one integer, so
            // lists, optional fields and fields with a condition of their own are left out.
            std::vector<int> testable;
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (fields[i].kind <= kw::data::VarInt && !fields[i].list && !fields[i].optional &&
                    fields[i].condField < 0)
                    testable.push_back(static_cast<int>(i));
            // A field is made optional or conditional, not both, and gets a condition one time in
            // three when there is a field to test.
            if (!f.optional && !testable.empty() && pick(0, 2) == 0) {
                f.condField = testable[static_cast<std::size_t>(pick(0, int(testable.size()) - 1))];
                f.condBit = static_cast<std::uint32_t>(pick(0, 3));
            }
            fields.push_back(f);
        }
        return fields;
    }

    // The 64-bit and variable-length kinds stop at 2^53, up to which a double holds each whole
    // number exactly. Beyond that a value could change on the way without any error in the codec.
    double integer(std::uint8_t kind) {
        static const double low[] = {
            0, 0, 0, 0, -128, -32768, -2147483648.0, -9007199254740992.0, 0, -9007199254740992.0};
        static const double high[] = {
            255,   65535,        4294967295.0,       9007199254740992.0, 127,
            32767, 2147483647.0, 9007199254740992.0, 9007199254740992.0, 9007199254740992.0};
        // A quarter of the numbers are 0 to 15, which mixes the four low bits that randomFields
        // uses for conditions.
        if (pick(0, 3) == 0) return pick(0, 15);
        return std::floor(std::uniform_real_distribution<double>(low[kind], high[kind])(rng_));
    }

    Plain element(const Systems& s, std::uint8_t kind, std::uint32_t type) {
        if (kind <= kw::data::VarInt) return Plain::fromNumber(integer(kind));
        switch (kind) {
        case kw::data::Bool:
            return Plain::fromBool(pick(0, 1));
        case kw::data::F32:
            // Eighths up to 125 are exact in a float, so the value comes back equal and needs no
            // tolerance.
            return Plain::fromNumber(static_cast<float>(pick(-1000, 1000)) / 8.0f);
        case kw::data::Str:
        case kw::data::ByteText: {
            std::string t;
            // Any byte value may occur, zero included, so both text kinds must rely on the length
            // and not on a terminator or a valid encoding.
            for (int n = pick(0, 20); n > 0; --n) t += static_cast<char>(pick(0, 255));
            return Plain(t);
        }
        default:
            break;
        }
        const Systems::Type& t = s.types()[type];
        if (t.kind == Systems::Record) return value(s, t);
        if (t.kind == Systems::Alias) return Plain::fromNumber(integer(t.base));
        // An enum with a signed base is held to 128 names, because 127 is the highest index an i8
        // can carry.
        std::size_t limit =
            t.base >= kw::data::I8 ? std::min<std::size_t>(t.names.size(), 128) : t.names.size();
        // The name is used, not the index, because decoding yields names and the two values are
        // compared directly.
        return Plain(t.names[static_cast<std::size_t>(pick(0, int(limit) - 1))]);
    }

    std::mt19937 rng_;
    std::vector<Systems::Type> types_;
    std::vector<Systems::Message> messages_;
};

TEST(Codec, RandomValuesOfRandomDefinitionsRoundTrip) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        RandomSystems random(seed);
        Systems s;
        std::string error;
        ASSERT_TRUE(s.parse(random.definition(), error)) << "seed " << seed << ": " << error;
        for (const Systems::Message& m : s.messages()) {
            for (int round = 0; round < 5; ++round) {
                // Conditions and list sizes depend on the parsed definition, so the value is made
                // from s and not from the generator's own lists.
                Plain v = random.value(s, m.record);
                Bytes out;
                ASSERT_TRUE(s.encode(m.name, 0, v, out, error)) << "seed " << seed << ": " << error;
                kw::Reader in(out);
                // Reading the number leaves the reader at the start of the record, which is where
                // decode expects it.
                ASSERT_EQ(in.readLeb128(), m.number);
                Plain back;
                ASSERT_TRUE(s.decode(m.number, 1, in, back))
                    << "seed " << seed << " " << showPlain(v);
                // Bytes left over would mean that the two directions disagree on the size of some
                // field, even if the values match.
                EXPECT_TRUE(in.atEnd());
                EXPECT_TRUE(samePlain(v, back)) << "seed " << seed << ": " << showPlain(v)
                                                << " came back as " << showPlain(back);
            }
        }
    }
}

} // namespace
