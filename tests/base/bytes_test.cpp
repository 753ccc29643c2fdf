// Byte reader count rules, LEB128 limits, append forms, hex text and mapping.
#include "base/bytes.hpp"
#include "base/mapped_file.hpp"
#include "base/plain.hpp"
#include "base/replace_file.hpp"
#include "tests/scratch_folder.hpp"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using kw::Bytes;

// This program's own unlink: while `plantAt` is set, removing that name
// plants a link there to `plantTarget`, inside the window between removing
// a temporary name and creating the file at it.
const char* plantAt = nullptr;
// Must be set whenever plantAt is. Both pointers only borrow their text, so the strings behind
// them must outlive the armed period.
const char* plantTarget = nullptr;

// Defined in the program itself, this takes the place of the C library's function for calls that
// resolve to this symbol, which lets a test act between two steps inside replaceFile.
extern "C" int unlink(const char* path) noexcept {
    // Uses the system call directly, since calling unlink here would call this function again.
    const int result = int(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
    // The result of the removal is not looked at: the link is planted even if no file had that
    // name. Clearing plantAt first limits it to one link and tells the test that the removal took
    // place.
    if (plantAt && std::strcmp(plantAt, path) == 0) {
        plantAt = nullptr;
        ::symlink(plantTarget, path);
    }
    return result;
}

namespace {

Bytes hex(std::string_view s) { return kw::hexDecode(s); }

// Selects the Reader method, so that a single table can cover all of them.
enum class Op { U8, U16, U32, U64, Leb, Varint, Length, Text };

// A failed read is expected to give the value 0 and to leave 0 bytes, whatever the input still
// held.
struct ReadCase {
    const char* input;
    Op op;
    std::uint64_t value;
    bool failed;
    std::size_t left; // bytes left after the read
};

// Brings each read to one integer for the table. For text that is its length, and the text itself
// goes to *text, which the other operations leave alone.
std::uint64_t run(kw::Reader& r, Op op, std::string* text) {
    switch (op) {
    case Op::U8:
        return r.readU8();
    case Op::U16:
        return r.readU16();
    case Op::U32:
        return r.readU32();
    case Op::U64:
        return r.readU64();
    case Op::Leb:
        return r.readLeb128();
    case Op::Varint:
        return r.readVarint();
    case Op::Length:
        return r.readLength();
    case Op::Text:
        *text = r.readText();
        return text->size();
    }
    return 0;
}

// readVarint reads a count and accepts at most 8 per byte that remains, while readLength accepts
// at most the bytes that remain. readLeb128 has only the 64-bit limit: nine bytes carry 63 bits,
// so the tenth may be 01 at most, and 02 would be bit 64.
TEST(Reader, ReadsAndCountRules) {
    const ReadCase cases[] = {
        {"0500", Op::Varint, 5, false, 1}, // 5 <= 8 x 1
        {"05", Op::Varint, 0, true, 0},    // 5 > 8 x 0
        {"00", Op::Varint, 0, false, 0},   // a count of 0 with nothing after it
        {"0900", Op::Varint, 0, true, 0},  // 9 > 8 x 1
        {"0800", Op::Varint, 8, false, 1},
        {"05", Op::Leb, 5, false, 0},   // not bounded
        {"8080", Op::Leb, 0, true, 0},  // cut short
        {"8000", Op::Leb, 0, false, 0}, // over-long form accepted
        {"ffffffffffffffffff01", Op::Leb, UINT64_MAX, false, 0},
        {"ffffffffffffffffff01", Op::Varint, 0, true, 0},
        {"ffffffffffffffffff02", Op::Leb, 0, true, 0},
        {"ffffffffffffffffffff", Op::Leb, 0, true, 0},
        {"03616263", Op::Length, 3, false, 3},
        {"04616263", Op::Length, 0, true, 0},
        {"03616263", Op::Text, 3, false, 0},
        {"04616263", Op::Text, 0, true, 0},
        {"010203", Op::U32, 0, true, 0},
        {"01020304", Op::U32, 0x04030201, false, 0},
        {"0102", Op::U16, 0x0201, false, 0},
        {"0102030405060708", Op::U64, 0x0807060504030201, false, 0},
        {"", Op::U8, 0, true, 0},
    };
    for (const ReadCase& c : cases) {
        Bytes in = hex(c.input);
        kw::Reader r(in.data(), in.size());
        std::string text;
        EXPECT_EQ(run(r, c.op, &text), c.value) << c.input;
        EXPECT_EQ(r.failed(), c.failed) << c.input;
        EXPECT_EQ(r.left(), c.left) << c.input;
    }
}

// A failed read must spoil all later ones: the three bytes are too few for a U32, and the U8 after
// it gives 0 and not the 01 still in the input. Callers can therefore read several fields and
// check failed() once.
TEST(Reader, FailureIsStickyAndTextKeepsZeroBytes) {
    Bytes in = hex("010203");
    kw::Reader r(in.data(), in.size());
    EXPECT_EQ(r.readU32(), 0u);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.readU8(), 0u);
    EXPECT_TRUE(r.failed());

    Bytes t = hex("03610062");
    kw::Reader r2(t.data(), t.size());
    // The length is given because a plain literal would end at the zero byte.
    EXPECT_EQ(r2.readText(), std::string("a\0b", 3));
    EXPECT_TRUE(r2.atEnd());
    // Nine bytes are wider than a 64-bit result and also more than the two present.
    EXPECT_EQ(kw::Reader(hex("0164")).readUnsigned(9), 0u);
}

// LEB128 puts the low 7 bits first: 300 is 2 * 128 + 44, so it becomes 44 + 0x80 = ac, then 02.
TEST(Append, VarintAndLittleEndian) {
    const std::pair<std::uint64_t, const char*> varints[] = {
        {0, "00"}, {127, "7f"}, {128, "8001"}, {300, "ac02"}, {UINT64_MAX, "ffffffffffffffffff01"}};
    for (auto [v, want] : varints) {
        Bytes out;
        kw::appendVarint(out, v);
        EXPECT_EQ(kw::hexEncode(out), want);
        kw::Reader r(out.data(), out.size());
        // Read with readLeb128 because readVarint would refuse 127 as a count with nothing behind
        // it.
        EXPECT_EQ(r.readLeb128(), v);
        EXPECT_TRUE(r.atEnd() && !r.failed());
    }
    Bytes out;
    kw::appendLE(out, 0x0102, 2);
    // A width of 0 appends nothing.
    kw::appendLE(out, 0x0102, 0);
    kw::appendByte(out, 0xAB);
    EXPECT_EQ(kw::hexEncode(out), "0201ab");
}

// Both letter cases decode, but encoding gives lower case.
TEST(Hex, EncodeAndDecode) {
    EXPECT_EQ(kw::hexEncode(Bytes{0x00, 0xAB}), "00ab");
    EXPECT_EQ(kw::hexDecode("00AB"), (Bytes{0x00, 0xAB}));
    EXPECT_EQ(kw::hexDecode("00ab"), (Bytes{0x00, 0xAB}));
    // Odd length, a wrong digit or a space gives an empty result. Empty input does too, so the
    // result alone cannot tell a bad text from an empty one.
    for (const char* bad : {"abc", "zz", "0g", "", " 0"})
        EXPECT_TRUE(kw::hexDecode(bad).empty()) << bad;
}

// Only a regular file with content can be mapped. A missing file, an empty one and a folder must
// fail and leave null data and size 0.
TEST(MappedFile, MapsWholeFilesAndRefusesOthers) {
    kwtest::ScratchFolder scratch("map");
    const std::filesystem::path& dir = scratch.path;
    auto full = dir / "full.bin", empty = dir / "empty.bin", other = dir / "other.bin";
    // Each stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before it is mapped.
    std::ofstream(full, std::ios::binary) << "hello";
    std::ofstream(empty, std::ios::binary);
    std::ofstream(other, std::ios::binary) << "xy";

    kw::MappedFile m;
    for (auto p : {dir / "missing", empty, dir}) {
        EXPECT_FALSE(m.open(p.string())) << p;
        EXPECT_EQ(m.data(), nullptr);
        EXPECT_EQ(m.size(), 0u);
    }
    ASSERT_TRUE(m.open(full.string()));
    EXPECT_EQ(kw::asText(m.bytes()), "hello");
    // Opening again without a close must replace the first mapping.
    ASSERT_TRUE(m.open(other.string()));
    EXPECT_EQ(kw::asText(m.bytes()), "xy");
    m.close();
    EXPECT_FALSE(m.isOpen());
    // Closing twice must do no harm.
    m.close();
}

// Follows one path through a first write, a replacement and a failed replacement. The options give
// the file mode and the suffix of the temporary name, which is .tmp by default.
TEST(ReplaceFile, ReplacesWholeKeepsModeAndLeavesOldOnFailure) {
    kwtest::ScratchFolder scratch("replace");
    const std::filesystem::path& dir = scratch.path;
    std::string path = (dir / "f").string(), error;
    ASSERT_TRUE(kw::replaceFile(path, kw::asBytes("old"), error, {0600, ".new"})) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(kw::replaceFile(path, kw::asBytes("new bytes"), error)) << error;
    kw::MappedFile m;
    ASSERT_TRUE(m.open(path));
    EXPECT_EQ(kw::asText(m.bytes()), "new bytes");
    // Neither temporary name may remain after a success.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    // A folder where the temporary file would go: the old file stays.
    std::filesystem::create_directory(path + ".tmp");
    // Content in the folder means that it cannot be removed as an empty one either.
    std::filesystem::create_directory(path + ".tmp/x");
    EXPECT_FALSE(kw::replaceFile(path, kw::asBytes("lost"), error));
    // Only the start of the message is compared, as the rest depends on the system.
    EXPECT_EQ(error.rfind("cannot create " + path + ".tmp: ", 0), 0u) << error;
    // m still maps the file opened earlier, so only a new open shows what the path holds now.
    ASSERT_TRUE(m.open(path));
    EXPECT_EQ(kw::asText(m.bytes()), "new bytes");
    m.close();
}

// Arms the unlink above so that a link appears at the temporary name right after replaceFile
// clears it. Creating the file must not follow that link, neither to an existing file nor to a
// missing one, which an ordinary create would make.
TEST(ReplaceFile, NeverWritesThroughALinkPlantedAtTheTemporaryName) {
    kwtest::ScratchFolder scratch("replace");
    const std::string path = scratch.file("f"), kept = scratch.file("kept"),
                      missing = scratch.file("missing");
    const std::string temporary = path + ".tmp";
    std::string error;
    ASSERT_TRUE(kw::replaceFile(path, kw::asBytes("old"), error)) << error;
    ASSERT_TRUE(kw::replaceFile(kept, kw::asBytes("kept"), error)) << error;
    for (const std::string& target : {kept, missing}) {
        plantAt = temporary.c_str();
        plantTarget = target.c_str();
        const bool replaced = kw::replaceFile(path, kw::asBytes("new"), error);
        EXPECT_EQ(plantAt, nullptr) << "the temporary name was not removed first";
        kw::MappedFile m;
        ASSERT_TRUE(m.open(path));
        // Both outcomes are allowed: replaceFile may succeed or give up, but the file must match
        // what it reported.
        EXPECT_EQ(kw::asText(m.bytes()), replaced ? "new" : "old") << target;
        ASSERT_TRUE(m.open(kept));
        EXPECT_EQ(kw::asText(m.bytes()), "kept") << target;
        m.close();
        EXPECT_FALSE(std::filesystem::exists(missing)) << target;
        // Disarmed before the cleanup, so that removing the name cannot plant another link. The
        // remove takes away a leftover link, not its target, and the next round starts clean.
        plantAt = nullptr;
        std::filesystem::remove(temporary);
    }
}

// Setting an existing name keeps its position and the number of fields. Names are compared over
// their full length, so "a" and "a" with a zero byte are two fields.
TEST(Plain, SetFindCopyMove) {
    kw::Plain t = kw::Plain::makeTable();
    t.set("a", kw::Plain::fromNumber(1));
    t.set("b", kw::Plain("x"));
    t.set("a", kw::Plain::fromNumber(2)); // replaced in place
    t.set(std::string("a\0", 2), kw::Plain::fromBool(true));
    ASSERT_EQ(t.fields.size(), 3u);
    EXPECT_EQ(t.fields[0].name, "a");
    EXPECT_EQ(t.fields[0].value.number, 2);
    EXPECT_EQ(t.fields[2].value.kind, kw::Plain::Boolean);
    t.items.push_back(kw::Plain("item"));
    // Items are separate from fields, so find does not reach them by number. On a value that is
    // not a table it gives null.
    EXPECT_EQ(t.find("1"), nullptr);
    EXPECT_EQ(kw::Plain("text").find("a"), nullptr);
    EXPECT_EQ(kw::Plain().find("a"), nullptr);

    kw::Plain nested = kw::Plain::makeTable();
    // The lossy mark belongs to one value: a copy keeps it on the nested table, and the table
    // around it stays unmarked.
    nested.lossy = true;
    t.set("n", std::move(nested));
    kw::Plain copy = t;
    EXPECT_FALSE(copy.lossy);
    EXPECT_TRUE(copy.find("n")->lossy);

    kw::Plain moved = std::move(copy);
    // A moved-from Plain must be empty. The standard does not promise that for a moved
    // std::string, so Plain's own move has to ensure it.
    EXPECT_TRUE(copy.fields.empty() && copy.items.empty() && copy.text.empty());
    EXPECT_EQ(moved.fields.size(), 4u);
    kw::Plain s("abc"), d;
    d = std::move(s);
    EXPECT_EQ(d.text, "abc");
    EXPECT_TRUE(s.text.empty());
}

} // namespace
