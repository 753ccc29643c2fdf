// The helpers of the full-screen and rectangle passes built on the device:
// the effect pipeline, pass targets, blend states, one quad drawn with a pass
// program into a target, and the common roads of the passes that read
// textures (light, painting, weather, ground, globe) or a copied stretch of
// the frame (heat, grade).
#include "render/device_impl.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kr::render {

namespace {

void unbindUnits(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

void releaseTarget(Target& t) {
    glDeleteFramebuffers(1, &t.fbo);
    glDeleteTextures(1, &t.texture);
    t = {};
}

} // namespace

void setBlend(Blend blend) {
    switch (blend) {
    case Blend::keep:
        return;
    case Blend::opaque:
        glDisable(GL_BLEND);
        return;
    case Blend::alpha:
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        return;
    case Blend::premultiplied:
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        return;
    case Blend::multiply:
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ZERO, GL_ONE);
        return;
    }
}

// A pass program: vertexMain with the pass's pixel entry point.
GLuint Device::Impl::linkPass(const char* entry, std::string_view source, std::string& error) {
    GLuint pixel = 0;
    if (!compileShader(entry, GL_FRAGMENT_SHADER, source, pixel, error)) return 0;
    GLuint linked = linkProgram(vertexShader, pixel, entry, error);
    glDeleteShader(pixel);
    return linked;
}

// The eight pass programs and the two blocks; a compile failure ends with
// the compiler's text.
bool Device::Impl::makeEffectPipeline(std::string& error) {
    struct Pass {
        const char* entry;
        GLuint* program;
    };
    const Pass passes[] = {{"blurMain", &blurProgram},           {"paintingMain", &paintingProgram},
                           {"compositeMain", &compositeProgram}, {"weatherMain", &weatherProgram},
                           {"groundMain", &groundProgram},       {"heatMain", &heatProgram},
                           {"gradeMain", &gradeProgram},         {"lightMain", &lightProgram}};
    for (const Pass& p : passes)
        if (!(*p.program = linkPass(p.entry, entrySource(p.entry), error))) return false;
    glClean();
    glGenBuffers(1, &effectBlock);
    glBindBuffer(GL_UNIFORM_BUFFER, effectBlock);
    glBufferData(GL_UNIFORM_BUFFER, 32, nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers(1, &passBlock);
    glBindBuffer(GL_UNIFORM_BUFFER, passBlock);
    glBufferData(GL_UNIFORM_BUFFER, 160, nullptr, GL_DYNAMIC_DRAW);
    if (GLenum code = glGetError()) {
        error = platform::failedText("creating the backdrop programs", code);
        return false;
    }
    return true;
}

void Device::Impl::releaseEffects() {
    for (const PassVariant& v : passVariants) glDeleteProgram(v.program);
    passVariants.clear();
    GLuint* programs[] = {&blurProgram, &compositeProgram, &paintingProgram, &lightProgram,
                          &heatProgram, &gradeProgram,     &weatherProgram,  &groundProgram};
    for (GLuint* p : programs) {
        glDeleteProgram(*p);
        *p = 0;
    }
    GLuint blocks[] = {effectBlock, passBlock};
    glDeleteBuffers(2, blocks);
    effectBlock = passBlock = 0;
    for (Target* t : {&scratchA, &scratchB, &glassCopy, &halfA, &halfB}) releaseTarget(*t);
    captured = false;
    behind = 0;
}

bool Device::Impl::makeTarget(Target& t, std::int32_t w, std::int32_t h) {
    releaseTarget(t);
    glClean();
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, frameFbo);
    if (!glClean() || !complete) {
        releaseTarget(t);
        return false;
    }
    t.width = w;
    t.height = h;
    return true;
}

