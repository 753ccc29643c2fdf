// Pack reader: header and index rules, placement of blocks, the entry size
// cap, block decoding (plain, LZ, sealed) and its checks, the pack key and
// key files, duplicate names, the digest, and reads from several threads.
#include "base/hash.hpp"
#include "base/lz.hpp"
#include "base/pack.hpp"
#include "tests/base/packs/pack_fixture.hpp"
#include "tests/base/packs/samples.hpp"

#include <gtest/gtest.h>
#include <thread>

using kw::Bytes;
using kwtest::RawBlock;
using kwtest::RawEntry;

namespace {

// Writes small packs record by record, opens them from a scratch folder and checks what the reader
// accepts and gives back. A test lists raw blocks and entries, the fixture's writers turn them
// into file bytes, and PackReader opens the file and reads entries by name or by record;
// IndexRules instead feeds header and index bytes straight to PackIndex. The pack key is shared by
// the whole process, so it is cleared around each test, and a test must install one before it can
// read sealed blocks.
class PackTest : public ::testing::Test {
  protected:
    // Clearing on both sides keeps tests independent of their order: a key left installed would
    // let a sealed block read where the test expects "no key installed".
    void SetUp() override { kw::clearPackKey(); }
    void TearDown() override { kw::clearPackKey(); }

    // Only the verdict comes back: the reader dies with the call, so tests that look at contents
    // open their own. Each call uses the name p.pack.
    bool opens(const Bytes& file) {
        kw::PackReader reader;
        return reader.open(scratch.file("p.pack", file));
    }

