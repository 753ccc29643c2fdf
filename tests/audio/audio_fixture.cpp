// Clips, PCM, packs and logs for the audio suites.
#include "tests/audio/audio_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace kr::audio::test {

// The value sits only in the block headers; the sample bytes are all zero. perBlock must be above
// 0, because the loop advances by it.
std::shared_ptr<Clip> constantClip(std::int16_t value, std::uint64_t frames, int channels,
                                   std::uint32_t perBlock) {
    auto clip = std::make_shared<Clip>();
    clip->channels = channels;
    clip->frames = frames;
    clip->framesPerBlock = perBlock;
    for (std::uint64_t first = 0; first < frames; first += perBlock) {
        // The last block may be short: 1000 frames at 300 a block end with one of 100.
        std::uint64_t n = std::min<std::uint64_t>(perBlock, frames - first);
        for (int c = 0; c < channels; ++c) {
            kw::appendLE(clip->blocks, std::uint16_t(value), 2);
            clip->blocks.push_back(0);
            clip->blocks.push_back(0);
        }
        // Samples take half a byte each, rounded up, so 3 mono frames need 2 bytes.
        clip->blocks.resize(clip->blocks.size() + (n * std::uint64_t(channels) + 1) / 2, 0);
    }
    return clip;
}

// The same seed gives the same samples, so results can be compared between runs.
soundbuild::Pcm noisePcm(std::uint64_t frames, int channels, std::uint32_t seed) {
    soundbuild::Pcm p;
    p.channels = channels;
    std::uint32_t s = seed;
    for (std::uint64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            // Unsigned arithmetic wraps by definition. The state runs on across channels, so each
            // gets its own noise.
            s = s * 1664525u + 1013904223u;
            double t = double(i) / kRate;
            // The tone alone exceeds full scale, so its peaks clip; without the clamp the cast to
            // 16 bits would be out of range.
            double v = 1.3 * std::sin(6.2831853 * (330.0 + 110.0 * c) * t) +
                       0.2 * (double(s >> 8) / double(1u << 23) - 1.0);
            p.samples.push_back(std::int16_t(std::clamp(v, -1.0, 1.0) * 32767.0));
        }
    return p;
}

// EXPECT lets the helper go on after a failure, so the caller gets a non-null clip even then.
std::shared_ptr<Clip> encodedClip(const soundbuild::Pcm& pcm, const soundbuild::EncodeOptions& o) {
    soundbuild::Sound sound;
    std::string error;
    EXPECT_TRUE(soundbuild::encodeSound(pcm, o, sound, error)) << error;
    auto clip = std::make_shared<Clip>();
    EXPECT_TRUE(readSound(sound.entry, *clip, error)) << error;
    return clip;
}

std::vector<std::int16_t> decodeAll(const Clip& clip) {
    std::vector<std::int16_t> out(clip.frames * std::uint64_t(clip.channels));
    // There is room for two channels whatever the clip has.
    std::vector<std::int16_t> block(std::size_t(clip.framesPerBlock) * 2);
    for (std::uint64_t b = 0; b < clip.blockCount(); ++b) {
        EXPECT_TRUE(clip.decodeBlock(b, block.data()));
        std::uint64_t first = b * clip.framesPerBlock;
        // Only frames that belong to the clip are copied, which keeps the last block inside the
        // output.
        std::uint64_t n = std::min<std::uint64_t>(clip.framesPerBlock, clip.frames - first);
        std::copy_n(block.begin(), n * std::uint64_t(clip.channels),
                    out.begin() + std::ptrdiff_t(first * std::uint64_t(clip.channels)));
    }
    return out;
}

std::vector<std::int16_t> renderFrames(Mixer& mixer, std::uint32_t frames) {
    std::vector<std::int16_t> out(std::size_t(frames) * 2);
    // The mixer is asked for at most 4096 frames at a time: 10000 become 4096, 4096 and 1808. The
    // output holds two samples a frame, hence the doubled offset.
    for (std::uint32_t done = 0; done < frames;) {
        std::uint32_t n = std::min(frames - done, 4096u);
        mixer.render(out.data() + 2 * std::size_t(done), n);
        done += n;
    }
    return out;
}

std::string scratchFolder(const std::string& name) {
    const char* bin = std::getenv("KW_BINARY_DIR");
    std::filesystem::path dir =
        (bin ? std::filesystem::path(bin) : std::filesystem::temp_directory_path()) /
        "audio-scratch" / name;
    // Leftovers of an earlier run go first, so asking for the same name twice also empties the
    // folder.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

void PackBuilder::sound(const std::string& name, const soundbuild::Sound& s) {
    std::string error;
    EXPECT_TRUE(soundbuild::addSound(writer, name, s, error)) << error;
}

void PackBuilder::sound(const std::string& name, const soundbuild::Pcm& pcm,
                        const soundbuild::EncodeOptions& o) {
    soundbuild::Sound s;
    std::string error;
    EXPECT_TRUE(soundbuild::encodeSound(pcm, o, s, error)) << error;
    sound(name, s);
}

void PackBuilder::raw(const std::string& name, std::uint8_t kind, const kw::Bytes& bytes) {
    std::string error;
    EXPECT_TRUE(writer.add(name, kind, bytes, {}, error)) << error;
}

// The path comes back even if writing failed; the failed expectation is what reports it.
std::string PackBuilder::write(const std::string& path) {
    std::string error;
    EXPECT_TRUE(writer.write(path, false, error)) << error;
    return path;
}

// Whole lines must match exactly; a line that merely contains the text is not counted.
int LogLines::count(const std::string& line) const {
    return int(std::count(lines.begin(), lines.end(), line));
}

} // namespace kr::audio::test
