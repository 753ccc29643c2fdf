// The mixer's commands, stealing, ducking and the fixed-point mixing loop.
// All arithmetic on the rendering thread is integer: ramps in 32.32, gains
// and volumes in 16.16, sums in 32 bits, one gain table per 256 frames.
#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kr::audio {

namespace {

// Mixes voices into 16-bit stereo. Callers queue commands under mutex_ and get a new voice's id at
// once; render() swaps the queue out, applies the commands in order, settles ducking, then works
// in pieces of at most kBlock frames: gains first, then each active voice summed into mix_, then
// clamping. Voice slots, ramps and gain tables belong to the rendering side and are used without a
// lock. Ended ids gather in endedNow_ and move to ended_ under the lock, where takeEnded() picks
// them up.
constexpr std::int64_t kUnity = std::int64_t(1) << 32;
constexpr std::int64_t kDuckGain = 0x59990000; // just under 0.35
constexpr std::uint32_t kDuckFrames = 12000;
constexpr std::uint32_t kVolumeFrames = 480;
constexpr std::uint32_t kBufferSamples = kMaxBlockFrames * 2;
constexpr std::size_t kMaster = kChannels, kDuck = kChannels + 1;
constexpr std::size_t kReserve = 256;

constexpr std::string_view kNames[kChannels] = {"ui", "effects", "music", "ambient", "voice"};
// Lower gives way first; music and voice are never taken.
constexpr int kPriority[kChannels] = {2, 0, 3, 1, 3};

int priority(Channel c) { return kPriority[std::size_t(c)]; }

// A volume or level as a 32.32 target quantised to 1/65536.
std::int64_t gainTarget(float value) {
    // 0.5 becomes 32768, then 0x80000000. The low 16 bits are zero, so a finished ramp loses
    // nothing when the mixer shifts it down to 16.16.
    return std::int64_t(std::trunc(double(saneVolume(value, 1.0f)) * 65536.0)) << 16;
}

// Starts from the current value, so a change in mid-ramp does not jump. `frames` must not be 0, as
// it is the divisor. From 1.0 to 0.5 over 480 frames the step is -2147483648 / 480 = -4473924.
void retarget(Mixer::Ramp& r, std::int64_t target, std::uint32_t frames) {
    r.target = target;
    r.remaining = frames;
    r.step = (target - r.current) / std::int64_t(frames);
}

} // namespace

float saneVolume(float value, float top) {
    if (!(value > 0.0f)) return 0.0f; // NaN too
    return std::min(value, top);
}

std::uint32_t clampFrames(double frames) {
    // Written as a negated comparison so that NaN gives 0 too. Large values are caught before the
    // cast, since converting a double that does not fit is undefined.
    if (!(frames > 0.0)) return 0;
    if (frames >= 4294967295.0) return 4294967295u;
    return std::uint32_t(frames);
}

std::uint32_t framesOfMs(double ms) {
    if (!(ms > 0.0)) return 0;
    // At 48000 frames a second 10 ms is 480 frames; 0.01 ms is 0.48 and rounds to 0, which stop()
    // takes as no fade at all.
    return clampFrames(std::round(ms * double(kRate) / 1000.0));
}

std::optional<Channel> channelFromName(std::string_view name) {
    for (int i = 0; i < kChannels; ++i)
        if (kNames[i] == name) return Channel(i);
    return std::nullopt;
}

std::string_view channelName(Channel channel) { return kNames[std::size_t(channel)]; }

Mixer::Mixer() {
    // Space is set aside here so that queueing and rendering seldom have to allocate. The voice
    // buffers are made once, with room for the largest block in stereo, and are reused by each
    // voice that takes the slot.
    pending_.reserve(kReserve);
    batch_.reserve(kReserve);
    ended_.reserve(kReserve);
    endedNow_.reserve(kReserve);
    for (Voice& v : voices_) v.buffer = std::make_unique<std::int16_t[]>(kBufferSamples);
}

void Mixer::queue(Command&& command) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(command));
}

std::uint32_t Mixer::start(std::shared_ptr<const Clip> clip, const PlayOptions& options) {
    // An empty clip is refused here, so mixVoice() can rely on having at least one frame.
    if (!clip || clip->frames == 0) return 0;
    Command c;
    c.kind = Kind::start;
    c.id = nextId_.fetch_add(1);
    c.clip = std::move(clip);
    c.options = options;
    std::uint32_t id = c.id;
    queue(std::move(c));
    return id;
}

