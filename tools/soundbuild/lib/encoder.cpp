// The IMA ADPCM encoder and KRSD writer. Each code is the one of the 16 whose
// decoded value lands nearest the source sample, so the decoder's own
// arithmetic (audio/ima.hpp) keeps encoder and decoder in step. A block's
// header starts from the true sample before the block and the running step
// index, so errors never carry across blocks.
#include "audio/ima.hpp"
#include "audio/sound.hpp"
#include "tools/soundbuild/lib/sound_builder.hpp"

#include <algorithm>
#include <cstdlib>

namespace kr::soundbuild {

namespace {

bool refuse(std::string& error, const char* why) {
    error = why;
    return false;
}

// Each code is tried on a copy of the state, because imaStep advances the state it is given as
// well as returning the decoded value. The comparison is strict, so of two codes equally near the
// sample the lower one is kept.
unsigned bestCode(const audio::ImaState& s, std::int32_t sample) {
    unsigned best = 0;
    std::int32_t bestError = INT32_MAX;
    for (unsigned code = 0; code < 16; ++code) {
        audio::ImaState t = s;
        std::int32_t e = std::abs(audio::imaStep(t, code) - sample);
        if (e < bestError) bestError = e, best = code;
    }
    return best;
}

// One block of n frames; `state` carries each channel's index from block
// to block and receives the header predictor from `before`.
void encodeBlock(const std::int16_t* frames, const std::int16_t* before, std::uint32_t n,
                 std::int32_t channels, audio::ImaState* state, kw::Bytes& out) {
    // A channel's header is four bytes: the predictor in 16 bits, the step index and a zero. Only
    // the predictor is replaced here; the index stays as the block before left it.
    for (std::int32_t c = 0; c < channels; ++c) {
        state[c].predictor = before[c];
        kw::appendLE(out, std::uint16_t(before[c]), 2);
        out.push_back(std::uint8_t(state[c].index));
        out.push_back(0);
    }
    // Picks a code, then steps the real state with it, so the next sample is judged from the value
    // a decoder will have reached and not from the true sample. It must run once per sample, in
    // frame order.
    auto code = [&](std::uint32_t i, std::int32_t c) {
        audio::ImaState& s = state[c];
        unsigned k = bestCode(s, frames[i * std::uint32_t(channels) + std::uint32_t(c)]);
        audio::imaStep(s, k);
        return std::uint8_t(k);
    };
    if (channels == 2) {
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint8_t left = code(i, 0);
            out.push_back(std::uint8_t(left | code(i, 1) << 4));
        }
        return;
    }
    // Mono packs two frames into a byte, the earlier one in the low half. With an odd n the last
    // high half stays zero: 5 frames make 3 bytes.
    for (std::uint32_t i = 0; i < n; i += 2) {
        std::uint8_t low = code(i, 0);
        out.push_back(i + 1 < n ? std::uint8_t(low | code(i + 1, 0) << 4) : low);
    }
}

// Rounds up without forming a + b - 1, which could overflow: 49 over 10 gives 4 + 1 = 5. b must
// not be zero.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// The block size is checked before the segment count because it is a divisor there. With 100000
// frames, 2048 a block and 10 blocks a segment, 49 blocks make 5 segments.
bool checkOptions(std::uint64_t frames, const EncodeOptions& o, std::string& error) {
    if (frames == 0) return refuse(error, "the sound has no frames");
    if (frames > audio::kMaxFrames) return refuse(error, "the sound is too long");
    if (o.framesPerBlock < audio::kMinBlockFrames || o.framesPerBlock > audio::kMaxBlockFrames)
        return refuse(error, "frames per block must be 16 to 8192");
    if (o.loopStart >= frames) return refuse(error, "the loop starts past the end");
    if (o.blocksPerSegment &&
        ceilDiv(ceilDiv(frames, o.framesPerBlock), o.blocksPerSegment) > audio::kMaxSegments)
        return refuse(error, "too many segments");
    return true;
}

// Cuts the blocks of a whole sound into segment entries.
void cutSegments(const audio::Clip& clip, kw::ByteView blocks, Sound& out) {
    std::uint64_t at = 0;
    for (std::uint32_t k = 0; k < clip.segments; ++k) {
        std::uint64_t size = clip.segmentBytes(k);
        out.segments.emplace_back(blocks.begin() + std::ptrdiff_t(at),
                                  blocks.begin() + std::ptrdiff_t(at + size));
        at += size;
    }
}

} // namespace

