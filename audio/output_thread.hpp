// The output thread: plays the mixer on the default sound device through
// SDL2 audio in its queue (push) model, our thread staying the renderer. It
// reopens a lost device, and while no device opens it keeps rendering in
// real time into nothing, so sounds still progress and end. A small state
// record says what it does, for the script functions and the log.
#pragma once

#include "audio/mixer.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kr::audio {

constexpr std::uint32_t kQueueFrames = 960;  // 20 ms kept queued on the device
constexpr std::uint32_t kDevicePeriod = 480; // frames SDL hands the device at a time

class OutputThread {
  public:
    struct Snapshot {
        bool active = false;
        std::string deviceName;
        std::string status;
        std::uint32_t deviceRate = 0;
        std::int32_t deviceChannels = 0;
        std::uint32_t bufferFrames = 0;
        double periodMs = 0, latencyMs = 0, paddingMs = 0;
        std::uint64_t renders = 0;
        std::uint32_t runs = 0;
    };

    OutputThread() = default;
    ~OutputThread();
    OutputThread(const OutputThread&) = delete;
    OutputThread& operator=(const OutputThread&) = delete;

    // Main thread only. start stops a running thread first, starts SDL's
    // audio service (once per start; its failure becomes the status "no
    // audio service") and the thread; stop ends and joins it, silently.
    void start(Mixer& mixer);
    void stop();
    bool running() const { return thread_.joinable(); }
    Snapshot snapshot() const;

    std::function<void(const std::string&)> log; // copied in before start

  private:
    enum class Run : std::uint8_t { failed, played };
    void run();
    Run play();
    Run fail(const std::string& text);
    void ended(const std::string& name, const std::string& why);
    void silentClock(double limitSeconds);
    // Waits up to ms for stop; true when stop was asked.
    bool waitStop(int ms);
    void say(const std::string& line);

    Mixer* mixer_ = nullptr;
    std::thread thread_;
    bool serviceUp_ = false;

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;

    mutable std::mutex stateMutex_;
    Snapshot state_;
};

} // namespace kr::audio
