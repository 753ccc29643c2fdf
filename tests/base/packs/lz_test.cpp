// LZ codec: exact compressed bytes of small inputs, the compressor against a
// plain step-by-step model, round trips of real files, and the decoder's
// refusals of malformed streams.
#include "base/lz.hpp"
#include "tests/base/packs/samples.hpp"

#include <gtest/gtest.h>

using kw::Bytes;

namespace {

Bytes hex(std::string_view s) { return kw::hexDecode(s); }

Bytes repeated(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

Bytes concat(Bytes a, std::string_view tail) {
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
}

// The compressor as its steps read, one byte at a time, without shortcuts.
Bytes modelCompress(const Bytes& in) {
    Bytes out;
    std::size_t n = in.size();
    // The stream opens with the unpacked size, so empty input is the single byte 00: no literal
    // token follows it.
    kw::appendVarint(out, n);
    if (n < 8) {
        kw::lzEmitLiterals(out, in.data(), n);
        return out;
    }
    // Slots hold position + 1, which leaves 0 free to mean "not seen yet". The 32768 entries match
    // the 15 bits that remain after the shift by 17 in slotOf.
    std::vector<std::uint32_t> table(32768, 0);
    auto slotOf = [&](std::size_t p) {
        // Three bytes form the key, so p + 2 must lie inside the input; the callers' p + 4 <= n
        // guarantees that.
        std::uint32_t k = in[p] | in[p + 1] << 8 | in[p + 2] << 16;
        return static_cast<std::uint32_t>(k * 0x9E3779B1u) >> 17;
    };
    std::size_t i = 0, a = 0;
    while (i + 4 <= n) {
        std::uint32_t slot = slotOf(i);
        std::size_t c = table[slot];
        // The old entry is read before the slot is overwritten. In the other order the candidate
        // would be position i itself, at distance 0.
        table[slot] = static_cast<std::uint32_t>(i + 1);
        std::size_t length = 0, d = 0;
        // The distance is stored in two bytes, hence the cap of 65535. Two different keys may
        // share a slot, which does no harm because the length is measured by comparing the bytes
        // themselves.
        if (c != 0 && i - (c - 1) <= 65535) {
            d = i - (c - 1);
            while (i + length < n && in[c - 1 + length] == in[i + length]) ++length;
        }
        // A match shorter than 5 is not taken; the byte at i stays in the pending literal run that
        // began at a.
        if (length < 5) {
            ++i;
            continue;
        }
        kw::lzEmitLiterals(out, in.data() + a, i - a);
        // Lengths 3 to 129 fit in the token as 0x80 to 0xFE. 0xFF marks a longer match whose
        // length minus 130 follows as a varint, so 130 is written as ff 00 and 199 as ff 45.
        if (length <= 129) {
            out.push_back(static_cast<std::uint8_t>((length - 3) | 0x80));
        } else {
            out.push_back(0xFF);
            kw::appendVarint(out, length - 130);
        }
        kw::appendLE(out, d, 2);
        // Only every second position inside the match enters the table. This decides which later
        // matches are found, so another step would change the compressed bytes.
        for (std::size_t p = i + 1; p < i + length && p + 4 <= n; p += 2)
            table[slotOf(p)] = static_cast<std::uint32_t>(p + 1);
        i += length;
        a = i;
    }
    // Writes whatever follows the last match, which is nothing when that match ended at n.
    kw::lzEmitLiterals(out, in.data() + a, n - a);
    return out;
}

// The size bound allows one token byte per started run of 128 literals plus up to 10 bytes for the
// size varint. Besides the round trip, the output must equal modelCompress byte for byte, so a
// change in match choice fails here even if it still unpacks correctly.
void expectRoundTrip(const std::string& name, const Bytes& in) {
    Bytes packed = kw::lzCompress(in);
    EXPECT_LE(packed.size(), in.size() + (in.size() + 127) / 128 + 10) << name;
    Bytes back;
    ASSERT_TRUE(kw::lzDecompress(packed, back, in.size())) << name;
    EXPECT_TRUE(back == in) << name;
    EXPECT_TRUE(packed == modelCompress(in))
        << name << ": differs from the step-by-step compressor";
}

TEST(LzCompress, ExactForms) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;
    };
    // The first 'a' goes out as a literal and the rest as a match at distance 1, so 130 equal
    // bytes give a match of 129, the longest one-byte form (fe), and 131 give 130, the shortest
    // long form (ff 00).
    Bytes run129 = concat(repeated(130, 'a'), "bcdefgh");
    Bytes run130 = concat(repeated(131, 'a'), "bcdefgh");
    const Case cases[] = {
        {"empty", {}, hex("00")},
        {"seven bytes", hex("01020304050607"), hex("070601020304050607")},
        {"seven equal bytes", repeated(7, 9), hex("070609090909090909")},
        {"200 equal bytes", repeated(200, 0x41), hex("c8010041ff450100")},
        {"match of 129", run129, concat(hex("89010061fe010006"), "bcdefgh")},
        {"match of 130", run130, concat(hex("8a010061ff00010006"), "bcdefgh")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kw::hexEncode(kw::lzCompress(c.input)), kw::hexEncode(c.expected)) << c.name;
        Bytes back;
        // Unpacks the expected bytes rather than the compressor's output, so the decoder is
        // checked even when the compressor is wrong.
        EXPECT_TRUE(kw::lzDecompress(c.expected, back, c.input.size())) << c.name;
        EXPECT_TRUE(back == c.input) << c.name;
    }
}

