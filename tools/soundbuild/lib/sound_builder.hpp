// The sound builder: 48 kHz 16-bit PCM WAVE files read, our IMA ADPCM
// encoder, KRSD sounds written whole or cut into segments, and the entries a
// sound takes in a pack (the sound itself of kind 4, its segments "#k").
#pragma once

#include "base/bytes.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::soundbuild {

struct Pcm {
    std::int32_t channels = 1;
    std::vector<std::int16_t> samples; // interleaved
    std::uint64_t frames() const { return samples.size() / std::size_t(channels); }
};

// A RIFF WAVE file of 16-bit PCM at 48000 Hz, mono or stereo; false with
// the reason otherwise.
bool readWave(kw::ByteView bytes, Pcm& out, std::string& error);
kw::Bytes writeWave(const Pcm& pcm);

struct EncodeOptions {
    std::uint32_t framesPerBlock = 2048;
    std::uint32_t blocksPerSegment = 0; // 0: a whole sound
    std::uint64_t loopStart = 0;
};

// A sound as its pack entries hold it: the KRSD entry (the whole sound, or
// the header alone) and, for a segmented sound, the segments in order.
struct Sound {
    kw::Bytes entry;
    std::vector<kw::Bytes> segments;
};

// The 40-byte KRSD header.
kw::Bytes soundHeader(std::int32_t channels, std::uint64_t frames, const EncodeOptions& options,
                      std::uint32_t segments);
// Encodes PCM; false for no frames, a bad block size or a loop start past
// the end.
bool encodeSound(const Pcm& pcm, const EncodeOptions& options, Sound& out, std::string& error);
// Cuts a whole KRSD sound into segments of `blocksPerSegment` blocks without
// touching its blocks; 0 keeps it whole.
bool segmentSound(kw::ByteView whole, std::uint32_t blocksPerSegment, Sound& out,
                  std::string& error);
// Adds the sound's entries under `name` ("sound/x" and "sound/x#0"...).
bool addSound(kw::packer::PackWriter& pack, const std::string& name, const Sound& sound,
              std::string& error);

// The demo sounds (a click, a hit, an ambient loop, a segmented music), all
// drawn by code, deterministically.
bool addDemoSounds(kw::packer::PackWriter& pack, std::string& error);

} // namespace kr::soundbuild
