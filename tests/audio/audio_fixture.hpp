// Shared by the audio suites: clips whose decoded samples are known (a
// constant one needs no decoder to predict), PCM drawn by a seeded
// generator, sound packs written to a scratch folder, and a log recorder.
#pragma once

#include "audio/audio.hpp"
#include "tools/soundbuild/lib/sound_builder.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace kr::audio::test {

// A clip that decodes to `value` on every frame and channel (index 0 and
// code 0 never move the predictor).
std::shared_ptr<Clip> constantClip(std::int16_t value, std::uint64_t frames, int channels = 1,
                                   std::uint32_t framesPerBlock = 256);
// Seeded noise and tones that reach both clamps.
soundbuild::Pcm noisePcm(std::uint64_t frames, int channels, std::uint32_t seed);
std::shared_ptr<Clip> encodedClip(const soundbuild::Pcm& pcm, const soundbuild::EncodeOptions& o);
// Every frame of a whole clip, decoded block by block.
std::vector<std::int16_t> decodeAll(const Clip& clip);
// Renders `frames` frames (in pieces of at most 4096) and returns them.
std::vector<std::int16_t> renderFrames(Mixer& mixer, std::uint32_t frames);

// A fresh folder under the build tree for one test.
std::string scratchFolder(const std::string& name);

// Builds a pack of named sounds; raw entries for damaged cases.
struct PackBuilder {
    kw::packer::PackWriter writer;
    void sound(const std::string& name, const soundbuild::Sound& s);
    void sound(const std::string& name, const soundbuild::Pcm& pcm,
               const soundbuild::EncodeOptions& o = {});
    void raw(const std::string& name, std::uint8_t kind, const kw::Bytes& bytes);
    std::string write(const std::string& path);
};

struct LogLines {
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& l) { lines.push_back(l); };
    }
    int count(const std::string& line) const;
};

} // namespace kr::audio::test