// Both scratch targets grow to the largest size asked for and never shrink.
bool Device::Impl::ensureScratch(std::int32_t w, std::int32_t h) {
    if (scratchA.texture && scratchA.width >= w && scratchA.height >= h) return true;
    const std::int32_t sw = std::max(scratchA.width, w), sh = std::max(scratchA.height, h);
    if (makeTarget(scratchA, sw, sh) && makeTarget(scratchB, sw, sh)) return true;
    releaseTarget(scratchA);
    releaseTarget(scratchB);
    return false;
}

void Device::Impl::bindTarget(const Target& t) {
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, t.width, t.height);
}

// A stretch of the frame into the target's corner (0, 0).
void Device::Impl::copyFrame(const Target& to, std::int32_t left, std::int32_t top, std::int32_t w,
                             std::int32_t h) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frameFbo);
    glBindTexture(GL_TEXTURE_2D, to.texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, left, top, w, h);
}

// The pass's block at the start of the 160-byte buffer, zeros after it,
// bound at binding 2.
void Device::Impl::writePassBlock(const float* data, std::size_t floats) {
    float block[40] = {};
    std::memcpy(block, data, std::min<std::size_t>(floats, 40) * sizeof(float));
    glBindBuffer(GL_UNIFORM_BUFFER, passBlock);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, block);
    glBindBufferBase(GL_UNIFORM_BUFFER, 2, passBlock);
}

// White with the layer opacity as alpha.
Color Device::Impl::opacityColor() const {
    const float a = std::clamp(opacity, 0.0f, 1.0f) * 255.0f;
    return 0x00FFFFFFu | static_cast<Color>(std::lround(a)) << 24;
}

void Device::Impl::drawPassQuad(float x0, float y0, float x1, float y1, float ua, float va,
                                float ub, float vb, Color color, std::int32_t targetWidth,
                                std::int32_t targetHeight) {
    const PassRect r{x0, y0, x1, y1, ua, va, ub, vb};
    drawPassRects({&r, 1}, color, targetWidth, targetHeight);
}

// All rectangles in one draw, the colour at every corner.
void Device::Impl::drawPassRects(std::span<const PassRect> rects, Color color,
                                 std::int32_t targetWidth, std::int32_t targetHeight) {
    const std::size_t count = std::min<std::size_t>(rects.size(), kMaxQuads);
    if (count == 0) return;
    const float frame[4] = {2.0f / static_cast<float>(targetWidth),
                            2.0f / static_cast<float>(targetHeight), 0, 0};
    glBindBuffer(GL_UNIFORM_BUFFER, frameBlock);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof frame, frame);
    GLint first = 0;
    Vertex* to = mapVertices(count * 4, first);
    if (!to) return;
    for (std::size_t i = 0; i < count; ++i) {
        const PassRect& r = rects[i];
        *to++ = {r.x0, r.y0, r.ua, r.va, -1, color, 0, 0, -1, 0};
        *to++ = {r.x1, r.y0, r.ub, r.va, -1, color, 0, 0, -1, 0};
        *to++ = {r.x0, r.y1, r.ua, r.vb, -1, color, 0, 0, -1, 0};
        *to++ = {r.x1, r.y1, r.ub, r.vb, -1, color, 0, 0, -1, 0};
    }
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(count * 6), GL_UNSIGNED_SHORT,
                             nullptr, first);
}

// The rectangle moved by the translation and cut to the clip, its texture
// rectangle in proportion; false when nothing is left.
bool Device::Impl::cutToClip(PassRect& r) const {
    r.x0 += translateX, r.x1 += translateX, r.y0 += translateY, r.y1 += translateY;
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    if (!clips.empty() && w > 0 && h > 0) {
        const Clip& c = clips.back();
        const float cx0 = std::max(r.x0, c.x0), cy0 = std::max(r.y0, c.y0);
        const float cx1 = std::min(r.x1, c.x1), cy1 = std::min(r.y1, c.y1);
        const float du = (r.ub - r.ua) / w, dv = (r.vb - r.va) / h;
        r.ub = r.ua + (cx1 - r.x0) * du;
        r.ua = r.ua + (cx0 - r.x0) * du;
        r.vb = r.va + (cy1 - r.y0) * dv;
        r.va = r.va + (cy0 - r.y0) * dv;
        r = {cx0, cy0, cx1, cy1, r.ua, r.va, r.ub, r.vb};
    }
    return r.x0 < r.x1 && r.y0 < r.y1;
}