TEST(LzCompress, EightBytesAreSearched) {
    // Eight equal bytes: one literal, then a match of 7 at distance 1.
    EXPECT_EQ(kw::hexEncode(kw::lzCompress(repeated(8, 5))), "080005840100");
}

// A run token holds the run length minus 1, leaving the high bit clear for literals. For 300 bytes
// the runs are 128, 128 and 44, with tokens at 0, 129 and 258.
TEST(LzEmitLiterals, RunsOfAtMost128) {
    Bytes src = kwtest::randomBytes(300, 1);
    struct Case {
        std::size_t count;
        std::vector<std::size_t> tokenAt; // offsets of the run tokens
    };
    for (const Case& c : {Case{0, {}}, Case{1, {0}}, Case{128, {0}}, Case{129, {0, 129}},
                          Case{300, {0, 129, 258}}}) {
        // The leading byte shows that the emitter appends instead of overwriting, and it shifts
        // each expected offset by 1.
        Bytes out = {0xEE};
        kw::lzEmitLiterals(out, src.data(), c.count);
        ASSERT_EQ(out.size(), 1 + c.count + c.tokenAt.size()) << c.count;
        std::size_t left = c.count;
        for (std::size_t at : c.tokenAt) {
            std::size_t run = std::min<std::size_t>(left, 128);
            EXPECT_EQ(out[1 + at], run - 1) << c.count;
            left -= run;
        }
    }
}

TEST(LzCompress, RoundTripsRealFiles) {
    auto files = kwtest::machineFiles(4 << 20);
    // Without files the loop below would pass having tested nothing.
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) expectRoundTrip(f.name, f.bytes);
    for (const auto& f : kwtest::madeInputs(1 << 20)) expectRoundTrip(f.name, f.bytes);
}

