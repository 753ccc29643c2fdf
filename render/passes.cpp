// The helpers of the full-screen and rectangle passes built on the device:
// one quad drawn with a pass program into a target, blend states, and the
// common road of the light, painting, weather, ground and globe passes.
#include "render/device_impl.hpp"

#include <algorithm>
#include <cstring>

namespace kr::render {

namespace {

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

void unbindUnits(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

} // namespace

// A pass program: vertexMain with the pass's pixel entry point.
GLuint Device::Impl::linkPass(const char* entry, std::string_view source, std::string& error) {
    GLuint pixel = 0;
    if (!compileShader(entry, GL_FRAGMENT_SHADER, source, pixel, error)) return 0;
    GLuint linked = linkProgram(vertexShader, pixel, entry, error);
    glDeleteShader(pixel);
    return linked;
}

void Device::Impl::drawPassQuad(float x0, float y0, float x1, float y1, float ua, float va,
                                float ub, float vb, Color color, std::int32_t targetWidth,
                                std::int32_t targetHeight) {
    const float frame[4] = {2.0f / static_cast<float>(targetWidth),
                            2.0f / static_cast<float>(targetHeight), 0, 0};
    glBindBuffer(GL_UNIFORM_BUFFER, frameBlock);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof frame, frame);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    void* to = glMapBufferRange(GL_ARRAY_BUFFER, 0, 4 * sizeof(Vertex),
                                GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (!to) return;
    const Vertex corners[4] = {{x0, y0, ua, va, -1, color, 0, 0, -1, 0},
                               {x1, y0, ub, va, -1, color, 0, 0, -1, 0},
                               {x0, y1, ua, vb, -1, color, 0, 0, -1, 0},
                               {x1, y1, ub, vb, -1, color, 0, 0, -1, 0}};
    std::memcpy(to, corners, sizeof corners);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
}

// The rectangle is moved by the translation and cut to the clip, its texture
// rectangle in proportion; the layer opacity is the caller's, in the colour.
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
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, ownTexture(inputs[i].id)->name);
        glBindSampler(unit, inputs[i].smooth ? linearSampler : pointSampler);
    }
    float x0 = x + translateX, y0 = y + translateY, x1 = x0 + w, y1 = y0 + h;
    if (!clips.empty() && w > 0 && h > 0) {
        const Clip& c = clips.back();
        const float cx0 = std::max(x0, c.x0), cy0 = std::max(y0, c.y0);
        const float cx1 = std::min(x1, c.x1), cy1 = std::min(y1, c.y1);
        const float du = (ub - ua) / w, dv = (vb - va) / h;
        ub = ua + (cx1 - x0) * du;
        ua = ua + (cx0 - x0) * du;
        vb = va + (cy1 - y0) * dv;
        va = va + (cy0 - y0) * dv;
        x0 = cx0, y0 = cy0, x1 = cx1, y1 = cy1;
    }
    if (x0 < x1 && y0 < y1) {
        drawPassQuad(x0, y0, x1, y1, ua, va, ub, vb, color, width, height);
        ++counting.batches;
        ++counting.quads;
    }
    unbindUnits(inputs.size());
    restorePipeline();
}

} // namespace kr::render
