// The KRSD reader, the clip's block arithmetic and the IMA block decoder.
// Decoding runs on the mixing thread: a table of (diff, next index) per step
// index and code keeps each sample to an add, a clamp and one load.
#include "audio/sound.hpp"

#include "audio/ima.hpp"

#include <algorithm>
#include <utility>

namespace kr::audio {

namespace {

// Per (step index, code): the signed change and the next step index; per
// (step index, byte): the step index after its low then its high code. The
// decoder walks the step index a byte at a time, so each pair of samples
// waits on one load; the changes are looked up beside that chain.
struct ImaTables {
    std::int32_t diff[89][16];
    std::uint8_t next[89][16];
    std::uint8_t pair[89][256];
    constexpr ImaTables() : diff{}, next{}, pair{} {
        for (std::int32_t index = 0; index <= kImaMaxIndex; ++index)
            for (unsigned code = 0; code < 16; ++code) {
                diff[index][code] = imaDiff(kImaSteps[index], code);
                next[index][code] =
                    std::uint8_t(std::clamp(index + kImaIndexShift[code & 7], 0, kImaMaxIndex));
            }
        for (std::int32_t index = 0; index <= kImaMaxIndex; ++index)
            for (unsigned byte = 0; byte < 256; ++byte)
                pair[index][byte] = next[next[index][byte & 15]][byte >> 4];
    }
};
constexpr ImaTables kIma;

struct Channel {
    std::int32_t predictor;
    std::int32_t index;

    explicit Channel(const std::uint8_t* header)
        : predictor(std::int16_t(header[0] | header[1] << 8)),
          index(std::min<std::int32_t>(header[2], kImaMaxIndex)) {}