void Mixer::stop(std::uint32_t id, std::uint32_t fadeFrames) {
    if (id == 0) return;
    Command c;
    c.kind = Kind::stop;
    c.id = id;
    c.frames = fadeFrames;
    queue(std::move(c));
}

void Mixer::setChannel(Channel channel, float value) {
    Command c;
    c.kind = Kind::channelVolume;
    c.channel = channel;
    c.value = value;
    queue(std::move(c));
}

void Mixer::setMaster(float value) {
    Command c;
    c.kind = Kind::masterVolume;
    c.value = value;
    queue(std::move(c));
}

void Mixer::setLevel(std::uint32_t id, float value, std::uint32_t rampFrames) {
    if (id == 0) return;
    Command c;
    c.kind = Kind::voiceLevel;
    c.id = id;
    c.value = value;
    c.frames = rampFrames;
    queue(std::move(c));
}

// Appends to `ids` without clearing it, and hands each ended id over once.
void Mixer::takeEnded(std::vector<std::uint32_t>& ids) {
    std::lock_guard lock(mutex_);
    ids.insert(ids.end(), ended_.begin(), ended_.end());
    ended_.clear();
}

MixerStats Mixer::stats() const {
    return {voices.load(),  peakVoices.load(), frames.load(),   stolen.load(),
            starved.load(), peakLeft.load(),   peakRight.load()};
}

Mixer::Voice* Mixer::find(std::uint32_t id) {
    for (Voice& v : voices_)
        if (v.active && v.id == id) return &v;
    return nullptr;
}

void Mixer::freeVoice(Voice& v) {
    v.active = false;
    v.clip.reset();
    // The id is queued for takeEnded() whether the voice ran out, was stopped or was stolen, so a
    // caller's records can be cleared the same way.
    endedNow_.push_back(v.id);
}

// A free slot, else the lowest-priority, oldest voice the new sound may take.
Mixer::Voice* Mixer::voiceFor(Channel channel) {
    for (Voice& v : voices_)
        if (!v.active) return &v;
    Voice* best = nullptr;
    for (Voice& v : voices_) {
        int p = priority(v.channel);
        // With all slots busy, an effects sound (0) can replace only effects, while a ui sound (2)
        // can replace effects, ambient or ui. Among equals the smallest age, the earliest start,
        // goes first. Null comes back when every slot holds something the newcomer may not take.
        if (p == 3 || p > priority(channel)) continue;
        if (!best || p < priority(best->channel) ||
            (p == priority(best->channel) && v.age < best->age))
            best = &v;
    }
    if (best) {
        freeVoice(*best);
        stolen.fetch_add(1, std::memory_order_relaxed);
    }
    return best;
}

void Mixer::applyStart(Command& c) {
    Channel channel =
        std::uint8_t(c.options.channel) < kChannels ? c.options.channel : Channel::effects;
    Voice* v = voiceFor(channel);
    if (!v) {
        // The caller already holds this id, so a start that finds no slot is reported as an ended
        // voice.
        endedNow_.push_back(c.id);
        return;
    }
    v->active = true;
    v->stopping = v->starved = false;
    v->id = c.id;
    v->age = ++starts_;
    v->clip = std::move(c.clip);
    v->channel = channel;
    // Volume may go up to 2.0, that is 131072 in 16.16, unlike levels and channel volumes, which
    // stop at 1.0.
    v->volume = std::int32_t(std::lround(double(saneVolume(c.options.volume, 2.0f)) * 65536.0));
    v->loop = c.options.loop;
    v->position = 0;
    // No block has this number, so the first frame forces a decode; the buffer still holds the
    // samples of the slot's previous voice.
    v->block = -1;
    v->level = Ramp{};
    if (std::uint32_t fade = c.options.fadeInFrames; fade > 0) {
        v->level.current = 0;
        // Unity spread over the fade: for 480 frames the step is 4294967296 / 480 = 8947848.
        v->level.step = std::int64_t(std::uint64_t(kUnity) / fade);
        v->level.remaining = fade;
    }
    if (v->clip->stream) v->clip->stream->currentBlock.store(0, std::memory_order_relaxed);
}

