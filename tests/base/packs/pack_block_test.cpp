// Pack builder and update blocks: packs written by the builder read back
// entry for entry; their plans parse and every small form rebuilds its
// stored block exactly; damaged, foreign and mis-flagged blocks are refused;
// and the plan's own rules.
#include "base/hash.hpp"
#include "base/lz.hpp"
#include "base/pack_block.hpp"
#include "tests/base/packs/pack_fixture.hpp"
#include "tests/base/packs/samples.hpp"
#include "tools/packer/lib/pack_writer.hpp"
#include "tools/packer/lib/range_encoder.hpp"

#include <gtest/gtest.h>

using kw::Bytes;

namespace {

// One call to the writer's add. Empty options take the writer's defaults; {true, true} asks for a
// sealed entry, which needs a key.
struct Input {
    std::string name;
    std::uint8_t kind;
    Bytes data;
    kw::packer::EntryOptions options;
};

// Multi-block, sealed, incompressible, empty and repeated entries.
std::vector<Input> inputs() {
    // The extra 77 bytes keep the last block from having a round size.
    auto made = kwtest::madeInputs((5u << 19) + 77); // two and a half blocks
    std::vector<Input> out = {
        {"pixels", 0, made[0].bytes, {}},
        {"sealed/words", 1, made[2].bytes, {true, true}},
        {"random", 2, Bytes(made[1].bytes.begin(), made[1].bytes.begin() + 300000), {}},
        {"sealed random",
         4,
         Bytes(made[1].bytes.begin(), made[1].bytes.begin() + 5000),
         {true, true}},
        {"empty", 0, {}, {}},
        {"pixels again", 0, made[0].bytes, {}},
    };
    // Names must differ across the whole list, since the writer refuses a name it already holds.
    for (auto& f : kwtest::machineFiles(3 << 20)) out.push_back({f.name, 0, f.bytes, {}});
    return out;
}

// One build of all inputs, shared by the tests (range coding them takes a
// while): the writer, its plan and small forms, and the pack's bytes.
struct Built {
    kw::Key32 key = kwtest::testKey(9);
    std::vector<Input> all = inputs();
    kw::packer::PackWriter writer;
    Bytes plan, small, packBytes;
    std::string error;

    // The key is set before the first add because sealed entries are refused without one. A
    // failure at any step leaves packBytes empty and the reason in error, which is what SetUp
    // tests for.
    Built() {
        writer.setKey(key);
        for (const Input& in : all)
            if (!writer.add(in.name, in.kind, in.data, in.options, error)) return;
        // The pack is taken only once the site forms succeed, so an empty packBytes also reports a
        // failure there.
        if (writer.site(plan, small, error)) packBytes = writer.pack();
    }
};

class PackBuildTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pack key is shared by the whole process. Clearing it before and after each test lets
        // a test rely on starting without one, as ForeignOrDamagedSmallFormsAreRefused does.
        kw::clearPackKey();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // missing pack.
        ASSERT_FALSE(b.packBytes.empty()) << b.error;
        path = scratch.file("built.pack", b.packBytes);
    }
    void TearDown() override { kw::clearPackKey(); }

    // GoogleTest makes a new fixture object for each test; the local static keeps the slow build
    // to one per process.
    static const Built& built() {
        static const Built once;
        return once;
    }
    // Members are initialised in the order they are declared, so b must stay above the references
    // that are bound to its parts. They all alias the shared build, hence the const.
    const Built& b = built();
    const kw::Key32& key = b.key;
    const std::vector<Input>& all = b.all;
    const kw::packer::PackWriter& writer = b.writer;
    const Bytes &plan = b.plan, &small = b.small, &packBytes = b.packBytes;
    std::string path;
    kwtest::ScratchFolder scratch;
};

TEST_F(PackBuildTest, BuiltPacksReadBack) {
    // The list contains sealed entries, so the key has to be in place before they are read.
    kw::setPackKey(key);
    kw::PackReader reader;
    ASSERT_TRUE(reader.open(path));
    ASSERT_EQ(reader.entries.size(), all.size());
    for (const Input& in : all) {
        const kw::PackEntry* e = reader.find(in.name);
        ASSERT_NE(e, nullptr) << in.name;
        EXPECT_EQ(e->kind, in.kind) << in.name;
        Bytes out;
        EXPECT_TRUE(reader.readEntry(*e, out)) << in.name;
        EXPECT_TRUE(out == in.data) << in.name;
    }
    EXPECT_EQ(reader.digest(), writer.digest());
    // Equal blocks are stored once.
    EXPECT_EQ(reader.find("pixels")->blocks, reader.find("pixels again")->blocks);
}