TEST(LzCompress, RoundTripsEverySmallSize) {
    // Sizes around the literal-only limit and the last unsearched positions.
    Bytes text = kwtest::madeInputs(300)[2].bytes;
    for (std::size_t n = 0; n <= 300; ++n) {
        Bytes in(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
        expectRoundTrip("words " + std::to_string(n), in);
        expectRoundTrip("zeros " + std::to_string(n), Bytes(n, 0));
    }
}

TEST(LzDecompress, LimitIsTheLargestSize) {
    Bytes packed = kw::lzCompress(repeated(200, 1));
    // Starts filled, so the empty check after the refusal proves that the decoder clears its
    // output.
    Bytes out = {1, 2, 3};
    EXPECT_FALSE(kw::lzDecompress(packed, out, 199));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(kw::lzDecompress(packed, out, 200));
    EXPECT_EQ(out.size(), 200u);
}

TEST(LzDecompress, RefusesMalformedStreams) {
    struct Case {
        const char* name;
        const char* stream;
    };
    // Each stream is a size, then tokens. "0600418202 00" declares 6 bytes, makes one literal and
    // asks for a match of 5 at distance 2 when only one byte exists. In "0800 41 ff 09 01 00" the
    // long length is 130 + 9 = 139, far above the declared 8. Nine varint bytes carry 63 bits, so
    // a tenth may add only one more.
    const Case cases[] = {
        {"empty input", ""},
        {"size cut short", "80"},
        {"size of eleven bytes", "8080808080808080808001"},
        {"tenth size byte above 1", "ffffffffffffffffff02"},
        {"empty with a byte after it", "0000"},
        {"byte after the last token", "0302414243ff"},
        {"a byte early", "03024142"},
        {"no token for the missing bytes", "0402414243"},
        {"run past the size", "0202414243"},
        {"distance 0", "0600418200 00"},
        {"distance beyond the output", "0600418200 01"},
        {"distance one beyond the output", "0600418202 00"},
        {"match past the size", "0400418301 00"},
        {"match without a distance", "05004182"},
        {"long length above the size", "0800 41 ff 09 01 00"},
        {"long length cut short", "0800 41 ff 80"},
    };
    for (const Case& c : cases) {
        std::string compact;
        // Spaces in the streams only set the fields apart for reading and are dropped before the
        // hex is decoded.
        for (const char* p = c.stream; *p; ++p)
            if (*p != ' ') compact += *p;
        Bytes out = {7};
        EXPECT_FALSE(kw::lzDecompress(hex(compact), out, 1 << 20)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
}

// The same distance rule where the decoder takes its fast path: 200 bytes
// made, then a match of each token form reaching exactly back to the first
// byte (good) or one byte before it (refused), with room on both sides.
TEST(LzDecompress, FastPathRefusesADistanceOnePastTheStart) {
    const std::size_t made = 200, after = 400;
    // The lengths include 129 and 130, on both sides of the switch from the one-byte token to the
    // long form, and 300, which exceeds the distance so that the match overlaps itself.
    for (unsigned length : {3u, 8u, 16u, 17u, 64u, 129u, 130u, 300u}) {
        for (std::size_t distance : {made, made + 1}) {
            Bytes plain = kwtest::randomBytes(made, length);
            Bytes tail = kwtest::randomBytes(after, length + 1);
            Bytes stream;
            kw::appendVarint(stream, made + length + after);
            kw::lzEmitLiterals(stream, plain.data(), plain.size());
            if (length < 130) {
                stream.push_back(static_cast<std::uint8_t>(0x80 | (length - 3)));
            } else {
                stream.push_back(0xFF);
                kw::appendVarint(stream, length - 130);
            }
            stream.push_back(static_cast<std::uint8_t>(distance));
            stream.push_back(static_cast<std::uint8_t>(distance >> 8));
            kw::lzEmitLiterals(stream, tail.data(), tail.size());
            Bytes out;
            bool good = distance <= made;
            EXPECT_EQ(kw::lzDecompress(stream, out, 1 << 20), good) << length << " " << distance;
            if (!good) continue;
            // Copies byte by byte from a growing buffer, so the source may include bytes just
            // made: with length 300 and distance 200 the last 100 bytes repeat the match's own
            // start.
            for (unsigned i = 0; i < length; ++i) plain.push_back(plain[plain.size() - distance]);
            plain.insert(plain.end(), tail.begin(), tail.end());
            EXPECT_EQ(out, plain) << length;
        }
    }
}

TEST(LzDecompress, OverlappingMatchesRepeatTheLastBytes) {
    // 17 literals, then a match at distance 1 to 17 that overlaps itself,
    // right at the end of the output and with room after it.
    struct Case {
        unsigned distance;
        unsigned length;
    };
    std::vector<Case> cases = {{3, 5}, {2, 17}, {3, 129}};
    // With 17 literals in front, distances up to 17 are valid. All lengths here stay within 129,
    // which the one-byte token written below requires.
    for (unsigned d = 1; d <= 17; ++d) cases.push_back({d, 40});
    for (Case c : cases) {
        // With room 0 the match ends the output and no literal token follows it; the other sizes
        // leave bytes after it.
        for (std::size_t room : {0u, 20u, 400u}) {
            Bytes plain = kwtest::randomBytes(17, c.distance);
            for (unsigned i = 0; i < c.length; ++i)
                plain.push_back(plain[plain.size() - c.distance]);
            plain.resize(plain.size() + room, 'z');
            Bytes stream;
            kw::appendVarint(stream, plain.size());
            kw::lzEmitLiterals(stream, plain.data(), 17);
            stream.push_back(static_cast<std::uint8_t>((c.length - 3) | 0x80));
            kw::appendLE(stream, c.distance, 2);
            kw::lzEmitLiterals(stream, plain.data() + 17 + c.length, room);
            Bytes out;
            ASSERT_TRUE(kw::lzDecompress(stream, out, plain.size()));
            EXPECT_TRUE(out == plain) << c.distance << " " << c.length << " " << room;
        }
    }
}

} // namespace