    // GoogleTest builds a new fixture object for each test, so each test gets its own folder
    // object and file names may repeat between tests.
    kwtest::ScratchFolder scratch;
};

// Takes the characters without a closing zero, so text("hello") is 5 bytes and matches the sizes
// written in the records.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// One plain block "hello" in entry "a".
Bytes helloPack() {
    Bytes hello = text("hello");
    // A block record is offset, stored size, plain size, hash, flags. Offset and stored size stay
    // 0 here, yet reads must return "hello", so rawPack has to supply both from the stored bytes.
    // An entry is name, kind, size, block numbers.
    return kwtest::rawPack({{0, 0, 5, kw::contentHash(hello), 0}}, {hello}, {{"a", 1, 5, {0}}});
}

TEST_F(PackTest, HeaderRules) {
    Bytes good = helloPack();
    Bytes badMagic = good, version2 = good;
    // Each variant changes one byte of a pack that opens, so a refusal can only come from that
    // byte: byte 0 is in the magic, byte 4 in the version, byte 24 is the low byte of the index
    // length.
    badMagic[0] = 'k';
    version2[4] = 2;
    Bytes lowIndexLength = good;
    // 25 x 1 + 11 x 1 = 36 is the least; the real index is longer, so the
    // file holds enough bytes either way.
    lowIndexLength[24] = 35;
    struct Case {
        const char* name;
        Bytes file;
        bool ok;
    };
    // 31 bytes is one short of the 32-byte header. An index of length 0 reads nothing, so its
    // offset of 2^40 does no harm; length 1 at offset 32 needs a 33rd byte that the header-only
    // file lacks.
    const Case cases[] = {
        {"written pack", good, true},
        {"empty file", {}, false},
        {"31 bytes", Bytes(good.begin(), good.begin() + 31), false},
        {"wrong magic", badMagic, false},
        {"version 2", version2, false},
        {"index length below 25 B + 11 F", lowIndexLength, false},
        {"no entries, index length 0, offset far away", kwtest::rawHeader(0, 0, 1ull << 40, 0),
         true},
        {"no entries, index length 1 past the end", kwtest::rawHeader(0, 0, 32, 1), false},
    };
    for (const Case& c : cases) EXPECT_EQ(opens(c.file), c.ok) << c.name;
}

TEST_F(PackTest, IndexRules) {
    Bytes hello = text("hello");
    std::uint64_t h = kw::contentHash(hello);
    struct Case {
        const char* name;
        std::vector<RawBlock> blocks;
        std::vector<RawEntry> entries;
        int trailing; // a byte added to (1) or cut from (-1) the index
        bool ok;
    };
    // An entry's size must equal the sum of its blocks' plain sizes, here 5. The limits are tried
    // on both sides: plain size 1048576 passes and 1048577 fails, stored size 1048592 (16 more)
    // passes and 1048593 fails. Those blocks belong to no entry, so the limits hold for a block by
    // itself. Flags 0xFC leave bits 0 and 1 clear, which makes a plain block.
    const Case cases[] = {
        {"plain entry", {{0, 5, 5, h, 0}}, {{"a", 0, 5, {0}}}, 0, true},
        {"byte after the last entry", {{0, 5, 5, h, 0}}, {{"a", 0, 5, {0}}}, 1, false},
        {"index a byte short", {{0, 5, 5, h, 0}}, {{"a", 0, 5, {0}}}, -1, false},
        {"sizes add to one more", {{0, 5, 5, h, 0}}, {{"a", 0, 6, {0}}}, 0, false},
        {"sizes add to one less", {{0, 5, 5, h, 0}}, {{"a", 0, 4, {0}}}, 0, false},
        {"block number not below B", {{0, 5, 5, h, 0}}, {{"a", 0, 5, {1}}}, 0, false},
        // Only the bound is wrong: with no blocks there is no size to add, so
        // an empty entry naming block 0 would add up.
        {"block number B of no blocks", {}, {{"a", 0, 0, {0}}}, 0, false},
        {"empty name and no blocks", {}, {{"", 0, 0, {}}}, 0, true},
        {"size 1048576 and stored 1048592", {{0, 1048592, 1048576, 0, 0}}, {}, 0, true},
        {"size 1048577", {{0, 5, 1048577, 0, 0}}, {}, 0, false},
        {"stored size 1048593", {{0, 1048593, 5, 0, 0}}, {}, 0, false},
        {"flag bits 2 to 7 ignored", {{0, 5, 5, h, 0xFC}}, {{"a", 0, 5, {0}}}, 0, true},
    };
    for (const Case& c : cases) {
        Bytes index = kwtest::rawIndex(c.blocks, c.entries);
        // The edit comes before the header is built, so the header's index length fits the edited
        // bytes and the refusal must come from parsing the records.
        if (c.trailing > 0) index.push_back(0);
        if (c.trailing < 0) index.pop_back();
        kw::PackIndex pi;
        Bytes header =
            kwtest::rawHeader(static_cast<std::uint32_t>(c.entries.size()),
                              static_cast<std::uint32_t>(c.blocks.size()), 32, index.size());
        // The header goes first because it brings the block and entry counts that readEntries
        // needs. No file is involved, so a block of 1048592 stored bytes passes here; whether
        // blocks fit the file is tested through open.
        ASSERT_TRUE(pi.readHeader(header)) << c.name;
        EXPECT_EQ(pi.readEntries(index), c.ok) << c.name;
        if (!c.ok) {
            // A refused index must leave nothing half parsed behind, even when the fault is its
            // last byte.
            EXPECT_TRUE(pi.blocks.empty() && pi.entries.empty()) << c.name;
        }
    }
}

TEST_F(PackTest, EntriesAboveOneGibibyteAreRefusedAtOpen) {
    // One 1 MiB block listed 1024 times is an entry of exactly 1 GiB; once
    // more and the pack does not open, so nothing ever reserves it.
    Bytes block(1 << 20, 0);
    // Compressed zeros keep the file tiny while the entry claims 1 GiB.
    Bytes stored = kw::lzCompress(block);
    RawBlock b{0, 0, 1u << 20, kw::contentHash(block), kw::kBlockCompressed};
    // 1024 references to block 0 of 2^20 bytes add up to 2^30, so the size is consistent and
    // exactly at the cap.
    RawEntry e{"big", 0, 1ull << 30, std::vector<std::uint64_t>(1024, 0)};
    EXPECT_TRUE(opens(kwtest::rawPack({b}, {stored}, {e})));
    // Size and block list grow together to 1025 MiB. The sum still agrees, so only the cap can
    // refuse the pack.
    e.size += 1u << 20;
    e.blocks.push_back(0);
    EXPECT_FALSE(opens(kwtest::rawPack({b}, {stored}, {e})));
}

TEST_F(PackTest, BlocksMustLieInsideTheFile) {
    Bytes hello = text("hello");
    std::uint64_t h = kw::contentHash(hello);
    Bytes pack = kwtest::rawPack({{0, 0, 5, h, 0}}, {hello}, {{"a", 0, 5, {0}}});
    // Move the block's offset: the stored bytes end exactly at the end of
    // the file, then one byte past it. A block with no stored bytes may
    // point anywhere.
    auto withOffset = [&](std::uint64_t offset, std::uint32_t stored) {
        Bytes index = kwtest::rawIndex({{offset, stored, 5, h, 0}}, {{"a", 0, 5, {0}}});
        // The index starts at 37: 32 header bytes plus the 5 bytes of "hello".
        Bytes out = kwtest::rawHeader(1, 1, 37, index.size());
        out.insert(out.end(), hello.begin(), hello.end());
        out.insert(out.end(), index.begin(), index.end());
        return out;
    };
    // Block records have a fixed length of 25 bytes, so the file size found with offset 0 holds
    // for the other offsets too.
    std::uint64_t fileSize = withOffset(0, 5).size();
    // The block now covers the last 5 bytes of the index, which do not hash to h. It still opens,
    // because open checks placement and leaves contents to the read.
    EXPECT_TRUE(opens(withOffset(fileSize - 5, 5)));
    EXPECT_FALSE(opens(withOffset(fileSize - 4, 5)));
    EXPECT_FALSE(opens(withOffset(fileSize + 1, 5)));
    // This offset plus 5 wraps round to 2 in 64 bits, so a check that merely compared the sum with
    // the file size would let it through.
    EXPECT_FALSE(opens(withOffset(~0ull - 2, 5)));
    EXPECT_TRUE(opens(withOffset(~0ull, 0)));
}

TEST_F(PackTest, ReadsPlainCompressedAndSealedBlocks) {
    kw::Key32 key = kwtest::testKey(1);
    Bytes plain = kwtest::madeInputs(3000)[2].bytes;
    // The hash is taken from the plain bytes in all four forms, and it also gives the nonce of the
    // sealed ones.
    std::uint64_t h = kw::contentHash(plain);
    Bytes lz = kw::lzCompress(plain);
    Bytes sealedPlain = kw::aeadSeal(key, kw::counterNonce(h), plain);
    // Compression comes before sealing, so the reader has to unseal first and decompress second.
    Bytes sealedLz = kw::aeadSeal(key, kw::counterNonce(h), lz);
    std::uint32_t n = static_cast<std::uint32_t>(plain.size());
    // Flag bit 0 means compressed and bit 1 sealed, so flags 0 to 3 cover the four combinations.
    // The size is that of the plain bytes in each.
    std::vector<RawBlock> blocks = {
        {0, 0, n, h, 0}, {0, 0, n, h, 1}, {0, 0, n, h, 2}, {0, 0, n, h, 3}};
    std::vector<RawEntry> entries = {{"plain", 0, n, {0}},
                                     {"lz", 0, n, {1}},
                                     {"sealed", 0, n, {2}},
                                     {"sealed lz", 0, n, {3}},
                                     {"all four", 0, 4ull * n, {0, 1, 2, 3}}};
    kw::PackReader reader;
    ASSERT_TRUE(reader.open(scratch.file(
        "p.pack", kwtest::rawPack(blocks, {plain, lz, sealedPlain, sealedLz}, entries))));
    Bytes out;
    EXPECT_TRUE(reader.read("plain", out) && out == plain);
    EXPECT_TRUE(reader.read("lz", out) && out == plain);
    // out still holds the bytes of the read before, so this also shows that a failed read empties
    // it.
    EXPECT_FALSE(reader.read("sealed", out)) << "no key installed";
    EXPECT_TRUE(out.empty());
    // The reader is already open. The key is looked up when a block is read, so installing or
    // changing it later takes effect without a new open.
    kw::setPackKey(key);
    EXPECT_TRUE(reader.read("sealed", out) && out == plain);
    EXPECT_TRUE(reader.read("sealed lz", out) && out == plain);
    ASSERT_TRUE(reader.read("all four", out));
    EXPECT_EQ(out.size(), 4u * n);
    kw::setPackKey(kwtest::testKey(2));
    EXPECT_FALSE(reader.read("sealed lz", out)) << "another key";
    EXPECT_FALSE(reader.read("missing", out));
}

TEST_F(PackTest, DamagedBlocksFailOnlyTheirEntries) {
    kw::Key32 key = kwtest::testKey(3);
    kw::setPackKey(key);
    // Both texts are 10 bytes long, so the swapped block passes each size check and only its hash
    // gives it away.
    Bytes good = text("good bytes"), bad = text("bad bytes!");
    std::uint64_t hg = kw::contentHash(good);
    // A sealed block's hash is only its nonce: any value sealed with that
    // value's nonce reads.
    std::uint64_t anyHash = 0x1234567890abcdefull;
    Bytes sealedAnyHash = kw::aeadSeal(key, kw::counterNonce(anyHash), good);
    // Sealed with the nonce of hg + 1 while the record says hg, so unsealing with the recorded
    // nonce must fail.
    Bytes sealedWrongNonce = kw::aeadSeal(key, kw::counterNonce(hg + 1), good);
    Bytes badLz = kw::lzCompress(good);
    badLz.back() ^= 1;
    // Blocks and stored bytes are matched by position: the sixth record claims 11 plain bytes over
    // 10 stored ones, and the seventh sets the compressed flag on bytes that are not compressed.
    std::vector<RawBlock> blocks = {{0, 0, 10, hg, 0}, {0, 0, 10, hg, 0}, {0, 0, 10, anyHash, 2},
                                    {0, 0, 10, hg, 2}, {0, 0, 10, hg, 1}, {0, 0, 11, hg, 0},
                                    {0, 0, 10, hg, 1}};
    std::vector<Bytes> stored = {good, bad, sealedAnyHash, sealedWrongNonce, badLz, good, good};
    std::vector<RawEntry> entries = {{"good", 0, 10, {0}},
                                     {"hash mismatch", 0, 10, {1}},
                                     {"sealed, any hash", 0, 10, {2}},
                                     {"sealed, wrong nonce", 0, 10, {3}},
                                     {"bad lz", 0, 10, {4}},
                                     {"stored size differs", 0, 11, {5}},
                                     {"lz flag on plain bytes", 0, 10, {6}},
                                     {"good then bad", 0, 20, {0, 1}}};
    kw::PackReader reader;
    ASSERT_TRUE(reader.open(scratch.file("p.pack", kwtest::rawPack(blocks, stored, entries))));
    for (const auto& e : reader.entries) {
        // Starts non-empty so that a failed read has to clear it. For "good then bad" this also
        // means the 10 good bytes already decoded must not remain.
        Bytes out = {1};
        bool ok = e.name == "good" || e.name == "sealed, any hash";
        EXPECT_EQ(reader.readEntry(e, out), ok) << e.name;
        EXPECT_EQ(out.empty(), !ok) << e.name;
    }
}

TEST_F(PackTest, LaterDuplicateNameWinsAndDigestHasBoth) {
    // Equal lengths make the two entries alike in name, kind and size, so the bytes alone tell
    // which one was read.
    Bytes one = text("one"), two = text("two");
    std::vector<RawBlock> blocks = {{0, 0, 3, kw::contentHash(one), 0},
                                    {0, 0, 3, kw::contentHash(two), 0}};
    kw::PackReader both, first;
    ASSERT_TRUE(both.open(scratch.file(
        "both.pack", kwtest::rawPack(blocks, {one, two}, {{"x", 0, 3, {0}}, {"x", 0, 3, {1}}}))));
    ASSERT_TRUE(first.open(
        scratch.file("first.pack", kwtest::rawPack(blocks, {one, two}, {{"x", 0, 3, {0}}}))));
    Bytes out;
    ASSERT_TRUE(both.read("x", out));
    EXPECT_EQ(out, two);
    EXPECT_NE(both.digest(), first.digest());
}

TEST_F(PackTest, DigestFollowsContentsNotLayout) {
    kw::Key32 key = kwtest::testKey(4);
    kw::setPackKey(key);
    Bytes a = kwtest::madeInputs(2000)[2].bytes, b = text("bee");
    std::uint64_t ha = kw::contentHash(a), hb = kw::contentHash(b);
    std::uint32_t na = static_cast<std::uint32_t>(a.size());
    std::vector<RawEntry> entries = {{"a", 1, na, {0}}, {"b", 4, 3, {1}}, {"", 0, 0, {}}};
    // The entry order changes but the block numbers inside the entries do not, so each name keeps
    // its contents.
    std::vector<RawEntry> reversed(entries.rbegin(), entries.rend());
    kw::PackReader p1, p2, p3, p4;
    ASSERT_TRUE(p1.open(scratch.file(
        "1", kwtest::rawPack({{0, 0, na, ha, 0}, {0, 0, 3, hb, 0}}, {a, b}, entries))));
    ASSERT_TRUE(p2.open(scratch.file(
        "2", kwtest::rawPack({{0, 0, na, ha, 0}, {0, 0, 3, hb, 0}}, {a, b}, reversed))));
    // Same contents stored another way: "a" compressed, "b" sealed. The records keep the hashes of
    // the plain bytes, so the digest must not move.
    ASSERT_TRUE(p3.open(scratch.file(
        "3", kwtest::rawPack({{0, 0, na, ha, 1}, {0, 0, 3, hb, 2}},
                             {kw::lzCompress(a), kw::aeadSeal(key, kw::counterNonce(hb), b)},
                             entries))));
    std::vector<RawEntry> otherKind = entries;
    // Kind goes from 4 to 5 with the bytes unchanged: the kind counts towards the digest.
    otherKind[1].kind = 5;
    ASSERT_TRUE(p4.open(scratch.file(
        "4", kwtest::rawPack({{0, 0, na, ha, 0}, {0, 0, 3, hb, 0}}, {a, b}, otherKind))));
    EXPECT_EQ(p1.digest(), p2.digest());
    EXPECT_EQ(p1.digest(), p3.digest());
    EXPECT_NE(p1.digest(), p4.digest());
}

TEST_F(PackTest, ReopenAndFailedOpenDropContents) {
    kw::PackReader reader;
    ASSERT_TRUE(reader.open(scratch.file("hello.pack", helloPack())));
    EXPECT_NE(reader.find("a"), nullptr);
    // The text is 33 bytes, longer than the header, so it is refused for what it says and not for
    // being short.
    EXPECT_FALSE(reader.open(scratch.file("bad.pack", text("not a pack at all, no no no no no"))));
    EXPECT_EQ(reader.find("a"), nullptr);
    EXPECT_TRUE(reader.entries.empty() && reader.blocks.empty());
    EXPECT_FALSE(reader.open(scratch.path("missing.pack")));
    // The same reader must work again after two failed opens.
    ASSERT_TRUE(reader.open(scratch.path("hello.pack")));
    Bytes out;
    EXPECT_TRUE(reader.read("a", out));
    EXPECT_EQ(out, text("hello"));
}

TEST_F(PackTest, ForeignRecordsAreCheckedToo) {
    kw::PackReader reader;
    ASSERT_TRUE(reader.open(scratch.file("hello.pack", helloPack())));
    // readBlock and readEntry take records from the caller, so the checks made at open do not
    // cover them. Offset 1000 lies past the end of this tiny file, and block 7 does not exist in a
    // pack whose only block is 0.
    kw::PackBlock outside{1000, 5, 5, 0, 0};
    kw::PackEntry unknownBlock{"z", 0, 5, {7}};
    Bytes out = {1};
    EXPECT_FALSE(reader.readBlock(outside, out));
    EXPECT_FALSE(reader.readEntry(unknownBlock, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(PackTest, ThreadsReadAtOnce) {
    kw::setPackKey(kwtest::testKey(5));
    std::vector<RawBlock> blocks;
    std::vector<Bytes> stored;
    std::vector<RawEntry> entries;
    std::vector<Bytes> plains;
    for (int i = 0; i < 8; ++i) {
        // i % 3 picks pixels, random bytes or words and i % 4 the flags, so the eight blocks are
        // eight different pairs. Pixel inputs are cut to a multiple of 4 bytes, hence plain.size()
        // below rather than 100000 + i.
        Bytes plain = kwtest::madeInputs(100000 + i)[i % 3].bytes;
        std::uint64_t h = kw::contentHash(plain);
        std::uint8_t flags = static_cast<std::uint8_t>(i % 4);
        Bytes s = flags & 1 ? kw::lzCompress(plain) : plain;
        if (flags & 2) s = kw::aeadSeal(kwtest::testKey(5), kw::counterNonce(h), s);
        blocks.push_back({0, 0, static_cast<std::uint32_t>(plain.size()), h, flags});
        stored.push_back(s);
        entries.push_back(
            {"e" + std::to_string(i), 0, plain.size(), {static_cast<std::uint64_t>(i)}});
        plains.push_back(plain);
    }
    kw::PackReader reader;
    ASSERT_TRUE(reader.open(scratch.file("t.pack", kwtest::rawPack(blocks, stored, entries))));
    // The threads only count mismatches; the one expectation runs on the main thread after the
    // joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own buffer and shares only the reader, the key and the expected
            // bytes. Starting at entry t makes the threads tend to read different blocks at the
            // same moment.
            Bytes out;
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i < 8; ++i)
                    if (!reader.read("e" + std::to_string((i + t) % 8), out) ||
                        out != plains[(i + t) % 8])
                        ++wrong;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(PackTest, KeyFiles) {
    kw::Key32 key = kwtest::testKey(6);
    Bytes raw(key.begin(), key.end());
    // Two spaces, 64 digits and a newline: 67 bytes, so the file's length alone cannot decide
    // which form it has.
    std::string hexText = "  " + kw::hexEncode(raw) + "\n";
    struct Case {
        const char* name;
        Bytes contents;
        bool ok;
    };
    const Case cases[] = {
        {"32 bytes", raw, true},
        {"64 hex digits and white space", Bytes(hexText.begin(), hexText.end()), true},
        {"31 bytes", Bytes(raw.begin(), raw.end() - 1), false},
        {"63 hex digits", text(kw::hexEncode(raw).substr(1)), false},
        {"not hex", text(std::string(64, 'g')), false},
    };
    for (const Case& c : cases) {
        // SetUp runs once per test, not per case. Without this, the key of a case that loaded
        // would still be there when a later case has to leave none.
        kw::clearPackKey();
        std::string error;
        EXPECT_EQ(kw::loadPackKey(scratch.file("key", c.contents), error), c.ok) << c.name;
        EXPECT_EQ(kw::packKey() != nullptr, c.ok) << c.name;
        if (c.ok) {
            EXPECT_TRUE(*kw::packKey() == key) << c.name;
        }
        // The error text is set exactly when loading fails, so callers can print it without a
        // check.
        EXPECT_EQ(error.empty(), c.ok) << c.name << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(kw::loadPackKey(scratch.path("no such key"), error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

} // namespace
