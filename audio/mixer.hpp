// The mixer: up to 32 voices on five channels under a master volume, mixed
// into 16-bit stereo at 48000 frames per second with fixed-point gains that
// change through linear ramps. The main thread queues commands and takes the
// ids of ended voices; one rendering thread at a time calls render, which
// takes the queue whole at its start. Everything else belongs to that thread.
#pragma once

#include "audio/sound.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace kr::audio {

enum class Channel : std::uint8_t { ui = 0, effects = 1, music = 2, ambient = 3, voice = 4 };
constexpr int kChannels = 5;
constexpr int kVoices = 32;

// "ui", "effects", "music", "ambient", "voice", exactly; none for other texts.
std::optional<Channel> channelFromName(std::string_view name);
std::string_view channelName(Channel channel);

struct PlayOptions {
    Channel channel = Channel::effects;
    float volume = 1.0f; // 0 to 2; NaN plays at 0
    bool loop = false;
    std::uint32_t fadeInFrames = 0;
};

// The same statistics as the mixer's atomics, copied at one moment.
struct MixerStats {
    std::uint32_t voices = 0;
    std::uint32_t peakVoices = 0;
    std::uint64_t frames = 0;
    std::uint64_t stolen = 0;
    std::uint64_t starved = 0;
    std::int32_t peakLeft = 0;
    std::int32_t peakRight = 0;
};

class Mixer {
  public:
    // 32.32 gain moving linearly toward its target; remaining 0 is idle.
    struct Ramp {
        std::int64_t current = std::int64_t(1) << 32;
        std::int64_t target = std::int64_t(1) << 32;
        std::int64_t step = 0;
        std::uint32_t remaining = 0;
        void advance() {
            if (remaining == 0) return;
            current += step;
            if (--remaining == 0) current = target;
        }
    };

    enum class Kind : std::uint8_t { start, stop, channelVolume, masterVolume, voiceLevel };
    struct Command {
        Kind kind = Kind::start;
        std::uint32_t id = 0;
        std::shared_ptr<const Clip> clip;
        PlayOptions options;
        std::uint32_t frames = 0; // the stop's fade, the level's ramp
        Channel channel = Channel::effects;
        float value = 1.0f;
    };

    Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Main thread. start gives the voice id at once (0, nothing queued, for
    // a missing or empty clip); every id given out is reported ended exactly
    // once, a refused start included.
    std::uint32_t start(std::shared_ptr<const Clip> clip, const PlayOptions& options);
    void stop(std::uint32_t id, std::uint32_t fadeFrames);
    void setChannel(Channel channel, float value);
    void setMaster(float value);
    void setLevel(std::uint32_t id, float value, std::uint32_t rampFrames);
    // Appends the ids ended since the last call.
    void takeEnded(std::vector<std::uint32_t>& ids);
    MixerStats stats() const;

    // The rendering thread: `frames` interleaved stereo frames, left first.
    void render(std::int16_t* out, std::uint32_t frames);

    std::atomic<std::uint32_t> voices{0}, peakVoices{0};
    std::atomic<std::uint64_t> frames{0}, stolen{0}, starved{0};
    std::atomic<std::int32_t> peakLeft{0}, peakRight{0};

  private:
    static constexpr std::uint32_t kBlock = 256;
    struct Voice {
        bool active = false, stopping = false, starved = false;
        std::uint32_t id = 0;
        std::uint64_t age = 0;
        std::shared_ptr<const Clip> clip;
        Channel channel = Channel::effects;
        std::int32_t volume = 65536; // 16.16, 0 to 2
        bool loop = false;
        std::uint64_t position = 0;
        std::int64_t block = -1;
        Ramp level;
        std::unique_ptr<std::int16_t[]> buffer;
    };

    void queue(Command&& command);
    void apply(Command& command);
    void applyStart(Command& command);
    Voice* voiceFor(Channel channel);
    Voice* find(std::uint32_t id);
    void updateDuck();
    void fillGains(std::uint32_t n);
    void mixVoice(Voice& v, std::uint32_t n);
    bool enterBlock(Voice& v, std::uint64_t block);
    void freeVoice(Voice& v);
    Ramp& ramp(Channel c) { return ramps_[std::size_t(c)]; }

    std::mutex mutex_;
    std::vector<Command> pending_, batch_;
    std::vector<std::uint32_t> ended_, endedNow_;
    std::atomic<std::uint32_t> nextId_{1};
    std::array<Voice, kVoices> voices_;
    std::uint64_t starts_ = 0;
    std::array<Ramp, kChannels + 2> ramps_; // channels, master, duck
    bool ducked_ = false;
    bool gainsSteady_ = false; // no ramp moves in the block being mixed
    std::int32_t gains_[kChannels][kBlock];
    std::int32_t mix_[kBlock * 2];
};

// Durations and gains from callers: NaN and out-of-range numbers never reach
// an integer cast.
std::uint32_t framesOfMs(double ms);      // rounded, halves away from 0
std::uint32_t clampFrames(double frames); // truncated, 0 to 2^32 - 1
float saneVolume(float value, float top); // NaN 0, held to 0..top

} // namespace kr::audio
