// The KRSD reader's checks and texts, the block and segment arithmetic, the
// decoder's bounds and the builder's encoder, segmenter and WAVE reader.
#include "audio/ima.hpp"
#include "tests/audio/audio_fixture.hpp"

#include <cmath>

namespace kr::audio {
namespace {

using soundbuild::EncodeOptions;

// Defaults describe a valid mono sound: 100 frames in blocks of 16 make 7 blocks, the last holding
// 4 frames. A test changes only the fields it is about, so a refusal can be traced to that change.
struct Header {
    std::string magic = "KRSD";
    std::uint8_t version = 1, codec = 1, channels = 1;
    std::uint32_t rate = 48000;
    std::uint64_t frames = 100;
    std::uint32_t perBlock = 16;
    std::uint64_t loopStart = 0;
    std::uint32_t perSegment = 0, segments = 0;
    // Writes the fields in file order: 4 + 4 + 4 + 8 + 4 + 8 + 4 + 4 = 40 bytes, numbers
    // little-endian. The order and widths must match what readSound expects, and the 39-byte case
    // below relies on the total of 40.
    kw::Bytes bytes() const {
        kw::Bytes b(magic.begin(), magic.end());
        // The fourth byte has no field in this struct and is written as 0.
        b.insert(b.end(), {version, codec, channels, 0});
        kw::appendLE(b, rate, 4);
        kw::appendLE(b, frames, 8);
        kw::appendLE(b, perBlock, 4);
        kw::appendLE(b, loopStart, 8);
        kw::appendLE(b, perSegment, 4);
        kw::appendLE(b, segments, 4);
        return b;
    }
};

// The header followed by `blockBytes` zero bytes.
kw::Bytes entry(const Header& h, std::uint64_t blockBytes) {
    kw::Bytes b = h.bytes();
    b.resize(b.size() + blockBytes, 0);
    return b;
}

// Size of all the blocks that h describes, taken from Clip's own arithmetic. For the default
// header that is 6 * 12 + 6 = 78 bytes. The Clip tests check that arithmetic against literal
// numbers, so this helper does not have to.
std::uint64_t wholeBytes(const Header& h) {
    Clip c;
    c.channels = h.channels;
    c.frames = h.frames;
    c.framesPerBlock = h.perBlock;
    return c.blockBytes(0, c.blockCount());
}

// Builds one entry per case and checks both the verdict and the exact error text. Most cases sit
// directly beside a limit, with an accepted neighbour on the other side, such as blocks of 15 and
// 16 or of 8192 and 8193 frames.
TEST(ReadSound, EveryCheckHasItsText) {
    // What follows the header: all the blocks, nothing, one byte too many, or, for cut, not even a
    // full header.
    enum class Body { whole, none, oneMore, cut };
    struct Case {
        const char* what;
        Header h;
        Body body;
        const char* error; // empty: accepted
    };
    // Returns a default Header with the given change applied, so that a table row names only what
    // differs from a valid sound.
    auto with = [](auto change) {
        Header h;
        change(h);
        return h;
    };
    // Lengths that would make wholeBytes meaningless or huge use Body::none. The frame count near
    // 2^64 matters because rounding up to blocks would wrap: 2^64 - 4 + 15 overflows to 11, which
    // is 0 blocks of 16. Exactly 2^32 frames pass the length check, so that row reaches the
    // segment limit instead: 2^32 / 16 = 2^28 segments.
    const Case cases[] = {
        {"short", {}, Body::cut, "too short for a sound"},
        {"mark", with([](Header& h) { h.magic = "KRSE"; }), Body::whole,
         "not a sound (no KRSD mark)"},
        {"version", with([](Header& h) { h.version = 2; }), Body::whole, "sound version 2"},
        {"codec", with([](Header& h) { h.codec = 0; }), Body::whole, "unknown codec 0"},
        {"no channels", with([](Header& h) { h.channels = 0; }), Body::none, "0 channels"},
        {"3 channels", with([](Header& h) { h.channels = 3; }), Body::none, "3 channels"},
        {"rate", with([](Header& h) { h.rate = 44100; }), Body::whole,
         "rate 44100 is not the mixer's (48000)"},
        {"no frames", with([](Header& h) { h.frames = 0; }), Body::none, "bad lengths"},
        {"block 15", with([](Header& h) { h.perBlock = 15; }), Body::whole, "bad lengths"},
        {"block 8193", with([](Header& h) { h.perBlock = 8193; }), Body::whole, "bad lengths"},
        {"loop at end", with([](Header& h) { h.loopStart = 100; }), Body::whole, "bad lengths"},
        {"frames above 2^32", with([](Header& h) { h.frames = (1ull << 32) + 1; }), Body::none,
         "bad lengths"},
        {"frames near 2^64", with([](Header& h) { h.frames = ~0ull - 3; }), Body::none,
         "bad lengths"},
        {"block 16", {}, Body::whole, ""},
        {"block 8192", with([](Header& h) { h.perBlock = 8192; }), Body::whole, ""},
        {"stereo", with([](Header& h) { h.channels = 2; }), Body::whole, ""},
        {"one byte more", {}, Body::oneMore, "the blocks do not match the length"},
        {"segments but whole", with([](Header& h) { h.segments = 1; }), Body::whole,
         "the blocks do not match the length"},
        {"segmented", with([](Header& h) { h.perSegment = 4, h.segments = 2; }), Body::none, ""},
        {"segment count", with([](Header& h) { h.perSegment = 4, h.segments = 3; }), Body::none,
         "the segments do not match the length"},
        {"segment bytes", with([](Header& h) { h.perSegment = 4, h.segments = 2; }), Body::oneMore,
         "the segments do not match the length"},
        {"65536 segments",
         with([](Header& h) { h.frames = 65536ull * 16, h.perSegment = 1, h.segments = 65536; }),
         Body::none, ""},
        {"65537 segments",
         with([](Header& h) { h.frames = 65537ull * 16, h.perSegment = 1, h.segments = 65537; }),
         Body::none, "too many segments"},
        {"2^28 segments",
         with([](Header& h) { h.frames = 1ull << 32, h.perSegment = 1, h.segments = 1u << 28; }),
         Body::none, "too many segments"},
    };
    for (const Case& c : cases) {
        kw::Bytes bytes;
        switch (c.body) {
        case Body::cut:
            // One byte less than the 40-byte header.
            bytes.assign(39, 0);
            break;
        case Body::none:
            bytes = c.h.bytes();
            break;
        case Body::whole:
            bytes = entry(c.h, wholeBytes(c.h));
            break;
        case Body::oneMore:
            // A segmented entry is the header alone, because its blocks live in the segments, so a
            // single byte after it is already too much. A whole entry needs its full block bytes
            // plus one.
            bytes = entry(c.h, c.h.perSegment ? 1 : wholeBytes(c.h) + 1);
            break;
        }
        Clip clip;
        std::string error;
        bool ok = readSound(bytes, clip, error);
        // An empty expected text stands for an accepted entry, so it also decides which verdict is
        // right.
        EXPECT_EQ(ok, *c.error == 0) << c.what << ": " << error;
        if (!ok) {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

// Covers the smallest whole sound and then a segmented one with a short last segment. The same
// clip object is read into again, so the second read has to replace what the first one left.
TEST(ReadSound, WholeAndSegmentedClips) {
    Header h;
    h.frames = 1;
    Clip clip;
    std::string error;
    // One frame still needs a block, so a header with nothing behind it is refused.
    EXPECT_FALSE(readSound(entry(h, 0), clip, error));
    EXPECT_EQ(error, "the blocks do not match the length");
    ASSERT_TRUE(readSound(entry(h, 5), clip, error)) << error; // 40 + 4 + 1 bytes
    EXPECT_EQ(clip.blocks.size(), 5u);
    EXPECT_FALSE(clip.stream);

    // 155 frames make 10 blocks, the last with 11 frames. At 4 blocks per segment that gives
    // segments of 4, 4 and 2 blocks.
    h = Header{};
    h.frames = 10 * 16 - 5; // the last block is short
    h.loopStart = 33;
    h.perSegment = 4;
    h.segments = 3;
    ASSERT_TRUE(readSound(h.bytes(), clip, error)) << error;
    ASSERT_TRUE(clip.stream);
    EXPECT_EQ(clip.stream->segments(), 3u);
    // Reading the header only creates the empty slots; the segment bytes are put in later.
    EXPECT_EQ(clip.stream->resident(), 0u);
    EXPECT_EQ(clip.loopStart, 33u);
    EXPECT_EQ(clip.segmentBytes(0), 4 * 12u);
    EXPECT_EQ(clip.segmentBytes(2), 12u + 4 + 6); // blocks 8 and 9 (11 frames)
    // An index past the last segment has 0 bytes.
    EXPECT_EQ(clip.segmentBytes(3), 0u);
}

// A block holds 4 bytes per channel and then one 4-bit code per sample, so a stereo frame takes
// one byte. The 199 frames here make 4 blocks, the last with 7 frames.
TEST(Clip, BlockBytesAreCutAtTheEnd) {
    Clip stereo;
    stereo.channels = 2;
    stereo.frames = 3 * 64 + 7;
    stereo.framesPerBlock = 64;
    EXPECT_EQ(stereo.fullBlockBytes(), 8u + 64);
    EXPECT_EQ(stereo.blockBytes(0, 4), 3 * 72u + 8 + 7);
    EXPECT_EQ(stereo.blockBytes(3, 1), 15u);
    // The block count is cut at the end of the clip, even where first + count would wrap around 64
    // bits.
    EXPECT_EQ(stereo.blockBytes(2, ~0ull), 72u + 15);
    EXPECT_EQ(stereo.blockBytes(4, 1), 0u);
    EXPECT_EQ(stereo.blockBytes(0, 0), 0u);
    Clip mono = stereo;
    mono.channels = 1;
    EXPECT_EQ(mono.fullBlockBytes(), 4u + 32);
    EXPECT_EQ(mono.blockBytes(3, 1), 4u + 4); // 7 codes: the last high nibble is padding
}

// Checks that decodeBlock refuses missing or short bytes and leaves the output untouched. The
// value -7 marks the buffer, so a write by a refused call would show.
TEST(Clip, DecodeRefusesWhatIsNotThere) {
    auto whole = test::constantClip(1234, 100, 1, 16);
    std::int16_t out[16];
    std::fill(std::begin(out), std::end(out), std::int16_t(-7));
    EXPECT_FALSE(whole->decodeBlock(7, out)); // 100 frames are blocks 0 to 6
    // Takes one byte from block 6, the last one. Block 5 is still complete and must decode.
    whole->blocks.resize(whole->blocks.size() - 1);
    EXPECT_FALSE(whole->decodeBlock(6, out)); // a whole clip's bytes are bounds-checked too
    EXPECT_EQ(out[0], -7);
    ASSERT_TRUE(whole->decodeBlock(5, out));
    EXPECT_EQ(out[0], 1234);

    // Segment 0 holds blocks 0 to 3 and segment 1 holds blocks 4 to 6, or 12 + 12 + 6 = 30 bytes.
    Header h;
    h.perSegment = 4;
    h.segments = 2;
    Clip seg;
    std::string error;
    ASSERT_TRUE(readSound(h.bytes(), seg, error));
    // The successful decode above overwrote the marks, so they are set again.
    std::fill(std::begin(out), std::end(out), std::int16_t(-7));
    EXPECT_FALSE(seg.decodeBlock(5, out)); // segment 1 not resident
    // Block 5 takes bytes 12 to 23 of segment 1, so 23 bytes end just inside it.
    seg.stream->put(1, std::make_shared<const kw::Bytes>(12 + 12 - 1, 0));
    EXPECT_FALSE(seg.decodeBlock(5, out)); // resident but one byte short
    EXPECT_EQ(out[0], -7);
    seg.stream->put(1, std::make_shared<const kw::Bytes>(seg.segmentBytes(1), 0));
    EXPECT_TRUE(seg.decodeBlock(6, out));
    // Putting the same slot twice replaces its bytes and counts as one resident segment.
    EXPECT_EQ(seg.stream->resident(), 1u);

    // A copy for a voice gets a stream of its own with nothing resident, so loading or dropping
    // segments for one voice does not change another's. A whole clip's copy has the same block
    // bytes.
    auto copy = seg.copyForVoice();
    ASSERT_TRUE(copy->stream);
    EXPECT_NE(copy->stream, seg.stream);
    EXPECT_EQ(copy->stream->resident(), 0u);
    EXPECT_EQ(whole->copyForVoice()->blocks, whole->blocks);
}

// With two slots, index 1 is the last valid one. A put or drop beyond it must do nothing, and get
// must give null.
TEST(Stream, SlotsOutOfRangeAreIgnored) {
    Stream s(4, 2);
    auto bytes = std::make_shared<const kw::Bytes>(3, 1);
    s.put(2, bytes);
    EXPECT_FALSE(s.has(2));
    EXPECT_EQ(s.get(2), nullptr);
    s.put(1, bytes);
    EXPECT_TRUE(s.has(1));
    EXPECT_EQ(s.get(1), bytes);
    s.drop(1);
    s.drop(9);
    EXPECT_EQ(s.resident(), 0u);
}

// The third header byte is the step index, and 88 is the last entry of the IMA step table. A
// larger value from a file must not index past the table. The first code is the low nibble of
// 0x7F, which is 15; at the top step of 32767 it subtracts about 61400, far below the 16-bit
// range.
TEST(Ima, StepIndexAbove88DecodesAs88) {
    kw::Bytes a = {0x10, 0x00, 88, 0, 0x7F, 0x9A, 0x3C}, b = a;
    b[2] = 200;
    std::int16_t x[6], y[6];
    decodeImaBlock(a.data(), 1, 6, x);
    decodeImaBlock(b.data(), 1, 6, y);
    EXPECT_TRUE(std::equal(x, x + 6, y));
    EXPECT_EQ(x[0], -32768); // code 15 at the top step clamps below
}

// Signal-to-noise ratio in decibels: 20 means that the error has a hundredth of the signal's
// energy. b must be at least as long as a. The floor of 1 on the noise avoids a division by zero
// when both are equal.
double snrDb(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        signal += double(a[i]) * a[i];
        noise += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// The options are frames per block, blocks per segment (0 for a whole sound) and loop start.
// Encoding loses detail, so the decoded samples only have to come close to the input, whereas
// segmenting must change no sample at all.
TEST(SoundBuilder, EncodesCloseAndSegmentsLosslessly) {
    for (int channels : {1, 2}) {
        auto pcm = test::noisePcm(5000, channels, 7);
        auto clip = test::encodedClip(pcm, {256, 0, 100});
        ASSERT_EQ(clip->frames, 5000u);
        EXPECT_EQ(clip->loopStart, 100u);
        auto decoded = test::decodeAll(*clip);
        EXPECT_GT(snrDb(pcm.samples, decoded), 20.0) << channels;

        soundbuild::Sound whole, cut;
        std::string error;
        ASSERT_TRUE(soundbuild::encodeSound(pcm, {256, 0, 100}, whole, error));
        ASSERT_TRUE(soundbuild::segmentSound(whole.entry, 3, cut, error)) << error;
        // 5000 / 256 rounds up to 20 blocks, and 20 / 3 rounds up to 7 segments, the last with 2
        // blocks.
        ASSERT_EQ(cut.segments.size(), 7u); // 20 blocks
        Clip seg;
        ASSERT_TRUE(readSound(cut.entry, seg, error)) << error;
        for (std::uint32_t k = 0; k < seg.segments; ++k) {
            EXPECT_EQ(cut.segments[k].size(), seg.segmentBytes(k));
            seg.stream->put(k, std::make_shared<const kw::Bytes>(cut.segments[k]));
        }
        // Exact equality holds because segmentSound cuts the encoded entry instead of encoding the
        // samples again.
        EXPECT_EQ(test::decodeAll(seg), decoded);
    }
}

// Writes a file and reads it back, then damages one byte at a time to reach each refusal of the
// reader.
TEST(SoundBuilder, WaveFiles) {
    auto pcm = test::noisePcm(301, 2, 3);
    kw::Bytes file = soundbuild::writeWave(pcm);
    soundbuild::Pcm back;
    std::string error;
    ASSERT_TRUE(soundbuild::readWave(file, back, error)) << error;
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.samples, pcm.samples);

    struct Case {
        std::size_t at;
        std::uint8_t value;
        const char* error;
    };
    // Offsets into the 44-byte header that writeWave produces. At 25, the second byte of the rate
    // turns 48000 (0xBB80) into 44160 (0xAC80). At 36 the data chunk's name is spoilt, so no data
    // chunk is found. At 43 the top byte of the data size makes it far larger than the file.
    const Case cases[] = {{0, 'X', "not a WAVE file (no RIFF)"},
                          {8, 'X', "not a WAVE file (no WAVE)"},
                          {20, 3, "not 16-bit PCM"},
                          {22, 3, "not mono or stereo"},
                          {25, 0xAC, "not 48000 Hz"},
                          {36, 'X', "no data chunk"},
                          {43, 0x7F, "a chunk is cut short"}};
    for (const Case& c : cases) {
        // Starts from the good file each time, so errors do not add up.
        kw::Bytes bad = file;
        bad[c.at] = c.value;
        EXPECT_FALSE(soundbuild::readWave(bad, back, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
} // namespace kr::audio
