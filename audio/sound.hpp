// KRSD sounds: the reader that checks an entry and fills a Clip, the segment
// table of a streamed clip, and the IMA ADPCM block decoder the mixer calls.
// Clips are read once and then shared read-only between threads; only a
// stream's slots change, under its mutex.
#pragma once

#include "base/bytes.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kr::audio {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kMinBlockFrames = 16;
constexpr std::uint32_t kMaxBlockFrames = 8192;
// Bounds the reader holds a header to, so that sizes never wrap and a
// segment table never grows beyond a few hundred kilobytes.
constexpr std::uint64_t kMaxFrames = std::uint64_t(1) << 32;
constexpr std::uint32_t kMaxSegments = 65536;
constexpr std::size_t kHeaderBytes = 40;

using SegmentBytes = std::shared_ptr<const kw::Bytes>;

// The segment table of one playing segmented clip. Slots are put by the main
// thread or the decode worker and dropped by the main thread; the mixing
// thread copies a slot's pointer and decodes from its own reference.
class Stream {
  public:
    Stream(std::uint32_t blocksPerSegment, std::uint32_t segments);

    bool has(std::uint32_t k) const;
    void put(std::uint32_t k, SegmentBytes bytes); // ignored for k out of range
    void drop(std::uint32_t k);
    SegmentBytes get(std::uint32_t k) const; // empty when not resident
    std::uint32_t resident() const;
    std::uint32_t segments() const { return std::uint32_t(slots_.size()); }

    const std::uint32_t blocksPerSegment;
    // The block the voice decoded last: written by the mixing thread, read
    // by the main thread to pick the segments to keep.
    std::atomic<std::uint64_t> currentBlock{0};

  private:
    mutable std::mutex mutex_;
    std::vector<SegmentBytes> slots_;
    std::uint32_t resident_ = 0; // slots not empty
};

struct Clip {
    std::int32_t channels = 1;
    std::uint64_t frames = 0;
    std::uint32_t framesPerBlock = 2048;
    std::uint64_t loopStart = 0;
    kw::Bytes blocks;               // a whole sound's blocks; empty when segmented
    std::shared_ptr<Stream> stream; // set only for a segmented sound
    std::uint32_t blocksPerSegment = 0;
    std::uint32_t segments = 0;

    std::uint64_t blockCount() const;
    // Bytes of one full block.
    std::uint64_t fullBlockBytes() const;
    // Bytes of `count` blocks from `first`, cut at the sound's last block;
    // 0 for an empty range or one that starts past the end.
    std::uint64_t blockBytes(std::uint64_t first, std::uint64_t count) const;
    // Expected length of segment k; 0 for a whole sound.
    std::uint64_t segmentBytes(std::uint32_t k) const;
    // Decodes one block into out (room for framesPerBlock * channels
    // samples). False past the end, when the bytes are short, or when the
    // block's segment is not resident; out is then left as it was.
    bool decodeBlock(std::uint64_t block, std::int16_t* out) const;
    // The same header; a segmented clip gets a fresh stream with every slot
    // empty, a whole one a copy of the blocks.
    std::shared_ptr<Clip> copyForVoice() const;
};

// Checks a KRSD entry and fills the clip (reset first); false with the
// reason in error.
bool readSound(kw::ByteView bytes, Clip& clip, std::string& error);

// Bytes of one block that holds n frames of `channels` channels.
constexpr std::uint64_t imaBlockBytes(std::uint64_t n, std::uint32_t channels) {
    return 4 * std::uint64_t(channels) + (n * channels + 1) / 2;
}

// Decodes one block (channel headers first) into frames * channels
// interleaved samples. The block must hold imaBlockBytes(frames, channels).
void decodeImaBlock(const std::uint8_t* block, std::int32_t channels, std::uint32_t frames,
                    std::int16_t* out);

} // namespace kr::audio