// Drawn into the frame with the program and inputs bound by the caller;
// counts one pass when anything is left.
void Device::Impl::passRect(float x, float y, float w, float h, float ua, float va, float ub,
                            float vb, Color color) {
    PassRect r{x, y, x + w, y + h, ua, va, ub, vb};
    if (!cutToClip(r)) return;
    drawPassRects({&r, 1}, color, width, height);
    ++counting.batches;
    ++counting.quads;
}

// The layer opacity is the caller's, in the colour.
void Device::Impl::runPass(GLuint pass, Blend blend, std::span<const PassInput> inputs, float x,
                           float y, float w, float h, float ua, float va, float ub, float vb,
                           Color color) {
    for (const PassInput& in : inputs)
        if (!ownTexture(in.id)) return;
    if (!frameFbo || !pass) return;
    flush();
    setBlend(blend);
    glUseProgram(pass);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const GLuint unit = static_cast<GLuint>(i);
        const GLuint sampler = inputs[i].sampler  ? inputs[i].sampler
                               : inputs[i].smooth ? linearSampler
                                                  : pointSampler;
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, ownTexture(inputs[i].id)->name);
        glBindSampler(unit, sampler);
    }
    passRect(x, y, w, h, ua, va, ub, vb, color);
    unbindUnits(inputs.size());
    restorePipeline();
}

// Heat and grade: the stretch of the frame under the rectangle is copied
// into scratch A, which the program reads unfiltered (unless `copy` is
// false: the program then reads its own pixel from the frame), and the
// block is written with the stretch (left, top, width, height) as its vec4
// number `takenAt`; false when there is nothing to draw.
bool Device::Impl::copiedStretch(GLuint pass, float x, float y, float w, float h, float* block,
                                 std::size_t floats, std::size_t takenAt, bool copy) {
    if (!frameFbo || !pass || !(w > 0) || !(h > 0)) return false;
    float x0 = x + translateX, y0 = y + translateY, x1 = x0 + w, y1 = y0 + h;
    if (!clips.empty()) {
        const Clip& c = clips.back();
        x0 = std::max(x0, c.x0), y0 = std::max(y0, c.y0);
        x1 = std::min(x1, c.x1), y1 = std::min(y1, c.y1);
    }
    const float left = std::max(std::floor(x0), 0.0f), top = std::max(std::floor(y0), 0.0f);
    const float right = std::min(std::ceil(x1), static_cast<float>(width));
    const float bottom = std::min(std::ceil(y1), static_cast<float>(height));
    if (!(right > left && bottom > top)) return false;
    const auto l = static_cast<std::int32_t>(left), t = static_cast<std::int32_t>(top);
    const auto sw = static_cast<std::int32_t>(right) - l,
               sh = static_cast<std::int32_t>(bottom) - t;
    if (copy && !ensureScratch(sw, sh)) return false;
    flush();
    if (copy) copyFrame(scratchA, l, t, sw, sh);
    const float taken[4] = {left, top, right - left, bottom - top};
    std::memcpy(block + 4 * takenAt, taken, sizeof taken);
    writePassBlock(block, floats);
    glUseProgram(pass);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, copy ? scratchA.texture : 0);
    glBindSampler(0, pointSampler);
    drawPassQuad(left, top, right, bottom, 0, 0, 1, 1, opacityColor(), width, height);
    unbindUnits(1);
    restorePipeline();
    ++counting.batches;
    ++counting.quads;
    return true;
}

} // namespace kr::render