void Mixer::apply(Command& c) {
    switch (c.kind) {
    case Kind::start:
        applyStart(c);
        break;
    case Kind::stop:
        if (Voice* v = find(c.id)) {
            // No fade frees the voice before another frame is mixed, and also avoids dividing by
            // zero below.
            if (c.frames == 0) {
                freeVoice(*v);
                break;
            }
            v->level.target = 0;
            // The fade starts from the current level, so stopping a voice halfway through its
            // fade-in does not make it louder first.
            v->level.step = -(v->level.current / std::int64_t(c.frames));
            v->level.remaining = c.frames;
            v->stopping = true;
        }
        break;
    case Kind::channelVolume:
        if (std::uint8_t(c.channel) < kChannels)
            retarget(ramp(c.channel), gainTarget(c.value), kVolumeFrames);
        break;
    case Kind::masterVolume:
        retarget(ramps_[kMaster], gainTarget(c.value), kVolumeFrames);
        break;
    case Kind::voiceLevel:
        // A stopping voice ignores level changes, which would otherwise cancel its fade-out. Other
        // changes take at least kVolumeFrames, so a level never jumps.
        if (Voice* v = find(c.id); v && !v->stopping)
            retarget(v->level, gainTarget(c.value), std::max(c.frames, kVolumeFrames));
        break;
    }
}

// Music and ambient are lowered while a voice-channel sound is active. One that is fading out no
// longer counts, so they begin to rise during its fade. The ramp is set only when the answer
// changes; setting it at each render would keep restarting it.
void Mixer::updateDuck() {
    bool wanted = std::any_of(voices_.begin(), voices_.end(), [](const Voice& v) {
        return v.active && !v.stopping && v.channel == Channel::voice;
    });
    if (wanted == ducked_) return;
    ducked_ = wanted;
    retarget(ramps_[kDuck], wanted ? kDuckGain : kUnity, kDuckFrames);
}

// The per-frame gain of each channel for the next n frames. While no ramp
// moves (nearly always) one gain per channel serves the whole block.
void Mixer::fillGains(std::uint32_t n) {
    // Decided before the ramps advance, so a piece in which a ramp ends still gets a gain for each
    // frame.
    gainsSteady_ =
        std::all_of(ramps_.begin(), ramps_.end(), [](const Ramp& r) { return r.remaining == 0; });
    for (std::uint32_t i = 0; i < (gainsSteady_ ? 1 : n); ++i) {
        std::int64_t m = ramps_[kMaster].current >> 16;
        // With the master at 1.0 and full ducking this is (65536 * 22937) >> 16 = 22937, about
        // 0.35.
        std::int64_t d = (m * (ramps_[kDuck].current >> 16)) >> 16;
        for (int c = 0; c < kChannels; ++c) {
            bool ducks = Channel(c) == Channel::music || Channel(c) == Channel::ambient;
            gains_[c][i] =
                std::int32_t(((ducks ? d : m) * (ramps_[std::size_t(c)].current >> 16)) >> 16);
        }
        for (int c = 0; c < kChannels; ++c) ramps_[std::size_t(c)].advance();
        ramps_[kDuck].advance();
        ramps_[kMaster].advance();
    }
    if (gainsSteady_)
        for (int c = 0; c < kChannels; ++c) std::fill_n(gains_[c] + 1, n - 1, gains_[c][0]);
}

bool Mixer::enterBlock(Voice& v, std::uint64_t block) {
    if (!v.clip->decodeBlock(block, v.buffer.get())) {
        // A fading voice without samples is freed, since its ramp advances only with mixed frames
        // and would never end. Others stay where they are, silent, and try the same block again in
        // the next piece; the shortage is counted once until a block decodes.
        if (v.stopping) {
            freeVoice(v);
        } else if (!v.starved) {
            v.starved = true;
            starved.fetch_add(1, std::memory_order_relaxed);
        }
        return false;
    }
    v.starved = false;
    v.block = std::int64_t(block);
    if (v.clip->stream) v.clip->stream->currentBlock.store(block, std::memory_order_relaxed);
    return true;
}

