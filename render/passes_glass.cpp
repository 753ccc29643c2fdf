// Glass backdrops: interface panels show the frame behind them blurred
// inside a rounded box. In a shared layer the frame is captured once and the
// boxes are ordinary glass quads over its half-size blur, blurred only where
// queued glass needs it, when the batch holding it is flushed; otherwise each
// box blurs its own neighbourhood at full size and is composited at once.
#include "render/device_impl.hpp"

#include <algorithm>
#include <cmath>

namespace kr::render {

namespace {

using Clip = Device::Impl::Clip;

// Half-size rows the vertical pass reads around each pixel it writes: four
// taps of 1.125 rows and the linear filter's neighbour.
constexpr float kBlurReach = 7;

bool holds(const Clip& outer, const Clip& inner) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 &&
           inner.y1 <= outer.y1;
}

bool heldByAny(const std::vector<Clip>& list, const Clip& c) {
    for (const Clip& o : list)
        if (holds(o, c)) return true;
    return false;
}

Clip within(Clip c, float w, float h) {
    return {std::clamp(c.x0, 0.0f, w), std::clamp(c.y0, 0.0f, h), std::clamp(c.x1, 0.0f, w),
            std::clamp(c.y1, 0.0f, h)};
}

// The blur steps: 9 taps of the Gaussian of blurMain at the given step.
void setBlurStep(GLuint effectBlock, float stepU, float stepV) {
    const float values[8] = {0, 0, 0, 0, 0, 0, stepU, stepV};
    glBindBuffer(GL_UNIFORM_BUFFER, effectBlock);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof values, values);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, effectBlock);
}

} // namespace

void Device::setBlur(bool on) { impl_->blurOn = on; }
bool Device::blur() const { return impl_->blurOn; }

// The glass queued so far is drawn over the capture it was queued for; the
// next shared backdrop captures the frame again.
void Device::setBackdropLayer(bool shared) {
    Impl& d = *impl_;
    if (d.captured) {
        d.blurGlass();
        d.captureCopied = true; // no later glass reads it
        d.flush();
    }
    d.sharedCapture = shared;
    d.captured = false;
    d.behind = 0;
}

void Device::drawBackdrop(float x, float y, float w, float h, float radius, float strength) {
    Impl& d = *impl_;
    if (!d.blurOn || !(strength > 0) || !(d.opacity > 0) || !d.frameFbo) return;
    if (!std::isfinite(x + y + w + h + strength)) return;
    const float bx = std::floor(x + d.translateX), by = std::floor(y + d.translateY);
    const float bw = std::floor(w), bh = std::floor(h);
    Clip visible{bx, by, bx + bw, by + bh};
    if (!d.clips.empty()) {
        const Clip& c = d.clips.back();
        visible = {std::max(visible.x0, c.x0), std::max(visible.y0, c.y0),
                   std::min(visible.x1, c.x1), std::min(visible.y1, c.y1)};
    }
    if (!(visible.x0 < visible.x1 && visible.y0 < visible.y1)) return;
    const float r = radius > 0 ? radius : 0.0f; // also for NaN
    if (!(d.sharedCapture && d.captureBackdrop())) {
        d.backdropAtFullSize({bx, by, bx + bw, by + bh}, visible, r, strength);
        return;
    }
    const auto rb = static_cast<std::uint32_t>(std::min(r, 255.0f));
    const auto boxW = static_cast<std::uint32_t>(std::min(bw, 4095.0f));
    const auto boxH = static_cast<std::uint32_t>(std::min(bh, 4095.0f));
    const Color alpha = d.opacityColor() >> 24;
    d.pushGlassQuad(visible, bx + bw * 0.5f, by + bh * 0.5f, boxW | boxH << 12 | rb << 24,
                    static_cast<std::uint8_t>(alpha));
    const Clip half = within({std::floor(visible.x0 / 2) - 2, std::floor(visible.y0 / 2) - 2,
                              std::ceil(visible.x1 / 2) + 2, std::ceil(visible.y1 / 2) + 2},
                             static_cast<float>(d.halfA.width), static_cast<float>(d.halfA.height));
    if (!heldByAny(d.glassBlurred, half) && !heldByAny(d.glassWanted, half))
        d.glassWanted.push_back(half);
}

// Once per shared layer. The blur waits for the glass that needs it
// (blurGlass) and reads the frame itself until the frame is about to change
// (keepBackdrop copies it then), so a layer whose glass is drawn first needs
// no copy.
bool Device::Impl::captureBackdrop() {
    if (captured) return true;
    if (glassCopy.width != width || glassCopy.height != height || !glassCopy.texture) {
        const std::int32_t hw = (width + 1) / 2, hh = (height + 1) / 2;
        if (!makeTarget(glassCopy, width, height) || !makeTarget(halfA, hw, hh) ||
            !makeTarget(halfB, hw, hh)) {
            glassCopy.width = 0; // try again next time
            return false;
        }
    }
    flush();
    captured = true;
    captureCopied = false;
    behind = halfA.texture;
    glassWanted.clear();
    glassBlurred.clear();
    return true;
}

