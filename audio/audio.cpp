// The player: packs and the clip cache, the decode worker and its
// read-aheads, starting and stopping voices and the music, volumes, ended
// voices, and the main-thread rendering of runs without a device.
#include "audio/audio.hpp"

#include "base/threads.hpp"

#include <algorithm>
#include <cmath>

namespace kr::audio {

namespace {

// Turns a sound's name into a pack entry, then a cached clip, then a voice id from the mixer; ids
// of ended voices come back on a later update and clear the records kept about them. Those records
// belong to the main thread. The decode worker exchanges data with the functions here through the
// job queue, the stop flag and the list of decoded clips, under mutex_. Its jobs refer to the
// opened packs, so the worker has to be joined before the packs are destroyed.
constexpr std::uint32_t kModuleFade = 1920; // 40 ms
constexpr std::uint32_t kPiece = 4096;      // frames rendered at a time on the main thread
constexpr std::uint8_t kSoundKind = 4;

} // namespace

Audio::Audio() {
    volumes_.fill(1.0f);
    scratch_.resize(std::size_t(kPiece) * 2);
    endedIds_.reserve(256);
}

Audio::~Audio() { close(); }

// Each pack sits behind a unique_ptr, so its address stays the same as packs_ grows; cached clips
// and queued jobs keep pointers to it. The result is also 0 for a readable pack that holds no
// sounds.
std::uint64_t Audio::openPack(const std::string& path) {
    auto pack = std::make_unique<kw::PackReader>();
    if (!pack->open(path)) {
        if (log) log("audio: cannot read the pack " + path);
        return 0;
    }
    std::uint64_t count =
        std::uint64_t(std::count_if(pack->entries.begin(), pack->entries.end(),
                                    [](const kw::PackEntry& e) { return e.kind == kSoundKind; }));
    soundCount_ += count;
    packs_.push_back(std::move(pack));
    return count;
}

// Ends any earlier session first, so opening twice does not leave a second worker running. When
// the capture file fails, opened_ is still false and later play requests return 0 or false.
bool Audio::open(const OpenOptions& options, std::string& error) {
    close();
    useDevice_ = options.useDevice;
    if (!useDevice_ && !options.capturePath.empty() &&
        !capture_.open(options.capturePath, kRate, 2)) {
        capture_.finish();
        error = "cannot write " + options.capturePath;
        return false;
    }
    if (useDevice_) {
        output_.log = log;
        output_.start(mixer_);
    }
    opened_ = true;
    if (options.startWorker) {
        stopping_ = false;
        worker_ = kw::startThread([this] { workerLoop(); });
        // Sounds whose entry is no larger than kHeaderBytes are decoded ahead at once; the others
        // wait for preload() or their first use.
        for (const auto& pack : packs_)
            for (const kw::PackEntry& e : pack->entries)
                if (e.kind == kSoundKind && e.size <= kHeaderBytes) readAhead(e.name, e, *pack);
    }
    return true;
}

void Audio::stopWorker() {
    if (!worker_.joinable()) return;
    {
        // Set under the lock, so the worker cannot test the flag, miss the change and then sleep
        // through the notification. A job already running is finished; queued ones are dropped.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

bool Audio::close(std::string& error) {
    stopWorker();
    output_.stop();
    // Path and open state are read before finish(), so the message can name the file and a capture
    // that was never open is not reported as failed.
    std::string path = capture_.path();
    bool wasOpen = capture_.isOpen();
    bool good = capture_.finish();
    opened_ = false;
    if (wasOpen && !good) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

void Audio::close() {
    std::string error;
    if (!close(error) && log) log("audio: " + error);
}

void Audio::queueJob(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void Audio::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Jobs run unlocked: those from readAhead() take mutex_ themselves and would deadlock
        // otherwise, and the main thread can keep queueing meanwhile.
        lock.unlock();
        if (jobHook_) jobHook_();
        job();
        // Destroys the job's captures, such as shared clips, before the lock is taken again.
        job = nullptr;
        lock.lock();
    }
}

void Audio::readAhead(const std::string& entry, const kw::PackEntry& e,
                      const kw::PackReader& pack) {
    // The name is copied but the entry and the pack are captured by reference, so both must stay
    // in place until the job has run. A failed read is dropped silently here; findClip() tries
    // again on request and reports it.
    queueJob([this, entry, &e, &pack] {
        auto clip = std::make_shared<Clip>();
        kw::Bytes bytes;
        std::string error;
        if (!pack.readEntry(e, bytes) || !readSound(bytes, *clip, error)) return;
        std::lock_guard lock(mutex_);
        decoded_.push_back({entry, std::move(clip), &pack});
    });
}

void Audio::mergeDecoded() {
    std::lock_guard lock(mutex_);
    // try_emplace keeps a clip that is already cached, so one decoded twice, by the worker and by
    // findClip(), does not replace the first.
    for (Decoded& d : decoded_) clips_.try_emplace(d.name, Found{std::move(d.clip), d.pack});
    decoded_.clear();
}

void Audio::report(const std::string& entry, std::string_view text) {
    // The name is marked even when no log is set.
    if (!reported_.insert(entry).second) return;
    if (log) log("audio: " + entry + ": " + std::string(text));
}

// Looks in the cache, then in the packs in the order they were opened; the first pack with the
// entry decides, even if its copy is damaged. Failures are not cached, so a broken sound is read
// again at each request.
Audio::Found Audio::findClip(const std::string& entry) {
    if (worker_.joinable()) mergeDecoded();
    if (auto it = clips_.find(entry); it != clips_.end()) return it->second;
    for (const auto& pack : packs_) {
        const kw::PackEntry* e = pack->find(entry);
        if (!e) continue;
        kw::Bytes bytes;
        if (!pack->readEntry(*e, bytes)) {
            report(entry, "damaged in its pack");
            return {};
        }
        auto clip = std::make_shared<Clip>();
        std::string error;
        if (!readSound(bytes, *clip, error)) {
            report(entry, error);
            return {};
        }
        Found found{std::move(clip), pack.get()};
        clips_.emplace(entry, found);
        return found;
    }
    report(entry, "no such sound in the packs");
    return {};
}

void Audio::preload(std::string_view name) {
    if (!opened_ || !worker_.joinable()) return;
    std::string entry = "sound/" + std::string(name);
    mergeDecoded();
    if (clips_.count(entry)) return;
    for (const auto& pack : packs_)
        if (const kw::PackEntry* e = pack->find(entry)) return readAhead(entry, *e, *pack);
}

std::uint32_t Audio::start(const std::string& entry, const PlayOptions& options,
                           std::string_view module) {
    if (!opened_) return 0;
    Found found = findClip(entry);
    if (!found.clip) return 0;
    Streaming record;
    std::shared_ptr<const Clip> clip = found.clip;
    // A streamed clip gets a copy for this voice, since each voice advances through its own
    // stream. feed() must succeed before the mixer sees the clip, else no voice starts.
    if (found.clip->stream) {
        record.clip = found.clip->copyForVoice();
        record.pack = found.pack;
        record.name = entry;
        record.loop = options.loop;
        if (!feed(record)) return 0;
        clip = record.clip;
    }
    std::uint32_t id = mixer_.start(clip, options);
    if (id == 0) return 0;
    // The id counts as playing from here, before the mixer has handled the start. If the mixer
    // then finds no slot, it reports the id as ended and collectEnded() removes it.
    liveVoices_.insert(id);
    if (!module.empty()) owners_[id] = std::string(module);
    if (record.clip) {
        record.id = id;
        streams_.push_back(std::move(record));
    }
    return id;
}

std::uint32_t Audio::playSound(std::string_view name, const PlayOptions& options,
                               std::string_view module) {
    return start("sound/" + std::string(name), options, module);
}

bool Audio::playMusic(std::string_view name, const MusicOptions& options, std::string_view module) {
    if (!opened_) return false;
    // Asking for the music that already plays leaves it untouched: the new volume, loop and fade
    // are not applied.
    if (musicId_ != 0 && musicName_ == name && playing(musicId_)) return true;
    std::uint32_t fade = framesOfMs(options.fadeMs);
    PlayOptions play{Channel::music, options.volume, options.loop, fade};
    std::uint32_t id = start("music/" + std::string(name), play, module);
    if (id == 0) return false;
    // The old music is stopped only after the new one has started, so a missing file leaves it
    // playing. The two overlap during the fade; a fade of 0 becomes 1 because the mixer frees a
    // voice at once for 0 frames.
    if (musicId_ != 0) mixer_.stop(musicId_, std::max(fade, 1u));
    musicId_ = id;
    musicName_ = std::string(name);
    return true;
}

void Audio::stop(std::uint32_t id, double fadeMs) {
    mixer_.stop(id, framesOfMs(fadeMs));
    // The music is forgotten at once, while playing(id) stays true until the mixer reports the
    // faded voice as ended.
    if (id != 0 && id == musicId_) {
        musicId_ = 0;
        musicName_.clear();
    }
}

void Audio::stopMusic(double fadeMs) {
    if (musicId_ != 0) stop(musicId_, fadeMs);
}

void Audio::stopModule(std::string_view module) {
    for (const auto& [id, name] : owners_) {
        if (name != module) continue;
        mixer_.stop(id, kModuleFade);
        if (id == musicId_) {
            musicId_ = 0;
            musicName_.clear();
        }
    }
}

void Audio::setLevel(std::uint32_t id, float level, double ms) {
    mixer_.setLevel(id, saneVolume(level, 1.0f), framesOfMs(ms));
}

void Audio::setVolume(int index, float value) {
    if (index < -1 || index >= kChannels) return;
    value = saneVolume(value, 1.0f);
    // Slot 0 holds the master and slot index + 1 a channel, so channel 2 is in slot 3.
    volumes_[std::size_t(index + 1)] = value;
    if (index == -1)
        mixer_.setMaster(value);
    else
        mixer_.setChannel(Channel(index), value);
}

float Audio::volume(int index) const {
    if (index < -1 || index >= kChannels) return 0.0f;
    return volumes_[std::size_t(index + 1)];
}

std::string Audio::owner(std::uint32_t id) const {
    auto it = owners_.find(id);
    return it == owners_.end() ? std::string() : it->second;
}

void Audio::collectEnded() {
    endedIds_.clear();
    mixer_.takeEnded(endedIds_);
    if (endedIds_.empty()) return;
    for (std::uint32_t id : endedIds_) {
        liveVoices_.erase(id);
        owners_.erase(id);
        // Music that was replaced ends under its old id, which no longer equals musicId_, so the
        // new music's name survives.
        if (id == musicId_) {
            musicId_ = 0;
            musicName_.clear();
        }
    }
    std::erase_if(streams_, [this](const Streaming& s) {
        return std::find(endedIds_.begin(), endedIds_.end(), s.id) != endedIds_.end();
    });
}

void Audio::update(double now) {
    collectEnded();
    double due = std::round(now * double(kRate));
    // Without a device, `now` alone drives the sound. The bounds keep NaN and values too large for
    // an int64 away from the conversion.
    if (opened_ && !useDevice_ && due > 0 && due < 9.0e18) {
        auto target = std::int64_t(due);
        while (mixedFrames_ < target) {
            // Streams are fed before each piece rather than once, because a long step can play
            // through several segments. At 48000 frames a second, a first update at 0.5 s renders
            // 24000 frames: five pieces of 4096 and one of 3520.
            feedAll();
            auto n = std::uint32_t(std::min<std::int64_t>(target - mixedFrames_, kPiece));
            mixer_.render(scratch_.data(), n);
            capture_.write(scratch_.data(), n);
            mixedFrames_ += n;
            collectEnded();
        }
    }
    feedAll();
}

} // namespace kr::audio
