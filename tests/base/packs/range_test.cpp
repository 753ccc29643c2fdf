// Range-coded LZ form: the builder's encoder against the decoder over real
// files and made inputs, streams of chosen packets (repeat distances, matches
// at every reachable distance slot, refused packets), and the stream limits.
#include "base/range.hpp"
#include "tests/base/packs/samples.hpp"
#include "tools/packer/lib/range_encoder.hpp"

#include <gtest/gtest.h>
#include <random>

using kw::Bytes;
using kw::packer::RangePacketWriter;

namespace {

// Checks the range-coded form from two sides: whole inputs go through rangeCompress and back, and
// hand-picked packets go through RangePacketWriter to reach streams the match search might not
// produce. Both paths end in rangeDecompress, which must give the exact bytes or return false with
// an empty output. A packet test creates the writer with the final size, adds packets, and then
// lets decoded finish the stream and decode it.
Bytes hex(std::string_view s) { return kw::hexDecode(s); }

void expectRoundTrip(const std::string& name, const Bytes& in) {
    Bytes packed = kw::packer::rangeCompress(in);
    // The stray byte must be gone afterwards, even for an empty input. The limit passed is exactly
    // the input's size, the tightest that may succeed.
    Bytes back = {1};
    ASSERT_TRUE(kw::rangeDecompress(packed, back, in.size())) << name;
    EXPECT_TRUE(back == in) << name;
}

TEST(RangeCoding, RoundTripsRealFiles) {
    auto files = kwtest::machineFiles(2 << 20);
    // Without this, a machine with none of the files would pass by looping over nothing.
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) expectRoundTrip(f.name, f.bytes);
}

TEST(RangeCoding, RoundTripsMadeInputs) {
    for (const auto& f : kwtest::madeInputs(1 << 20)) {
        expectRoundTrip(f.name, f.bytes);
        // Even random bytes stay far below the 2 MiB small-size limit.
        EXPECT_LT(kw::packer::rangeCompress(f.bytes).size(), (1u << 20) * 103 / 100) << f.name;
    }
}

TEST(RangeCoding, RoundTripsEverySmallSize) {
    // 200 is a multiple of 4, so the pixel input is not cut short and every prefix up to 200 bytes
    // exists.
    auto inputs = kwtest::madeInputs(200);
    for (std::size_t n = 0; n <= 200; ++n)
        for (const auto& f : inputs)
            expectRoundTrip(f.name + " " + std::to_string(n),
                            Bytes(f.bytes.begin(), f.bytes.begin() + n));
}

TEST(RangeCoding, CompressesLikeItsFamily) {
    // Sanity of the match search: text and pixels shrink well; random bytes
    // grow by what the adaptive bit coder costs (about 2 %).
    auto inputs = kwtest::madeInputs(1 << 18);
    // Inputs come in madeInputs order: pixels, random, words, zeros. For 262144 bytes the bounds
    // are 65536, 270008, 52428 and 100 bytes.
    EXPECT_LT(kw::packer::rangeCompress(inputs[0].bytes).size(), inputs[0].bytes.size() / 4);
    EXPECT_LT(kw::packer::rangeCompress(inputs[1].bytes).size(),
              inputs[1].bytes.size() * 103 / 100);
    EXPECT_LT(kw::packer::rangeCompress(inputs[2].bytes).size(), inputs[2].bytes.size() / 5);
    EXPECT_LT(kw::packer::rangeCompress(inputs[3].bytes).size(), 100u);
}

TEST(RangeDecompress, StreamEdges) {
    struct Case {
        const char* name;
        const char* stream;
        bool ok;
        const char* plain;
    };
    // A stream opens with its size, 7 bits a byte, the high bit meaning more follow, so "80"
    // breaks off. Nine bytes give 63 bits, which leaves one for the tenth: 02 there would overflow
    // 64 bits.
    const Case cases[] = {
        {"size 0 alone", "00", true, ""},
        {"size 0 with a byte after it", "0000", false, ""},
        {"no input", "", false, ""},
        {"size cut short", "80", false, ""},
        {"tenth size byte above 1", "ffffffffffffffffff02", false, ""},
        // One literal 0 needs five code bytes; four may be missing.
        {"one literal, four bytes missing", "0100", true, "00"},
        {"one literal, five bytes missing", "01", false, ""},
        {"one literal, extra bytes ignored", "0100000000000000", true, "00"},
    };
    for (const Case& c : cases) {
        Bytes out = {9};
        EXPECT_EQ(kw::rangeDecompress(hex(c.stream), out, 1 << 20), c.ok) << c.name;
        EXPECT_EQ(kw::hexEncode(out), c.plain) << c.name;
    }
}

TEST(RangeDecompress, LimitIsTheLargestSize) {
    Bytes plain = kwtest::madeInputs(100)[2].bytes;
    Bytes packed = kw::packer::rangeCompress(plain);
    Bytes out = {1};
    // The plain text is 100 bytes: a limit of 99 refuses it, 100 is still allowed.
    EXPECT_FALSE(kw::rangeDecompress(packed, out, 99));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(kw::rangeDecompress(packed, out, 100));
    EXPECT_TRUE(out == plain);
}

TEST(RangeDecompress, TrailingBytesDoNotMatter) {
    Bytes plain = kwtest::madeInputs(5000)[0].bytes;
    Bytes packed = kw::packer::rangeCompress(plain);
    Bytes noise = kwtest::randomBytes(64, 3);
    packed.insert(packed.end(), noise.begin(), noise.end());
    Bytes out;
    ASSERT_TRUE(kw::rangeDecompress(packed, out, plain.size()));
    EXPECT_TRUE(out == plain);
}

