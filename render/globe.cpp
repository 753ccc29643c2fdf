// The planet globe: its preparation off the frame (the grain volume on a
// worker task; the program, the volume's texture, the samplers and the block
// made on the main thread when the finished task is polled) and its pass. In
// the pixel look the program runs once per cell into a scratch target that
// is then drawn over the box cell by cell.
#include "render/device_impl.hpp"
#include "render/globe_grain.hpp"
#include "render/pass_blocks.hpp"

#include <cmath>
#include <cstdio>

namespace kr::render {

namespace {

GLuint makeGlobeSampler(GLint wrap, bool slanted) {
    GLuint s = 0;
    glGenSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glSamplerParameteri(s, axis, wrap);
    if (slanted && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, 8.0f);
    return s;
}

GLuint uploadGrain(const std::vector<std::uint16_t>& grain) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_3D, t);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, kGrainSide, kGrainSide, kGrainSide, 0, GL_RED,
                 GL_UNSIGNED_SHORT, grain.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return t;
}

} // namespace

void Device::Impl::releaseGlobe() {
    if (!globe) return;
    glDeleteProgram(globe->program);
    glDeleteTextures(1, &globe->grain);
    GLuint samplers[] = {globe->slanted, globe->around};
    glDeleteSamplers(2, samplers);
    glDeleteBuffers(1, &globe->block);
    globe.reset();
}

// The GL half of the preparation, on the main thread once the grain is made.
void Device::Impl::takeGlobeParts() {
    GlobeParts parts;
    std::vector<std::uint16_t> grain;
    try {
        grain = globeTask.get();
    } catch (const std::exception&) {
    }
    const std::string source = globeSource.empty() ? entrySource("globeMain") : globeSource;
    parts.program = linkPass("globeMain", source, parts.error);
    if (parts.program) {
        glClean();
        GLenum code = grain.empty() ? GL_OUT_OF_MEMORY : GL_NO_ERROR;
        if (!code) {
            parts.grain = uploadGrain(grain);
            parts.slanted = makeGlobeSampler(GL_CLAMP_TO_EDGE, true);
            parts.around = makeGlobeSampler(GL_REPEAT, false);
            glGenBuffers(1, &parts.block);
            glBindBuffer(GL_UNIFORM_BUFFER, parts.block);
            glBufferData(GL_UNIFORM_BUFFER, 304, nullptr, GL_DYNAMIC_DRAW);
            code = glGetError();
        }
        if (code) {
            parts.error = platform::failedText("creating the planet", code);
            glDeleteProgram(parts.program);
            parts.program = 0;
        }
    }
    globe = parts;
    if (!globe->error.empty()) std::fprintf(stderr, "globe: %s\n", globe->error.c_str());
}

// Never blocks: the first call starts the grain on a worker task, later calls
// take the parts over once it has finished. A failure is kept for good.
bool Device::prepareGlobe() {
    Impl& d = *impl_;
    if (d.globe) return d.globe->program != 0;
    if (!d.gl.isOpen()) return false;
    if (!d.globeStarted) {
        d.globeStarted = true;
        try {
            d.globeTask = std::async(std::launch::async, [] { return makeGrain(kGrainSide); });
        } catch (const std::exception&) {
            d.globe = GlobeParts{};
            d.globe->error = "starting the globe preparation failed";
            std::fprintf(stderr, "globe: %s\n", d.globe->error.c_str());
        }
        return false;
    }
    if (d.globeTask.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    d.gl.makeCurrent();
    d.flush();
    d.takeGlobeParts();
    d.restorePipeline();
    return d.globe->program != 0;
}

// The pixel look: one texel of scratch A per cell (the program finds the
// cell from its place in the box), then the cells drawn over the box with
// point sampling. Boxes of more than 16,384 cells a side are not drawn.
void Device::Impl::globeInCells(const Globe& g, std::span<const PassInput> inputs) {
    const float cols = std::ceil(g.w / g.cell), rows = std::ceil(g.h / g.cell);
    if (!(cols <= 16384 && rows <= 16384)) return;
    if (!ensureScratch(static_cast<std::int32_t>(cols), static_cast<std::int32_t>(rows))) return;
    setBlend(Blend::opaque);
    glUseProgram(globe->program);
    for (GLuint unit = 0; unit < 2; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, ownTexture(inputs[unit].id)->name);
        glBindSampler(unit, inputs[unit].sampler);
    }
    bindTarget(scratchA);
    drawPassQuad(0, 0, cols, rows, 0, 0, cols * g.cell, rows * g.cell, 0xFFFFFFFFu,
                 scratchA.width, scratchA.height);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scratchA.texture);
    restorePipeline();
    glUseProgram(programFor(kUsesImage));
    const float sw = static_cast<float>(scratchA.width), sh = static_cast<float>(scratchA.height);
    passRect(g.x, g.y, g.w, g.h, 0, 0, g.w / g.cell / sw, g.h / g.cell / sh, opacityColor());
    glBindTexture(GL_TEXTURE_2D, 0);
    restorePipeline();
}

void Device::drawGlobe(const Globe& g) {
    Impl& d = *impl_;
    if (g.ground.id == 0 || g.marks.id == 0 || !(g.w > 0) || !(g.h > 0) || !(g.radius > 0))
        return;
    if (!prepareGlobe() || !d.ownTexture(g.ground.id) || !d.ownTexture(g.marks.id)) return;
    const Impl::OwnTexture* veil = g.veilAmount > 0 && g.veil.id > 0 ? d.ownTexture(g.veil.id)
                                                                      : nullptr;
    d.flush();
    const std::array<float, 76> block = globeBlock(g, veil != nullptr);
    glBindBuffer(GL_UNIFORM_BUFFER, d.globe->block);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, block.data());
    glBindBufferBase(GL_UNIFORM_BUFFER, 2, d.globe->block);
    glBindSampler(2, d.linearSampler);
    glBindSampler(3, d.globe->around);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, veil ? veil->name : d.ownTexture(d.white.id)->name);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_3D, d.globe->grain);
    glActiveTexture(GL_TEXTURE0);
    const PassInput inputs[] = {{g.ground.id, true, d.globe->slanted},
                                {g.marks.id, true, d.globe->slanted}};
    if (g.cell > 1.5f)
        d.globeInCells(g, inputs);
    else
        d.runPass(d.globe->program, Blend::keep, inputs, g.x, g.y, g.w, g.h, 0, 0, g.w, g.h,
                  d.opacityColor());
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_3D, 0);
    glActiveTexture(GL_TEXTURE0);
}

} // namespace kr::render
