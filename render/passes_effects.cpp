// The effect passes over the frame: the light map multiplied in, paintings
// whose paint flows along a motion map, heat shimmer in rings around hot
// spots, and the colour grade with the colour-blind simulation.
#include "render/device_impl.hpp"
#include "render/pass_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kr::render {

namespace {

void writeEffectBlock(GLuint block, const float (&values)[8]) {
    glBindBuffer(GL_UNIFORM_BUFFER, block);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof values, values);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, block);
}

constexpr const char* kGradeSwitches[] = {"WITH_VIVID", "WITH_GLOW", "WITH_VIGNETTE",
                                          "WITH_COLORBLIND", "READ_FRAME"};

// The steps this grade takes, and whether it reads the frame itself.
std::uint64_t gradeKey(const Device::Grade& g, bool readFrame) {
    return variantKey(
        {g.vibrance > 0 || g.contrast > 0, g.spareGlow, g.vignette > 0, g.colorBlind, readFrame});
}

constexpr const char* kWeatherSwitches[] = {
    "WITH_RAIN", "WITH_SNOW",  "WITH_SAND",  "WITH_LEAVES",  "WITH_FOG",
    "WITH_CAVE", "WITH_WATER", "WITH_MOTES", "WITH_PUDDLES", "WITH_MARKS"};

// What this pass draws: an effect whose amount is 0.01 or less draws nothing
// anywhere. The marks with freshness above 0 are moved to the head of the
// list (keeping their order; spent marks add nothing), so that only they are
// visited.
std::uint64_t weatherKey(Device::Weather& w) {
    auto on = [&w](float amount, bool ground) { return amount > 0.01f && w.ground == ground; };
    // A stable partition by rotation: std::stable_partition would take a
    // temporary buffer from the heap on every frame.
    auto spent = std::begin(w.marks);
    for (auto m = std::begin(w.marks); m != std::end(w.marks); ++m)
        if (m->freshness > 0) std::rotate(spent++, m, m + 1);
    const auto fresh = static_cast<unsigned>(w.ground ? spent - std::begin(w.marks) : 0);
    return variantKey({on(w.rain, false), on(w.snow * std::max(w.snowAnywhere, 1.0f), false),
                       on(w.sand * std::max(w.sandAnywhere, 1.0f), false), on(w.leaves, false),
                       on(w.fog, false), on(w.cave, false), on(w.underWater, false),
                       on(w.motes, false), on(w.wet, true), fresh});
}

} // namespace

// The light map, read linearly so that each tile's light fades into its
// neighbours', multiplies the frame's colour; the layer opacity does not
// apply.
void Device::drawLight(const Texture& texture, float x, float y, float w, float h, float sx,
                       float sy, float sw, float sh) {
    Impl& d = *impl_;
    if (texture.id == 0 || texture.width <= 0 || texture.height <= 0) return;
    const float tw = static_cast<float>(texture.width), th = static_cast<float>(texture.height);
    const PassInput inputs[] = {{texture.id, true}};
    d.runPass(d.lightProgram, Blend::multiply, inputs, x, y, w, h, sx / tw, sy / th, (sx + sw) / tw,
              (sy + sh) / th, 0xFFFFFFFFu);
}

void Device::drawPainting(const Painting& p) {
    Impl& d = *impl_;
    if (p.picture.id == 0 || p.motion.id == 0 || !(p.w > 0) || !(p.h > 0)) return;
    if (!d.ownTexture(p.picture.id) || !d.ownTexture(p.motion.id) || !d.frameFbo) return;
    d.flush();
    writeEffectBlock(d.effectBlock, {p.seconds, p.life, 0, 0, 0, 0, 0, 0});
    const PassInput inputs[] = {{p.picture.id, true}, {p.motion.id, true}};
    d.runPass(d.paintingProgram, Blend::keep, inputs, p.x, p.y, p.w, p.h, p.ua, p.va, p.ub, p.vb,
              d.opacityColor());
}

void Device::drawHeat(const Heat& heat) {
    Impl& d = *impl_;
    if (!heatHasWork(heat) || !(d.opacity > 0)) return;
    std::array<float, 24> block = heatBlock(heat);
    d.copiedStretch(d.heatProgram, heat.x, heat.y, heat.w, heat.h, block.data(), block.size(), 1);
}

void Device::grade(const Grade& g) {
    Impl& d = *impl_;
    if (!gradeHasWork(g) || !(d.opacity > 0)) return;
    std::array<float, 32> block = gradeBlock(g);
    GLuint program =
        d.frameFetch ? d.passVariant("gradeMain", kGradeSwitches, gradeKey(g, true)) : 0;
    const bool readFrame = program != 0;
    if (!readFrame) program = d.passVariant("gradeMain", kGradeSwitches, gradeKey(g, false));
    d.copiedStretch(program ? program : d.gradeProgram, g.x, g.y, g.w, g.h, block.data(),
                    block.size(), 0, !readFrame);
}

// Weather or ground over the rectangle, laid premultiplied over the frame.
// A scale that is not positive would put every pixel at infinity, so it
// draws nothing.
void Device::drawWeather(const Weather& weather) {
    Impl& d = *impl_;
    Weather w = weather;
    if (w.tiles.id == 0 || !(w.w > 0) || !(w.h > 0) || !(w.scale > 0)) return;
    if (!weatherHasWork(w) || !d.ownTexture(w.tiles.id) || !d.frameFbo) return;
    const char* entry = w.ground ? "groundMain" : "weatherMain";
    GLuint program = d.passVariant(entry, kWeatherSwitches, weatherKey(w));
    if (!program) program = w.ground ? d.groundProgram : d.weatherProgram;
    d.flush();
    const std::array<float, 40> block = weatherBlock(w);
    d.writePassBlock(block.data(), block.size());
    const PassInput inputs[] = {{w.tiles.id, true}};
    d.runPass(program, Blend::premultiplied, inputs, w.x, w.y, w.w, w.h, 0, 0, 1, 1,
              d.opacityColor());
}

} // namespace kr::render