TEST_F(PackBuildTest, EveryBlockRebuildsFromItsSmallForm) {
    kw::PackPlan p;
    ASSERT_TRUE(p.parse(plan));
    // The plan carries the pack's first 32 bytes and its closing index as they are; the blocks
    // between them are what the small forms rebuild.
    EXPECT_EQ(p.header, Bytes(packBytes.begin(), packBytes.begin() + 32));
    EXPECT_EQ(
        p.indexBytes,
        Bytes(packBytes.end() - static_cast<std::ptrdiff_t>(p.index.indexLength), packBytes.end()));
    kw::setPackKey(key);
    // Small forms lie end to end without separators, so each one starts at the sum of the sizes
    // before it. The sum must finish exactly at small.size().
    std::size_t at = 0;
    bool sawSealed = false, sawPlain = false;
    for (std::size_t n = 0; n < p.index.blocks.size(); ++n) {
        const kw::PackBlock& b = p.index.blocks[n];
        ASSERT_LE(at + p.smallSizes[n], small.size());
        kw::ByteView form(small.data() + at, p.smallSizes[n]);
        at += p.smallSizes[n];
        Bytes out;
        ASSERT_TRUE(b.fromSmall(form, out)) << "block " << n;
        EXPECT_TRUE(std::equal(out.begin(), out.end(),
                               packBytes.begin() + static_cast<std::ptrdiff_t>(b.offset)))
            << "block " << n;
        // These flags prove that the inputs really produced both a sealed block and one that is
        // neither sealed nor compressed; otherwise the loop could pass without covering them.
        sawSealed |= (b.flags & kw::kBlockSealed) != 0;
        sawPlain |= b.flags == 0;
    }
    EXPECT_EQ(at, small.size());
    EXPECT_TRUE(sawSealed && sawPlain);
}

