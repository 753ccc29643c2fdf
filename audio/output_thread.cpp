// The output thread over SDL2 audio. A device run opens the default device
// at 48000 Hz 16-bit stereo (SDL converts to the device's own format), keeps
// about 20 ms queued on it, and ends when the device stops; between runs, and
// while no device opens, the silent clock renders in real time.
#include "audio/output_thread.hpp"

#include "base/threads.hpp"

#include <SDL.h>
#include <charconv>
#include <chrono>
#include <vector>

namespace kr::audio {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// to_chars writes no terminator, so the returned end pointer sets the length; 10.0 gives "10.0".
std::string fixed1(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    return std::string(buf, r.ptr);
}

// 960 frames at 48000 Hz give 20 ms.
double msOf(double frames) { return frames * 1000.0 / kRate; }

struct DeviceInfo {
    std::string name = "?";
    std::uint32_t rate = 0;
    std::int32_t channels = 0;
};

// Describes the device for messages and the snapshot; play opens it by a null name instead. In the
// fallback to the first listed device, rate and channels stay 0.
DeviceInfo defaultDevice() {
    DeviceInfo info;
    char* name = nullptr;
    SDL_AudioSpec format{};
    if (SDL_GetDefaultAudioInfo(&name, &format, 0) == 0) {
        if (name) info.name = name;
        info.rate = std::uint32_t(format.freq > 0 ? format.freq : 0);
        info.channels = format.channels;
    } else if (const char* first = SDL_GetAudioDeviceName(0, 0)) {
        info.name = first;
    }
    // SDL allocates the name and leaves it to the caller to free; info already holds a copy.
    SDL_free(name);
    return info;
}

} // namespace

// Destroying a std::thread that is still joinable would terminate the program.
OutputThread::~OutputThread() { stop(); }

void OutputThread::start(Mixer& mixer) {
    stop();
    mixer_ = &mixer;
    serviceUp_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    {
        // The flag stays set after a stop, so without this reset the new thread would leave run at
        // once.
        std::lock_guard lock(wakeMutex_);
        stopRequested_ = false;
    }
    thread_ = kw::startThread([this] { run(); });
}