Bytes decoded(RangePacketWriter& w, bool* ok) {
    // Finishing ends the stream, so each writer is decoded once. The limit of 16 MiB lies above
    // the largest packet test, a little over 3 MiB.
    Bytes stream = w.finish();
    Bytes out;
    *ok = kw::rangeDecompress(stream, out, 1 << 24);
    return out;
}

TEST(RangePackets, RepeatDistancesStartAtFourOneAndEight) {
    struct Case {
        const char* name;
        unsigned literals; // literals "abcdefgh..." before the repeat
        unsigned index;
        unsigned length;
        bool ok;
        const char* plain;
    };
    // Index 0 starts at distance 4, index 1 at 1 and index 2 at 8, and a repeat needs that many
    // bytes before it. A copy may overlap its own output: "abcd" plus 6 bytes at distance 4 gives
    // "abcdabcdab".
    const Case cases[] = {
        {"rep0 at the start", 0, 0, 4, false, ""},
        {"rep1 at the start", 0, 1, 2, false, ""},
        {"rep1 after one byte", 1, 1, 5, true, "aaaaaa"},
        {"rep0 after three bytes", 3, 0, 2, false, ""},
        {"rep0 after four bytes", 4, 0, 6, true, "abcdabcdab"},
        {"rep2 after seven bytes", 7, 2, 2, false, ""},
        {"rep2 after eight bytes", 8, 2, 3, true, "abcdefghabc"},
    };
    for (const Case& c : cases) {
        // The size is exactly what the packets produce, so a refusal comes from the distance and
        // not from a wrong length.
        RangePacketWriter w(c.literals + c.length);
        for (unsigned i = 0; i < c.literals; ++i) w.literal(static_cast<std::uint8_t>('a' + i));
        w.repeat(c.index, c.length);
        bool ok;
        Bytes out = decoded(w, &ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.plain) << c.name;
    }
}

TEST(RangePackets, RefusedMatches) {
    struct Case {
        const char* name;
        unsigned size;
        // One less than the distance, so 0 copies the byte just before.
        std::uint32_t distanceMinus1;
        unsigned length;
    };
    // Three literals come first.
    for (Case c :
         {Case{"distance beyond the start", 10, 3, 2}, Case{"length past the size", 4, 0, 2},
          Case{"far distance", 300, 0x7FFFFFFF, 273}}) {
        // After three literals, 3 means distance 4, one too far. A length of 2 makes 5 bytes where
        // the size is 4. The far case ends at 276 of 300 bytes, so only its distance of 2^31 is
        // wrong.
        RangePacketWriter w(c.size);
        for (int i = 0; i < 3; ++i) w.literal('x');
        w.match(c.distanceMinus1, c.length);
        bool ok;
        Bytes out = decoded(w, &ok);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
}

// Random packets: literals, matches at every distance slot the output reaches,
// and repeats of each index, with lengths across all three length ranges.
void randomPackets(RangePacketWriter& w, std::uint64_t size, unsigned seed) {
    std::mt19937 gen(seed);
    while (w.position() < size) {
        std::uint64_t pos = w.position(), left = size - pos;
        unsigned kind = gen() % 8;
        // At most 2 + 271 = 273, and never more than what is left: with 10 bytes left the modulus
        // is 9 and the length 2 to 10. The fallback 1 avoids a modulus of 0 when a single byte is
        // left.
        unsigned length = 2 + gen() % std::min<std::uint64_t>(272, left > 1 ? left - 1 : 1);
        if (left < 2 || pos < 2 || kind < 3) {
            w.literal(static_cast<std::uint8_t>(gen() % 4 == 0 ? gen() : 'a' + gen() % 3));
        } else if (kind < 6) {
            // Picking the number of bits first spreads distances over all magnitudes, where a
            // plain random number would mostly be large. The result is 1 to pos: with pos 10, 3
            // bits and a masked value of 7 it is 8. The shift is done in 64 bits because bits can
            // be 32.
            unsigned bits = 1 + gen() % 32;
            std::uint64_t distance =
                1 + (std::uint64_t(gen()) & ((std::uint64_t(1) << bits) - 1)) % pos;
            w.match(static_cast<std::uint32_t>(distance - 1), length);
        } else {
            unsigned index = gen() % 3;
            // Early on, the starting distances can reach before the first byte; a literal then
            // takes the place of a repeat the decoder would refuse.
            if (w.rep(index) < pos)
                w.repeat(index, length);
            else
                w.literal('r');
        }
    }
}

TEST(RangePackets, RandomPacketsDecodeToTheirBytes) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // Seeds 1 to 36 give 1047 to 35942 bytes; the last four pass 3 MiB so that far distances
        // are reached too.
        std::uint64_t size = seed <= 36 ? 50 + seed * 997 : (3u << 20) + seed;
        RangePacketWriter w(size);
        randomPackets(w, size, seed);
        // Taken before decoded finishes the writer. These are the bytes the writer says its
        // packets stand for, so the check does not depend on the match search.
        Bytes plain = w.plain();
        bool ok;
        Bytes out = decoded(w, &ok);
        ASSERT_TRUE(ok) << seed;
        EXPECT_TRUE(out == plain) << seed;
    }
}

} // namespace