namespace {

// Adds `run` frames of one voice at a steady level g (16.16) into acc.
template <int C>
void mixSteady(const std::int16_t* s, const std::int32_t* gain, std::int32_t* acc,
               std::uint32_t run, std::int64_t g) {
    for (std::uint32_t k = 0; k < run; ++k) {
        // The product is made in 64 bits: a full-scale sample at gain 131072 reaches 2^32. For
        // mono, index C - 1 is the same sample, so both sides get it.
        std::int64_t f = (g * gain[k]) >> 16;
        std::int64_t l = s[k * C], r = s[k * C + C - 1];
        acc[2 * k] += std::int32_t((l * f) >> 16);
        acc[2 * k + 1] += std::int32_t((r * f) >> 16);
    }
}

// The same at one gain f for every frame. With f = fh * 65536 + fl (fl
// taken as a signed 16-bit number and fh corrected for it),
// (x * f) >> 16 is x * fh + ((x * fl) >> 16) exactly: the second term is
// the high half of a 16-bit product, which SSE2 makes eight at a time.
struct SplitGain {
    // For f = 98304 (1.5) fl is -32768 and fh is 1 + 1 = 2. A sample of 100 gives 200 + (-3276800
    // >> 16) = 200 - 50 = 150, the same as (100 * 98304) >> 16.
    std::int32_t fh;
    std::int16_t fl;
    explicit SplitGain(std::int64_t f)
        : fh(std::int32_t(f >> 16) + ((f & 0x8000) != 0)), fl(std::int16_t(f & 0xFFFF)) {}
    std::int32_t of(std::int32_t x) const { return x * fh + ((x * fl) >> 16); }
};

#if defined(__SSE2__)
// Unpacking a value with itself and shifting right by 16 widens it to 32 bits with its sign. The
// madd then yields sample * fh, as long as fh is not negative and fits 15 bits; here it is at most
// 2, since a voice's gain does not exceed 2.0.
inline void addProducts(__m128i s, __m128i high, __m128i fh, std::int32_t* acc) {
    __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
    __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
    __m128i hlo = _mm_srai_epi32(_mm_unpacklo_epi16(high, high), 16);
    __m128i hhi = _mm_srai_epi32(_mm_unpackhi_epi16(high, high), 16);
    __m128i* a = reinterpret_cast<__m128i*>(acc);
    _mm_storeu_si128(a,
                     _mm_add_epi32(_mm_loadu_si128(a), _mm_add_epi32(_mm_madd_epi16(lo, fh), hlo)));
    _mm_storeu_si128(
        a + 1, _mm_add_epi32(_mm_loadu_si128(a + 1), _mm_add_epi32(_mm_madd_epi16(hi, fh), hhi)));
}
#endif

template <int C>
void mixConstant(const std::int16_t* s, std::int32_t* acc, std::uint32_t run, std::int64_t f) {
    const SplitGain g(f);
    std::uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i fl = _mm_set1_epi16(g.fl), fh = _mm_set1_epi32(g.fh);
    // k counts samples here, not frames, and is turned into frames after the loop. The frames left
    // over go through SplitGain::of(), which gives the same results, so the sound does not depend
    // on where a run is cut.
    for (; k + 8 <= run * C; k += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
        __m128i high = _mm_mulhi_epi16(v, fl);
        if (C == 2) {
            addProducts(v, high, fh, acc + k);
        } else { // each sample to both sides
            addProducts(_mm_unpacklo_epi16(v, v), _mm_unpacklo_epi16(high, high), fh, acc + 2 * k);
            addProducts(_mm_unpackhi_epi16(v, v), _mm_unpackhi_epi16(high, high), fh,
                        acc + 2 * k + 8);
        }
    }
    k /= C;
#endif
    for (; k < run; ++k) {
        acc[2 * k] += g.of(s[k * C]);
        acc[2 * k + 1] += g.of(s[k * C + C - 1]);
    }
}

} // namespace