void OutputThread::stop() {
    if (!thread_.joinable()) return;
    {
        // Set under the mutex, so a waiter cannot test the flag, miss the notify and then sleep
        // out its full time.
        std::lock_guard lock(wakeMutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Comes after the join, because play uses the audio service until the thread ends, and
    // balances a successful init.
    if (serviceUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    serviceUp_ = false;
}

OutputThread::Snapshot OutputThread::snapshot() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

// With 0 it polls without sleeping. Once stop is asked, every later call returns true at once, so
// nested loops all unwind.
bool OutputThread::waitStop(int ms) {
    std::unique_lock lock(wakeMutex_);
    return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested_; });
}

// Callers release stateMutex_ first, so a log function may call snapshot without deadlock.
void OutputThread::say(const std::string& line) {
    if (log) log(line);
}

// A failed open is retried after 2 s of silent rendering. A run shorter than 1 s is followed by 1
// s of it, so a device that opens and dies at once is not reopened in a tight loop; after a longer
// run the reopening is immediate.
void OutputThread::run() {
    while (!waitStop(0)) {
        Clock::time_point t0 = Clock::now();
        Run r = play();
        if (waitStop(0)) break;
        if (r == Run::failed)
            silentClock(2.0);
        else if (secondsSince(t0) < 1.0)
            silentClock(1.0);
    }
    SDL_TLSCleanup(); // SDL keeps its error texts per thread; this one is ours
}

// A failure to open: stored, and logged only when it differs from the last
// status, so a failure that repeats at every retry is said once.
OutputThread::Run OutputThread::fail(const std::string& text) {
    bool changed;
    {
        std::lock_guard lock(stateMutex_);
        state_.active = false;
        changed = state_.status != text;
        state_.status = text;
    }
    if (changed) say("audio: mute, " + text);
    return Run::failed;
}

void OutputThread::ended(const std::string& name, const std::string& why) {
    // Read once, so the status and the log line agree even if stop arrives in between.
    bool stopping = waitStop(0);
    {
        std::lock_guard lock(stateMutex_);
        state_.active = false;
        if (!stopping) state_.status = "the device was lost (" + why + ")";
    }
    if (!stopping) say("audio: lost " + name);
}

OutputThread::Run OutputThread::play() {
    if (!serviceUp_) return fail("no audio service");
    if (SDL_GetNumAudioDevices(0) == 0) return fail("no output device");
    DeviceInfo info = defaultDevice();
    SDL_AudioSpec want{}, have{};
    want.freq = int(kRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDevicePeriod;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return fail("cannot open " + info.name + " (" + SDL_GetError() + ")");
    // Two samples a frame, sized for the whole queue; later refills never exceed it.
    std::vector<std::int16_t> scratch(std::size_t(kQueueFrames) * 2);
    // SDL opens the device paused, so the queue is filled before playback begins.
    mixer_->render(scratch.data(), kQueueFrames);
    if (SDL_QueueAudio(device, scratch.data(), kQueueFrames * 4) != 0) {
        SDL_CloseAudioDevice(device);
        return fail("cannot feed " + info.name);
    }
    SDL_PauseAudioDevice(device, 0);
    if (SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_PLAYING) {
        SDL_CloseAudioDevice(device);
        return fail("cannot start " + info.name);
    }
    // A full queue plus one device period: 960 + 480 frames make 30 ms.
    double period = msOf(have.samples), latency = msOf(double(kQueueFrames) + have.samples);
    {
        std::lock_guard lock(stateMutex_);
        // Replaces the whole record, clearing the status, so a failure seen before this run is
        // logged again if it returns.
        state_ = Snapshot{true,   info.name, "",  info.rate, info.channels,  kQueueFrames,
                          period, latency,   0.0, 0,         state_.runs + 1};
    }
    say("audio: SDL audio on \"" + info.name + "\" (device " + std::to_string(info.rate) + " Hz, " +
        std::to_string(info.channels) + " channels): 48000 Hz 16-bit stereo, buffer " +
        std::to_string(kQueueFrames) + " frames (" + fixed1(msOf(kQueueFrames)) + " ms), period " +
        fixed1(period) + " ms, stream latency " + fixed1(latency) + " ms");

    std::uint64_t renders = 0;
    double paddingSum = 0;
    std::string lost;
    while (!waitStop(5)) {
        if (SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_PLAYING) {
            lost = SDL_GetError();
            break;
        }
        // Four bytes a frame: 2880 bytes queued are 720 frames, leaving 240 to render.
        std::uint32_t padding = SDL_GetQueuedAudioSize(device) / 4;
        // Also keeps the unsigned subtraction below from wrapping.
        if (padding >= kQueueFrames) continue;
        std::uint32_t free = kQueueFrames - padding;
        mixer_->render(scratch.data(), free);
        if (SDL_QueueAudio(device, scratch.data(), free * 4) != 0) {
            lost = SDL_GetError();
            break;
        }
        // Counts what was left before the refill, so the average shows how near the queue came to
        // running dry.
        paddingSum += padding;
        if (++renders % 64 == 0) {
            std::lock_guard lock(stateMutex_);
            state_.renders = renders;
            state_.paddingMs = msOf(paddingSum / double(renders));
        }
    }
    SDL_CloseAudioDevice(device);
    {
        std::lock_guard lock(stateMutex_);
        state_.renders = renders;
        if (renders) state_.paddingMs = msOf(paddingSum / double(renders));
    }
    ended(info.name, lost);
    return Run::played;
}

// Renders in real time into nothing for up to limitSeconds, in pieces of at
// most 100 ms, so voices go on and end while no device plays.
void OutputThread::silentClock(double limitSeconds) {
    if (waitStop(0)) return;
    constexpr std::uint32_t kPiece = 4800;
    std::vector<std::int16_t> scratch(std::size_t(kPiece) * 2);
    Clock::time_point t0 = Clock::now();
    std::uint64_t rendered = 0;
    for (;;) {
        bool stopping = waitStop(10);
        double t = secondsSince(t0);
        // Taken from total elapsed time, so late wakes add no drift: 0.5 s in, 24000 frames are
        // due whatever the wake count.
        auto due = std::uint64_t(std::min(t, limitSeconds) * kRate);
        while (rendered < due) {
            auto n = std::uint32_t(std::min<std::uint64_t>(kPiece, due - rendered));
            mixer_->render(scratch.data(), n);
            rendered += n;
        }
        // Tested after rendering, so the frames due up to the stop or limit are still mixed.
        if (stopping || t >= limitSeconds) return;
    }
}

} // namespace kr::audio