    std::int16_t add(std::int32_t diff) {
        predictor += diff;
        if (predictor > 32767 || predictor < -32768) predictor = predictor > 0 ? 32767 : -32768;
        return std::int16_t(predictor);
    }
    // One code.
    void one(unsigned code, std::int16_t* out) {
        std::int32_t diff = kIma.diff[index][code];
        index = kIma.next[index][code];
        *out = add(diff);
    }
    // Two codes, the low nibble first, written `stride` samples apart.
    void two(unsigned byte, std::int16_t* out, std::size_t stride) {
        unsigned low = byte & 15, high = byte >> 4;
        std::int32_t first = kIma.diff[index][low];
        std::int32_t second = kIma.diff[kIma.next[index][low]][high];
        index = kIma.pair[index][byte];
        out[0] = add(first);
        out[stride] = add(second);
    }
};

bool refuse(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

} // namespace

void decodeImaBlock(const std::uint8_t* block, std::int32_t channels, std::uint32_t frames,
                    std::int16_t* out) {
    if (channels == 1) {
        Channel c(block);
        const std::uint8_t* codes = block + 4;
        std::uint32_t i = 0;
        for (; i + 1 < frames; i += 2) c.two(codes[i / 2], out + i, 1);
        if (i < frames) c.one(codes[i / 2] & 15, out + i);
        return;
    }
    // Stereo bytes hold one frame each; two frames' codes of one side make
    // the byte the mono walk takes.
    Channel left(block), right(block + 4);
    const std::uint8_t* codes = block + 8;
    std::uint32_t i = 0;
    for (; i + 1 < frames; i += 2) {
        unsigned a = codes[i], b = codes[i + 1];
        left.two((a & 15) | (b & 15) << 4, out + 2 * i, 2);
        right.two((a >> 4) | (b & 0xF0), out + 2 * i + 1, 2);
    }
    if (i < frames) {
        left.one(codes[i] & 15, out + 2 * i);
        right.one(codes[i] >> 4, out + 2 * i + 1);
    }
}

Stream::Stream(std::uint32_t blocks, std::uint32_t segments)
    : blocksPerSegment(blocks), slots_(segments) {}

bool Stream::has(std::uint32_t k) const {
    std::lock_guard lock(mutex_);
    return k < slots_.size() && slots_[k] != nullptr;
}

void Stream::put(std::uint32_t k, SegmentBytes bytes) {
    SegmentBytes old; // released outside the lock
    std::lock_guard lock(mutex_);
    if (k >= slots_.size()) return;
    resident_ += (bytes != nullptr) - (slots_[k] != nullptr);
    old = std::exchange(slots_[k], std::move(bytes));
}

void Stream::drop(std::uint32_t k) { put(k, nullptr); }

SegmentBytes Stream::get(std::uint32_t k) const {
    std::lock_guard lock(mutex_);
    return k < slots_.size() ? slots_[k] : nullptr;
}

std::uint32_t Stream::resident() const {
    std::lock_guard lock(mutex_);
    return resident_;
}

std::uint64_t Clip::blockCount() const { return ceilDiv(frames, framesPerBlock); }

std::uint64_t Clip::fullBlockBytes() const {
    return imaBlockBytes(framesPerBlock, std::uint32_t(channels));
}

// Frames are at most 2^32 and blocks at most 8200 bytes, so no product here
// comes near 2^64.
std::uint64_t Clip::blockBytes(std::uint64_t first, std::uint64_t count) const {
    std::uint64_t blocks = blockCount();
    if (first >= blocks || count == 0) return 0;
    std::uint64_t end = std::min(blocks, first + std::min(count, blocks));
    std::uint64_t lastFrames =
        std::min<std::uint64_t>(framesPerBlock, frames - (end - 1) * framesPerBlock);
    return (end - 1 - first) * fullBlockBytes() +
           imaBlockBytes(lastFrames, std::uint32_t(channels));
}

std::uint64_t Clip::segmentBytes(std::uint32_t k) const {
    if (blocksPerSegment == 0) return 0;
    return blockBytes(std::uint64_t(k) * blocksPerSegment, blocksPerSegment);
}

bool Clip::decodeBlock(std::uint64_t block, std::int16_t* out) const {
    if (framesPerBlock == 0 || block >= blockCount()) return false;
    std::uint64_t n = std::min<std::uint64_t>(framesPerBlock, frames - block * framesPerBlock);
    std::uint64_t need = imaBlockBytes(n, std::uint32_t(channels));
    if (!stream) {
        std::uint64_t at = block * fullBlockBytes();
        if (at > blocks.size() || blocks.size() - at < need) return false;
        decodeImaBlock(blocks.data() + at, channels, std::uint32_t(n), out);
        return true;
    }
    if (blocksPerSegment == 0) return false;
    SegmentBytes segment = stream->get(std::uint32_t(block / blocksPerSegment));
    std::uint64_t at = (block % blocksPerSegment) * fullBlockBytes();
    if (!segment || at > segment->size() || segment->size() - at < need) return false;
    decodeImaBlock(segment->data() + at, channels, std::uint32_t(n), out);
    return true;
}

std::shared_ptr<Clip> Clip::copyForVoice() const {
    auto copy = std::make_shared<Clip>();
    copy->channels = channels;
    copy->frames = frames;
    copy->framesPerBlock = framesPerBlock;
    copy->loopStart = loopStart;
    copy->blocksPerSegment = blocksPerSegment;
    copy->segments = segments;
    if (stream)
        copy->stream = std::make_shared<Stream>(blocksPerSegment, segments);
    else
        copy->blocks = blocks;
    return copy;
}

// KRSD, version 1, little-endian (40 bytes, then the blocks of a whole sound):
//   0  "KRSD"              12  u64 frames, 1 to 2^32
//   4  u8 version 1        20  u32 frames per block F, 16 to 8192
//   5  u8 codec 1 (IMA)    24  u64 loop start, below frames
//   6  u8 channels 1 or 2  32  u32 blocks per segment S (0: whole sound)
//   7  reserved            36  u32 segments: 0, or ceil(ceil(frames / F) / S)
//   8  u32 rate 48000
// A block of n frames: per channel a 4-byte header (i16 predictor, u8 step
// index, reserved), then the n codes: mono two a byte, low nibble first;
// stereo one a byte, left in the low nibble.
bool readSound(kw::ByteView bytes, Clip& clip, std::string& error) {
    clip = Clip{};
    if (bytes.size() < kHeaderBytes) return refuse(error, "too short for a sound");
    kw::Reader r(bytes);
    if (kw::asText(r.readSpan(4)) != "KRSD") return refuse(error, "not a sound (no KRSD mark)");
    unsigned version = r.readU8(), codec = r.readU8(), channels = r.readU8();
    r.readU8();
    std::uint32_t rate = r.readU32();
    std::uint64_t frames = r.readU64();
    std::uint32_t perBlock = r.readU32();
    std::uint64_t loopStart = r.readU64();
    std::uint32_t perSegment = r.readU32(), segments = r.readU32();
    if (version != 1) return refuse(error, "sound version " + std::to_string(version));
    if (codec != 1) return refuse(error, "unknown codec " + std::to_string(codec));
    if (channels == 0 || channels > 2) return refuse(error, std::to_string(channels) + " channels");
    if (rate != kRate)
        return refuse(error, "rate " + std::to_string(rate) + " is not the mixer's (" +
                                 std::to_string(kRate) + ")");
    if (frames == 0 || frames > kMaxFrames || perBlock < kMinBlockFrames ||
        perBlock > kMaxBlockFrames || loopStart >= frames)
        return refuse(error, "bad lengths");
    clip.channels = std::int32_t(channels);
    clip.frames = frames;
    clip.framesPerBlock = perBlock;
    clip.loopStart = loopStart;
    std::uint64_t blocks = clip.blockCount();
    if (perSegment != 0) {
        if (bytes.size() != kHeaderBytes || segments != ceilDiv(blocks, perSegment))
            return refuse(error, "the segments do not match the length");
        if (segments > kMaxSegments) return refuse(error, "too many segments");
        clip.blocksPerSegment = perSegment;
        clip.segments = segments;
        clip.stream = std::make_shared<Stream>(perSegment, segments);
        return true;
    }
    if (segments != 0 || bytes.size() - kHeaderBytes != clip.blockBytes(0, blocks))
        return refuse(error, "the blocks do not match the length");
    clip.blocks.assign(bytes.begin() + kHeaderBytes, bytes.end());
    return true;
}

} // namespace kr::audio