TEST_F(PackBuildTest, ForeignOrDamagedSmallFormsAreRefused) {
    kw::PackPlan p;
    ASSERT_TRUE(p.parse(plan));
    // The views point into the shared build's bytes, which outlive the test.
    std::vector<kw::ByteView> forms;
    for (std::size_t n = 0, at = 0; n < p.smallSizes.size(); at += p.smallSizes[n++])
        forms.emplace_back(small.data() + at, p.smallSizes[n]);
    // Compares the whole flags value, so asking for compressed does not return a block that is
    // also sealed. If none matches, the failure is recorded and 0 returned to keep the lambda
    // going.
    auto firstWith = [&](std::uint8_t flags) {
        for (std::size_t n = 0; n < p.index.blocks.size(); ++n)
            if (p.index.blocks[n].flags == flags) return n;
        ADD_FAILURE() << "no block with flags " << int(flags);
        return std::size_t(0);
    };
    std::size_t lz = firstWith(kw::kBlockCompressed),
                sealed = firstWith(kw::kBlockCompressed | kw::kBlockSealed);
    Bytes out;
    // Must come before setPackKey: SetUp cleared the key, and a sealed form cannot be opened
    // without it.
    EXPECT_FALSE(p.index.blocks[sealed].fromSmall(forms[sealed], out)) << "no key yet";
    kw::setPackKey(key);
    // The same form succeeds once the key is set, so the refusals below come from the damage
    // alone. It also leaves out filled, which makes the first empty check meaningful.
    EXPECT_TRUE(p.index.blocks[sealed].fromSmall(forms[sealed], out));

    Bytes flipped(forms[lz].begin(), forms[lz].end());
    flipped[flipped.size() / 2] ^= 0x10;
    Bytes flippedSealed(forms[sealed].begin(), forms[sealed].end());
    flippedSealed[3] ^= 1;
    // The sealed block's small form sealed with the stored form's nonce.
    Bytes opened;
    ASSERT_TRUE(
        kw::aeadOpen(key, kw::smallFormNonce(p.index.blocks[sealed].hash), forms[sealed], opened));
    // Both nonces derive from the same block hash but differ by form. Here key and content are
    // right and only the nonce belongs to the other form, and that alone must be refused.
    Bytes storedNonce = kw::aeadSeal(key, kw::counterNonce(p.index.blocks[sealed].hash), opened);
    // Copies of a good record, each with one field altered, paired with the untouched form.
    kw::PackBlock highBit = p.index.blocks[lz], shorter = p.index.blocks[lz];
    highBit.flags |= 0x80;
    shorter.storedSize -= 1;
    struct Case {
        const char* name;
        kw::PackBlock record;
        kw::ByteView form;
    };
    const Case cases[] = {
        {"a flipped bit", p.index.blocks[lz], flipped},
        {"a flipped bit of a sealed form", p.index.blocks[sealed], flippedSealed},
        {"another block's form", p.index.blocks[lz], forms[sealed]},
        {"sealed with the stored form's nonce", p.index.blocks[sealed], storedNonce},
        {"flag bit 7 set", highBit, forms[lz]},
        {"recorded stored size one less", shorter, forms[lz]},
        {"empty form", p.index.blocks[lz], {}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.record.fromSmall(c.form, out)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
}

TEST(PackBlockEncode, IncompressibleBlocksAreStoredPlain) {
    kw::Key32 key = kwtest::testKey(10);
    Bytes noise = kwtest::randomBytes(4000, 5), words = kwtest::madeInputs(4000)[2].bytes;
    // A value encode does not produce here, so the checks show that it sets the flags itself.
    std::uint8_t flags = 99;
    EXPECT_EQ(kw::PackBlock::encode(noise, 1, nullptr, flags), noise);
    EXPECT_EQ(flags, 0);
    // Sealing adds 16 bytes, so 4000 bytes of noise become 4016.
    EXPECT_EQ(kw::PackBlock::encode(noise, 1, &key, flags).size(), noise.size() + 16);
    EXPECT_EQ(flags, kw::kBlockSealed);
    EXPECT_EQ(kw::PackBlock::encode(words, 1, nullptr, flags), kw::lzCompress(words));
    EXPECT_EQ(flags, kw::kBlockCompressed);

    // A record that says compressed where the LZ form is not shorter never
    // converts, though the bytes decode right.
    kw::clearPackKey();
    std::uint64_t h = kw::contentHash(noise);
    // The LZ form of noise gains token and size bytes, so its length exceeds the block's 4000. The
    // hash and size are right; only the claim of compression differs in kind from the record
    // below.
    kw::PackBlock wrong{32, static_cast<std::uint32_t>(kw::lzCompress(noise).size()), 4000, h,
                        kw::kBlockCompressed};
    kw::PackBlock right{32, 4000, 4000, h, 0};
    Bytes form = kw::packer::rangeCompress(noise), out;
    EXPECT_FALSE(wrong.fromSmall(form, out));
    EXPECT_TRUE(right.fromSmall(form, out));
    EXPECT_EQ(out, noise);
}

TEST(PackPlanParse, Rules) {
    kw::packer::PackWriter w;
    std::string error;
    Bytes data = kwtest::madeInputs(2000)[2].bytes;
    // Two small entries give two blocks, so a valid plan for this pack lists exactly two small
    // sizes.
    ASSERT_TRUE(w.add("a", 0, data, {}, error));
    ASSERT_TRUE(w.add("b", 0, kwtest::randomBytes(100, 1), {}, error));
    Bytes plan, small;
    ASSERT_TRUE(w.site(plan, small, error));
    kw::PackPlan written;
    ASSERT_TRUE(written.parse(plan));
    std::uint64_t s0 = written.smallSizes[0], s1 = written.smallSizes[1];
    // Rebuilds the plan from its parts: header length and header, index length and index, then one
    // varint per small size. A head length of 31 drops the last header byte and 33 adds a zero;
    // extra appends one byte after the sizes.
    auto make = [&](std::size_t headLength, std::vector<std::uint64_t> sizes, bool extra) {
        Bytes out, head = written.header;
        head.resize(headLength);
        kw::appendVarint(out, head.size());
        out.insert(out.end(), head.begin(), head.end());
        kw::appendVarint(out, written.indexBytes.size());
        out.insert(out.end(), written.indexBytes.begin(), written.indexBytes.end());
        for (std::uint64_t v : sizes) kw::appendVarint(out, v);
        if (extra) out.push_back(0);
        return out;
    };
    struct Case {
        const char* name;
        Bytes plan;
        bool ok;
    };
    // "rebuilt" shows that make itself writes a valid plan, so the refused rows fail for the part
    // they change. The largest small size accepted is 2097152, and one more is refused. The header
    // and its length take 33 bytes, so a cut at 40 ends soon after the index begins.
    const Case cases[] = {
        {"as written", plan, true},
        {"rebuilt", make(32, {s0, s1}, false), true},
        {"header of 31", make(31, {1, 1}, false), false},
        {"header of 33", make(33, {1, 1}, false), false},
        {"a byte after the last size", make(32, {1, 1}, true), false},
        {"one size too few", make(32, {1}, false), false},
        {"small size 2097152", make(32, {2097152, 1}, false), true},
        {"small size 2097153", make(32, {2097153, 1}, false), false},
        {"cut in the index", Bytes(plan.begin(), plan.begin() + 40), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        kw::PackPlan p;
        EXPECT_EQ(p.parse(c.plan), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(p.smallSizes.size(), 2u) << c.name;
        }
    }
}

TEST(PackWriter, RefusesWhatNoReaderWants) {
    kw::packer::PackWriter w;
    std::string error;
    EXPECT_FALSE(w.add("s", 0, Bytes(10, 1), {true, true}, error));
    // Only a fragment of the message is compared, so the rest of the wording may change.
    EXPECT_NE(error.find("no pack key"), std::string::npos);
    ASSERT_TRUE(w.add("a", 0, Bytes(10, 1), {}, error));
    EXPECT_FALSE(w.add("a", 0, Bytes(10, 1), {}, error));
    EXPECT_NE(error.find("already"), std::string::npos);
    // Stored plain although it compresses: the pack reads, but it has no
    // site form, since an update could not rebuild the block.
    ASSERT_TRUE(w.add("plain", 0, Bytes(5000, 7), {false, false}, error));
    Bytes plan, small;
    EXPECT_FALSE(w.site(plan, small, error));
    EXPECT_NE(error.find("stored plain"), std::string::npos);
}

} // namespace
