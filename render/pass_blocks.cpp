// Packing the pass records into their constant blocks, and the rules that
// skip a pass whose amounts are all negligible.
#include "render/pass_blocks.hpp"

#include <algorithm>
#include <cmath>

namespace kr::render {

namespace {

// Appends floats to a block in order.
template <std::size_t N>
struct Packer {
    // Starts as zeros, so slots that are never put stay 0.
    std::array<float, N> block{};
    std::size_t at = 0;
    Packer& put(std::initializer_list<float> values) {
        // Values beyond N are dropped rather than written past the block.
        for (float v : values)
            if (at < N) block[at++] = v;
        return *this;
    }
};

} // namespace

float wrapped(float x, float period) {
    // fmod keeps the sign of x: for -1 and a period of 3600 it gives -1, which the next step lifts
    // to 3599.
    float r = std::fmod(x, period);
    if (r < 0) r += period;
    // A tiny negative remainder plus the period can round to the period itself; that becomes 0, as
    // does NaN, keeping the result below the period.
    return r < period ? r : 0.0f;
}

std::array<float, 24> heatBlock(const Device::Heat& h) {
    Packer<24> p;
    // The four zeros hold the place of the copied stretch, which copiedStretch writes over as vec4
    // number 1.
    p.put({h.worldX, h.worldY, h.scale, wrapped(h.seconds, 3600)}).put({0, 0, 0, 0});
    for (const Device::Heat::Wave& w : h.waves) p.put({w.x, w.y, w.reach, w.strength});
    return p.block;
}

std::array<float, 32> gradeBlock(const Device::Grade& g) {
    Packer<32> p;
    const float* m = g.matrix;
    // Here the stretch is vec4 number 0, so its place comes first.
    p.put({0, 0, 0, 0});
    // Each matrix row takes three floats of a vec4; the fourth slot of the first row carries the
    // colour-blind flag.
    p.put({m[0], m[1], m[2], g.colorBlind ? 1.0f : 0.0f}).put({m[3], m[4], m[5], 0});
    p.put({m[6], m[7], m[8], 0});
    p.put({g.vibrance, g.contrast, g.spareGlow ? 1.0f : 0.0f, 0});
    p.put({g.tone[0], g.tone[1], g.tone[2], g.saturation});
    p.put({g.mist[0], g.mist[1], g.mist[2], g.mistAmount});
    p.put({g.lift, g.darker, g.vignette, g.toneCurve});
    return p.block;
}

std::array<float, 40> weatherBlock(const Device::Weather& w) {
    Packer<40> p;
    // Position and time are wrapped so that they stay small enough for fine float steps: a worldX
    // of 8200 is sent as 8.
    p.put({wrapped(w.worldX, 8192), wrapped(w.worldY, 8192), w.scale, wrapped(w.seconds, 3600)});
    p.put({w.rain, w.snow, w.sand, w.leaves}).put({w.dark, w.fog, w.flash, w.wind});
    p.put({w.cave, w.underWater, w.motes, w.viewSize});
    p.put({w.middleX, w.middleY, w.snowAnywhere, w.sandAnywhere}).put({w.wet, 0, 0, 0});
    // drawWeather calls weatherKey first, which moves the fresh marks to the head; that order is
    // kept here.
    for (const Device::Weather::Mark& m : w.marks) p.put({m.x, m.y, m.freshness, m.width});
    return p.block;
}

std::array<float, 76> globeBlock(const Device::Globe& g, bool veilUsed) {
    Packer<76> p;
    const float* t = g.turn;
    p.put({g.w, g.h, g.radius, std::max(g.cell, 1.0f)});
    p.put({t[0], t[1], t[2], wrapped(g.seconds, 7200)}).put({t[3], t[4], t[5], g.sphere});
    p.put({t[6], t[7], t[8], g.flat});
    // Sizes are sent as reciprocals, and the floor of 1 prevents a division by zero: a width of 0
    // gives 1, a width of 512 gives 1/512.
    p.put(
        {g.landLeft, g.landTop, 1 / std::max(g.landWidth, 1.0f), 1 / std::max(g.landHeight, 1.0f)});
    p.put({g.middleX, g.middleY, g.tilesPerRadian, g.wallStart});
    p.put({g.lookX, g.lookY, 1 / std::max(g.veilWidth, 1.0f), 1 / std::max(g.veilHeight, 1.0f)});
    p.put({g.sun[0], g.sun[1], g.sun[2], g.clouded});
    // Without a veil its amount is sent as 0, whatever the record says.
    p.put({g.clouds, g.storms, veilUsed ? g.veilAmount : 0.0f, g.wall});
    p.put({g.sea[0] / 255.0f, g.sea[1] / 255.0f, g.sea[2] / 255.0f, g.night});
    p.put({g.centreX, g.centreY, std::max(g.room, 1.0f), 0});
    // Eleven vec4s come before this, 44 floats, and the eight storms fill the remaining 32.
    for (const auto& s : g.stormList) p.put({s[0], s[1], s[2], s[3]});
    return p.block;
}

// Wind and the two anywhere values alone draw no weather.
bool weatherHasWork(const Device::Weather& w) {
    // Ground passes count only wetness and marks, the others only the amounts summed below.
    if (w.ground) {
        float fresh = 0;
        for (const Device::Weather::Mark& m : w.marks) fresh += m.freshness;
        return w.wet > 0.01f || fresh > 0;
    }
    // Small amounts count together: rain 0.003 and fog 0.002 pass, though neither would alone.
    const float sum = w.rain + w.snow + w.sand + w.leaves + w.dark + w.fog + w.flash + w.cave +
                      w.underWater + w.motes;
    return sum > 0.004f;
}

// Spare glow alone changes nothing.
bool gradeHasWork(const Device::Grade& g) {
    // Tone is neutral at 1, while saturation is neutral at 0 and counts in either direction.
    const bool tone = g.tone[0] != 1 || g.tone[1] != 1 || g.tone[2] != 1;
    return g.colorBlind || g.vibrance > 0 || g.contrast > 0 || tone || g.saturation != 0 ||
           g.mistAmount > 0 || g.lift > 0 || g.darker > 0 || g.vignette > 0 || g.toneCurve > 0;
}

// The strongest wave with a reach must reach 0.01.
bool heatHasWork(const Device::Heat& h) {
    // Starting at 0 makes a list without any reaching wave fail the test, so drawHeat returns
    // before the frame is copied.
    float strongest = 0;
    for (const Device::Heat::Wave& w : h.waves)
        if (w.reach > 0) strongest = std::max(strongest, w.strength);
    return strongest >= 0.01f && h.scale > 0;
}

} // namespace kr::render
