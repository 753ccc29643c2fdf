// The demo sounds, drawn by code from a fixed-seed generator so every build
// makes the same bytes: a short interface click, an effect hit, a looping
// stereo wind and a segmented stereo music of plain tones.
#include "audio/sound.hpp"
#include "tools/soundbuild/lib/sound_builder.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kr::soundbuild {

namespace {

constexpr double kTau = 2 * std::numbers::pi;

struct Noise {
    std::uint32_t state = 0x2545F491u;
    double next() { // -1 to 1
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }
};

std::int16_t level(double v) { return std::int16_t(std::clamp(v, -1.0, 1.0) * 32000.0); }
int framesOf(double seconds) { return int(seconds * audio::kRate); }
double timeOf(int frame) { return double(frame) / audio::kRate; }

Pcm click() {
    Pcm p;
    for (int i = 0; i < framesOf(0.03); ++i) {
        double t = timeOf(i);
        p.samples.push_back(level(0.6 * std::exp(-t * 180.0) * std::sin(kTau * 2200.0 * t)));
    }
    return p;
}

Pcm hit() {
    Pcm p;
    Noise noise;
    for (int i = 0; i < framesOf(0.25); ++i) {
        double t = timeOf(i), body = std::sin(kTau * (90.0 + 200.0 * std::exp(-t * 30.0)) * t);
        p.samples.push_back(level(std::exp(-t * 14.0) * (0.7 * body + 0.25 * noise.next())));
    }
    return p;
}

// Low-passed noise, a little different on each side; its loop begins after
// the first second, which fades in.
Pcm wind() {
    Pcm p;
    p.channels = 2;
    Noise noise;
    double l = 0, r = 0;
    for (int i = 0; i < framesOf(4.0); ++i) {
        double t = timeOf(i), swell = 0.35 + 0.15 * std::sin(kTau * 0.5 * t);
        l += 0.02 * (noise.next() - l);
        r += 0.02 * (noise.next() - r);
        double in = std::min(t, 1.0);
        p.samples.push_back(level(in * swell * 4.0 * l));
        p.samples.push_back(level(in * swell * 4.0 * r));
    }
    return p;
}

// Eight bars of a slow tune over a drone, 16 seconds.
Pcm theme() {
    static constexpr double kNotes[] = {220.0, 261.6, 329.6, 293.7, 246.9, 329.6, 392.0, 349.2};
    Pcm p;
    p.channels = 2;
    for (int i = 0; i < framesOf(16.0); ++i) {
        double t = timeOf(i), beat = std::fmod(t, 0.5);
        double note = kNotes[int(t / 0.5) % 8], env = std::exp(-beat * 5.0);
        double tune = 0.35 * env * std::sin(kTau * note * t);
        double drone = 0.15 * std::sin(kTau * 110.0 * t) + 0.08 * std::sin(kTau * 165.0 * t);
        p.samples.push_back(level(tune + drone));
        p.samples.push_back(level(0.8 * tune + drone));
    }
    return p;
}

bool add(kw::packer::PackWriter& pack, const std::string& name, const Pcm& pcm,
         const EncodeOptions& options, std::string& error) {
    Sound sound;
    if (!encodeSound(pcm, options, sound, error)) return false;
    return addSound(pack, name, sound, error);
}

} // namespace

bool addDemoSounds(kw::packer::PackWriter& pack, std::string& error) {
    return add(pack, "sound/ui/click", click(), {256, 0, 0}, error) &&
           add(pack, "sound/hit", hit(), {}, error) &&
           add(pack, "sound/ambient/wind", wind(), {2048, 0, std::uint64_t(framesOf(1.0))},
               error) &&
           add(pack, "music/theme", theme(), {2048, 16, 0}, error);
}

} // namespace kr::soundbuild