// Cuts the n frames into runs that end at a decoded block's end, the clip's end or the end of the
// piece. With 1000 frames to a block and position 900, a piece of 256 is mixed as 100 frames and
// then 156.
void Mixer::mixVoice(Voice& v, std::uint32_t n) {
    const Clip& clip = *v.clip;
    const std::uint32_t F = clip.framesPerBlock;
    const int C = clip.channels;
    const std::int32_t* gain = gains_[std::size_t(v.channel)];
    std::uint32_t i = 0;
    while (i < n) {
        if (v.position >= clip.frames) {
            if (!v.loop) return freeVoice(v);
            // Looping goes back to loopStart, so anything before it is heard once.
            v.position = clip.loopStart;
        }
        std::uint64_t b = v.position / F;
        if (std::int64_t(b) != v.block && !enterBlock(v, b)) return;
        std::uint64_t blockEnd = std::min<std::uint64_t>((b + 1) * F, clip.frames);
        std::uint32_t run = std::uint32_t(std::min<std::uint64_t>(n - i, blockEnd - v.position));
        const std::int16_t* s = v.buffer.get() + (v.position - b * F) * std::uint64_t(C);
        // Without a moving level the whole run is mixed at one g; with steady channel gains too,
        // one f covers it and the quick path applies.
        if (v.level.remaining == 0 && !v.stopping) {
            std::int64_t g = ((v.level.current >> 16) * v.volume) >> 16;
            if (gainsSteady_) {
                std::int64_t f = (g * gain[0]) >> 16;
                if (C == 1)
                    mixConstant<1>(s, mix_ + 2 * i, run, f);
                else
                    mixConstant<2>(s, mix_ + 2 * i, run, f);
            } else if (C == 1) {
                mixSteady<1>(s, gain + i, mix_ + 2 * i, run, g);
            } else {
                mixSteady<2>(s, gain + i, mix_ + 2 * i, run, g);
            }
            v.position += run;
            i += run;
            continue;
        }
        // While the level moves, g is worked out again for each frame. The gain table is indexed
        // by i, the place in the piece, and the samples by k, the place in the run.
        for (std::uint32_t k = 0; k < run;) {
            std::int64_t g = ((v.level.current >> 16) * v.volume) >> 16;
            std::int64_t f = (g * gain[i]) >> 16;
            std::int64_t l = s[k * C], r = s[k * C + C - 1];
            mix_[2 * i] += std::int32_t((l * f) >> 16);
            mix_[2 * i + 1] += std::int32_t((r * f) >> 16);
            ++v.position;
            ++k;
            ++i;
            v.level.advance();
            if (v.level.remaining != 0) continue;
            if (v.stopping) return freeVoice(v);
            break; // the rest of the run is steady again
        }
    }
}

void Mixer::render(std::int16_t* out, std::uint32_t count) {
    {
        std::lock_guard lock(mutex_);
        // batch_ was emptied by the last call, so the swap holds the lock only briefly and both
        // vectors keep their storage. A command queued after this waits for the next render.
        pending_.swap(batch_);
    }
    for (Command& c : batch_) apply(c);
    batch_.clear();
    // Runs after the commands, so a voice started in this batch begins to lower the music from its
    // first frame.
    updateDuck();
    std::int32_t maxLeft = 0, maxRight = 0;
    for (std::uint32_t done = 0; done < count;) {
        std::uint32_t n = std::min(kBlock, count - done);
        fillGains(n);
        std::fill(mix_, mix_ + 2 * n, 0);
        for (Voice& v : voices_)
            if (v.active) mixVoice(v, n);
        std::int16_t* o = out + 2 * std::size_t(done);
        for (std::uint32_t k = 0; k < 2 * n; ++k) {
            std::int32_t s = std::clamp(mix_[k], -32768, 32767);
            o[k] = std::int16_t(s);
            // The absolute value of -32768 is 32768, so the peak is limited to 32767.
            std::int32_t a = std::min(std::abs(s), 32767);
            (k & 1 ? maxRight : maxLeft) = std::max(k & 1 ? maxRight : maxLeft, a);
        }
        done += n;
    }
    std::uint32_t active = std::uint32_t(
        std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.active; }));
    voices.store(active);
    if (active > peakVoices.load()) peakVoices.store(active);
    frames.fetch_add(count);
    // Peaks describe this call alone, whereas peakVoices keeps the highest count so far.
    peakLeft.store(maxLeft);
    peakRight.store(maxRight);
    if (!endedNow_.empty()) {
        std::lock_guard lock(mutex_);
        ended_.insert(ended_.end(), endedNow_.begin(), endedNow_.end());
    }
    endedNow_.clear();
}

} // namespace kr::audio