void Device::Impl::keepBackdrop() {
    if (!captured || captureCopied) return;
    copyFrame(glassCopy, 0, 0, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, frameFbo);
    captureCopied = true;
}

// One pass of blurMain from `from` into the region of `to` (pixels of
// `to`), with the texture rectangle (0, 0)-(1, 1) spread over all of `to`.
void Device::Impl::blurRegion(const Target& from, const Target& to, float stepU, float stepV,
                              const Clip& region) {
    setBlurStep(effectBlock, stepU, stepV);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    bindTarget(to);
    glBindTexture(GL_TEXTURE_2D, from.texture);
    const float w = static_cast<float>(to.width), h = static_cast<float>(to.height);
    drawPassQuad(region.x0, region.y0, region.x1, region.y1, region.x0 / w, region.y0 / h,
                 region.x1 / w, region.y1 / h, 0xFFFFFFFFu, to.width, to.height);
}

// Before a batch with glass is drawn: the half-size blur of the capture
// where the queued glass reads it and it is not blurred yet, box by box.
// The first pass shrinks the copy and blurs it across; the second blurs it
// down.
void Device::Impl::blurGlass() {
    if (!captured || glassWanted.empty()) return;
    const float hw = static_cast<float>(halfA.width), hh = static_cast<float>(halfA.height);
    glUseProgram(blurProgram);
    setBlend(Blend::opaque);
    glBindSampler(0, linearSampler);
    const Target frame{frameTexture, frameFbo, width, height};
    const Target& source = captureCopied ? glassCopy : frame;
    for (const Clip& r : glassWanted)
        blurRegion(source, halfB, 2.25f / static_cast<float>(width), 0,
                   within({r.x0, r.y0 - kBlurReach, r.x1, r.y1 + kBlurReach}, hw, hh));
    for (const Clip& r : glassWanted)
        blurRegion(halfB, halfA, 0, 2.25f / static_cast<float>(height), r);
    glBindTexture(GL_TEXTURE_2D, 0);
    restorePipeline();
    glassBlurred.insert(glassBlurred.end(), glassWanted.begin(), glassWanted.end());
    glassWanted.clear();
}

// Without a shared capture: the box grown by twice the strength is blurred
// at full size in the scratch targets and composited into its rounded box.
void Device::Impl::backdropAtFullSize(const Clip& box, const Clip& visible, float radius,
                                      float strength) {
    const float m = std::ceil(2 * strength);
    const float left = std::max(box.x0 - m, 0.0f), top = std::max(box.y0 - m, 0.0f);
    const float right = std::min(box.x1 + m, static_cast<float>(width));
    const float bottom = std::min(box.y1 + m, static_cast<float>(height));
    if (!(right > left && bottom > top)) return;
    const auto l = static_cast<std::int32_t>(left), t = static_cast<std::int32_t>(top);
    const auto rw = static_cast<std::int32_t>(right) - l,
               rh = static_cast<std::int32_t>(bottom) - t;
    if (!ensureScratch(rw, rh)) return;
    flush();
    copyFrame(scratchA, l, t, rw, rh);
    const float sw = static_cast<float>(scratchA.width), sh = static_cast<float>(scratchA.height);
    const float s = std::max(strength * 0.25f, 1.0f);
    const Clip used{0, 0, static_cast<float>(rw), static_cast<float>(rh)};
    glUseProgram(blurProgram);
    setBlend(Blend::opaque);
    glBindSampler(0, linearSampler);
    blurRegion(scratchA, scratchB, s / sw, 0, used);
    blurRegion(scratchB, scratchA, 0, s / sh, used);
    glBindTexture(GL_TEXTURE_2D, 0);
    restorePipeline();

    const float values[8] = {box.x0, box.y0, box.x1, box.y1, radius, 0, 0, 0};
    glBindBuffer(GL_UNIFORM_BUFFER, effectBlock);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof values, values);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, effectBlock);
    glUseProgram(compositeProgram);
    glBindSampler(0, linearSampler);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scratchA.texture);
    drawPassQuad(visible.x0, visible.y0, visible.x1, visible.y1, (visible.x0 - left) / sw,
                 (visible.y0 - top) / sh, (visible.x1 - left) / sw, (visible.y1 - top) / sh,
                 opacityColor(), width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
    restorePipeline();
    ++counting.batches;
}

} // namespace kr::render
