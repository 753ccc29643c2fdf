// The sound player: sound packs, clips found by name and cached, voices on
// the mixer for sounds and the one music voice, the module that started each
// voice, reports of broken sounds (once each), and the output: the output
// thread with a device, else rendering on the main thread at each update,
// captured to a WAVE file when asked. A decode worker reads sounds ahead and
// loads the segments of streamed sounds. Every member function runs on the
// main thread.
#pragma once

#include "audio/mixer.hpp"
#include "audio/output_thread.hpp"
#include "audio/wav_writer.hpp"
#include "base/pack.hpp"

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace kr::audio {

struct MusicOptions {
    double fadeMs = 0; // the fade-in, and the previous music's fade-out
    float volume = 1.0f;
    bool loop = true;
};

class Audio {
  public:
    struct OpenOptions {
        bool useDevice = false;
        std::string capturePath; // used only without a device
        bool startWorker = false;
    };

    // One playing segmented voice and the segments it keeps resident.
    struct Streaming {
        std::uint32_t id = 0;
        std::shared_ptr<Clip> clip; // the voice's own copy, with its own stream
        const kw::PackReader* pack = nullptr;
        std::string name;
        bool loop = false;
        std::vector<std::uint32_t> requested; // queued, not yet seen resident
        std::vector<std::uint32_t> held;      // put in the stream and not dropped
        // 0, or 1 + the first segment a worker job found missing or damaged.
        std::shared_ptr<std::atomic<std::uint32_t>> damaged;
    };

    Audio();
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    std::function<void(const std::string&)> log; // every "audio: " line

    // The count of sound entries added; 0 and a log line when it cannot open.
    std::uint64_t openPack(const std::string& path);
    // False only when the capture file cannot be created ("cannot write ").
    bool open(const OpenOptions& options, std::string& error);
    // Stops the worker (dropping queued jobs), the output and the capture;
    // false with "cannot write " + path when the capture did not reach the
    // disk whole. The plain form logs that text instead.
    bool close(std::string& error);
    void close();
    // Collects ended voices, renders up to `now` seconds without a device,
    // feeds the streams.
    void update(double now);

    // "sound/" + name; the voice id, 0 when nothing started.
    std::uint32_t playSound(std::string_view name, const PlayOptions& options,
                            std::string_view module);
    // "music/" + name as the music voice; true when it now plays.
    bool playMusic(std::string_view name, const MusicOptions& options, std::string_view module);
    void preload(std::string_view name);
    void stop(std::uint32_t id, double fadeMs);
    void stopMusic(double fadeMs);
    void stopModule(std::string_view module);
    void setLevel(std::uint32_t id, float level, double ms);
    // Index -1 is the master, 0 to 4 the channels; others are ignored.
    void setVolume(int index, float value);
    float volume(int index) const;
    std::string owner(std::uint32_t id) const;

    std::uint64_t soundCount() const { return soundCount_; }
    const std::string& musicName() const { return musicName_; }
    bool playing(std::uint32_t id) const { return liveVoices_.count(id) != 0; }
    bool usesDevice() const { return useDevice_; }
    bool isOpen() const { return opened_; }
    OutputThread::Snapshot outputState() const { return output_.snapshot(); }
    MixerStats mixerStats() const { return mixer_.stats(); }
    std::uint64_t maxSegments() const { return maxSegments_; }
    std::int64_t mixedFrames() const { return mixedFrames_; }
    const std::vector<Streaming>& streams() const { return streams_; }
    // Tests: runs on the worker before each job; set it before open.
    void setJobHook(std::function<void()> hook) { jobHook_ = std::move(hook); }

  private:
    using Job = std::function<void()>;
    struct Found {
        std::shared_ptr<Clip> clip;
        const kw::PackReader* pack = nullptr;
    };
    struct Decoded {
        std::string name;
        std::shared_ptr<Clip> clip;
        const kw::PackReader* pack;
    };

    std::uint32_t start(const std::string& entry, const PlayOptions& options,
                        std::string_view module);
    Found findClip(const std::string& entry);
    void readAhead(const std::string& entry, const kw::PackEntry& e, const kw::PackReader& pack);
    void queueJob(Job job);
    void workerLoop();
    void mergeDecoded();
    void report(const std::string& entry, std::string_view text);
    void collectEnded();
    bool feed(Streaming& s);
    void feedAll();
    bool failSegment(Streaming& s, const std::string& entry, std::string_view text);
    void stopWorker();

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<Decoded> decoded_;
    bool stopping_ = false;
    std::function<void()> jobHook_;

    std::vector<std::unique_ptr<kw::PackReader>> packs_;
    std::uint64_t soundCount_ = 0;
    std::map<std::string, Found, std::less<>> clips_;
    std::set<std::string, std::less<>> reported_;
    std::vector<Streaming> streams_;
    std::unordered_set<std::uint32_t> liveVoices_;
    std::map<std::uint32_t, std::string> owners_;
    std::uint32_t musicId_ = 0;
    std::string musicName_;
    std::array<float, kChannels + 1> volumes_;
    Mixer mixer_;
    OutputThread output_;
    bool useDevice_ = false, opened_ = false;
    WavWriter capture_;
    std::int64_t mixedFrames_ = 0;
    std::vector<std::int16_t> scratch_;
    std::vector<std::uint32_t> endedIds_;
    std::uint64_t maxSegments_ = 0;
};

} // namespace kr::audio