kw::Bytes soundHeader(std::int32_t channels, std::uint64_t frames, const EncodeOptions& o,
                      std::uint32_t segments) {
    kw::Bytes h = {'K', 'R', 'S', 'D', 1, 1, std::uint8_t(channels), 0};
    kw::appendLE(h, audio::kRate, 4);
    kw::appendLE(h, frames, 8);
    kw::appendLE(h, o.framesPerBlock, 4);
    kw::appendLE(h, o.loopStart, 8);
    kw::appendLE(h, o.blocksPerSegment, 4);
    kw::appendLE(h, segments, 4);
    return h;
}

bool encodeSound(const Pcm& pcm, const EncodeOptions& o, Sound& out, std::string& error) {
    out = Sound{};
    std::uint64_t frames = pcm.frames();
    if (pcm.channels < 1 || pcm.channels > 2) return refuse(error, "not mono or stereo");
    if (!checkOptions(frames, o, error)) return false;
    kw::Bytes blocks;
    audio::ImaState state[2];
    const std::int16_t* s = pcm.samples.data();
    const auto C = std::uint64_t(pcm.channels);
    // The last block takes what remains: 5000 frames at 2048 a block make blocks of 2048, 2048 and
    // 904. The state lives outside the loop so that the step index runs on.
    for (std::uint64_t first = 0; first < frames; first += o.framesPerBlock) {
        auto n = std::uint32_t(std::min<std::uint64_t>(o.framesPerBlock, frames - first));
        // The first block has no frame before it and uses its own first frame as the predictor.
        const std::int16_t* before = s + (first == 0 ? 0 : (first - 1) * C);
        encodeBlock(s + first * C, before, n, pcm.channels, state, blocks);
    }
    // The sound is first built whole, whatever the options ask, because segmentSound does the
    // cutting and refuses input that is segmented already.
    EncodeOptions whole = o;
    whole.blocksPerSegment = 0;
    kw::Bytes entry = soundHeader(pcm.channels, frames, whole, 0);
    entry.insert(entry.end(), blocks.begin(), blocks.end());
    return segmentSound(entry, o.blocksPerSegment, out, error);
}

bool segmentSound(kw::ByteView whole, std::uint32_t perSegment, Sound& out, std::string& error) {
    // The result is emptied first, so whole must not be a view into out.entry.
    out = Sound{};
    audio::Clip clip;
    if (!audio::readSound(whole, clip, error)) return false;
    if (clip.stream) return refuse(error, "the sound is segmented already");
    if (perSegment == 0) {
        out.entry.assign(whole.begin(), whole.end());
        return true;
    }
    EncodeOptions o{clip.framesPerBlock, perSegment, clip.loopStart};
    if (!checkOptions(clip.frames, o, error)) return false;
    // The clip was read as a whole sound. Both fields must describe the cut before cutSegments
    // asks the clip for its segment sizes.
    clip.blocksPerSegment = perSegment;
    clip.segments = std::uint32_t(ceilDiv(clip.blockCount(), perSegment));
    out.entry = soundHeader(clip.channels, clip.frames, o, clip.segments);
    cutSegments(clip, whole.subspan(audio::kHeaderBytes), out);
    return true;
}

bool addSound(kw::packer::PackWriter& pack, const std::string& name, const Sound& sound,
              std::string& error) {
    constexpr std::uint8_t kSound = 4, kSegment = 0;
    // The entry goes in before its segments, and a failure part way does not take back the entries
    // added so far.
    if (!pack.add(name, kSound, sound.entry, {}, error)) return false;
    for (std::size_t k = 0; k < sound.segments.size(); ++k)
        if (!pack.add(name + "#" + std::to_string(k), kSegment, sound.segments[k], {}, error))
            return false;
    return true;
}

} // namespace kr::soundbuild
