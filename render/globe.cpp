// The planet globe: its preparation off the frame (the grain volume on a
// worker task; the program, the volume's texture, the samplers and the block
// made on the main thread when the finished task is polled) and its pass. In
// the pixel look the program runs once per cell into a scratch target that
// is then drawn over the box cell by cell.
#include "base/threads.hpp"
#include "render/device_impl.hpp"
#include "render/globe_grain.hpp"
#include "render/pass_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kr::render {

namespace {

// `slanted` reads mipmapped pictures, anisotropically (8 samples at most)
// except on Mesa's software rasterisers, where that filter costs more than
// the rest of the globe; the one-level grain needs no levels.
GLuint makeGlobeSampler(GLint wrap, bool slanted, bool software) {
    GLuint s = 0;
    glGenSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, slanted ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glSamplerParameteri(s, axis, wrap);
    if (slanted && !software && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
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

constexpr const char* kGlobeSwitches[] = {"WITH_NIGHT", "WITH_CLOUDS", "WITH_STORMS", "WITH_VEIL",
                                          "WITH_WALL"};

constexpr int kMostStrips = 64;

// The programs for what this globe shows: the sky alone, for the parts of
// the box wholly off the planet (none when flat: the planet covers it all),
// and the planet with the sky at its rim (without sky when flat). The whole
// program draws everything where a variant cannot be built.
struct GlobePrograms {
    GLuint sky = 0;
    GLuint planet = 0;
};

GlobePrograms globePrograms(Device::Impl& d, const Device::Globe& g, bool veilUsed) {
    const bool flat = g.flat > 0.001f;
    auto variant = [&](unsigned part) {
        const std::uint64_t key =
            variantKey({g.night > 0, g.clouds > 0, g.storms > 0 && g.stormList[0][3] > 0,
                        veilUsed && g.veilAmount > 0, g.wall > 0, part});
        return d.passVariant("globeMain", kGlobeSwitches, key, d.globeSource);
    };
    GlobePrograms p{flat ? 0 : variant(1), variant(flat ? 2 : 0)};
    if (!p.planet || (!flat && !p.sky)) p = {0, d.globe->program};
    return p;
}

// The box, in units of `unit` box pixels (1, or the cell of the pixel look),
// cut into at most 64 strips; in each, the part that may touch the planet
// (its disc with a margin: coverage above 0, or for the pixel look 1) goes
// to `planet`, what lies left and right of it to `sky`. Texture rectangles
// are the box pixels.
struct GlobeSplit {
    PassRect sky[2 * kMostStrips];
    PassRect planet[kMostStrips];
    std::size_t skies = 0, planets = 0;
};

void splitGlobe(const Device::Globe& g, float unit, float w, float h, GlobeSplit& out) {
    const float s = std::max(g.sphere, 0.0005f);
    const float reach = (g.radius / s + (unit > 1.5f ? 0.0f : 0.5f)) / unit + 1;
    const float cx = g.centreX / unit, cy = g.centreY / unit;
    const float step = std::max(std::ceil(h / kMostStrips), 4.0f);
    auto add = [&](PassRect* list, std::size_t& n, float x0, float y0, float x1, float y1) {
        if (x0 < x1) list[n++] = {x0, y0, x1, y1, x0 * unit, y0 * unit, x1 * unit, y1 * unit};
    };
    for (float y0 = 0; y0 < h && out.planets < kMostStrips; y0 += step) {
        const float y1 = std::min(y0 + step, h);
        const float dy = std::max({y0 + 0.5f - cy, cy - (y1 - 0.5f), 0.0f});
        const float half = reach > dy ? std::sqrt(reach * reach - dy * dy) : -1.0f;
        const float x0 = half < 0 ? w : std::clamp(std::floor(cx - half) - 1, 0.0f, w);
        const float x1 = half < 0 ? w : std::clamp(std::ceil(cx + half) + 1, x0, w);
        add(out.sky, out.skies, 0, y0, x0, y1);
        add(out.planet, out.planets, x0, y0, x1, y1);
        add(out.sky, out.skies, x1, y0, w, y1);
    }
}

} // namespace

// Waits for a preparation still running, so that a device opened again
// starts afresh.
void Device::Impl::releaseGlobe() {
    if (globeTask.valid()) globeTask.wait();
    globeTask = {};
    globeStarted = false;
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
            const bool software =
                adapter.rfind("llvmpipe", 0) == 0 || adapter.rfind("softpipe", 0) == 0;
            parts.slanted = makeGlobeSampler(GL_CLAMP_TO_EDGE, true, software);
            parts.around = makeGlobeSampler(GL_REPEAT, false, software);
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
            d.globeTask = kw::startTask([] { return makeGrain(kGrainSide); });
        } catch (const std::exception&) {
            d.globe = GlobeParts{};
            d.globe->error = "starting the globe preparation failed";
            std::fprintf(stderr, "globe: %s\n", d.globe->error.c_str());
        }
        return false;
    }
    if (!d.globeTask.valid() ||
        d.globeTask.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    d.gl.makeCurrent();
    d.flush();
    d.takeGlobeParts();
    d.restorePipeline();
    return d.globe->program != 0;
}

void Device::Impl::bindGlobeInputs(const Globe& g) {
    const std::int32_t ids[2] = {g.ground.id, g.marks.id};
    for (GLuint unit = 0; unit < 2; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, ownTexture(ids[unit])->name);
        glBindSampler(unit, globe->slanted);
    }
    glActiveTexture(GL_TEXTURE0);
}

// The pixel look: one texel of scratch A per cell (the program finds the
// cell from its place in the box), then the cells drawn over the box with
// point sampling. Boxes of more than 16,384 cells a side are not drawn.
void Device::Impl::globeInCells(const Globe& g, GLuint sky, GLuint planet) {
    const float cols = std::ceil(g.w / g.cell), rows = std::ceil(g.h / g.cell);
    if (!(cols <= 16384 && rows <= 16384)) return;
    if (!ensureScratch(static_cast<std::int32_t>(cols), static_cast<std::int32_t>(rows))) return;
    setBlend(Blend::opaque);
    bindGlobeInputs(g);
    bindTarget(scratchA);
    drawGlobeParts(g, g.cell, cols, rows, sky, planet, 0xFFFFFFFFu, scratchA.width,
                   scratchA.height);
    glActiveTexture(GL_TEXTURE1);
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

// The box in `unit` pixels, w x h of them: the sky alone off the planet,
// then the planet. In the frame (unit 1) the rectangles start at the box's
// corner and are moved and cut to the clip; in the scratch target at (0, 0).
void Device::Impl::drawGlobeParts(const Globe& g, float unit, float w, float h, GLuint sky,
                                  GLuint planet, Color color, std::int32_t targetWidth,
                                  std::int32_t targetHeight) {
    GlobeSplit split;
    if (sky)
        splitGlobe(g, unit, w, h, split);
    else
        split.planet[split.planets++] = {0, 0, w, h, 0, 0, w * unit, h * unit};
    const bool inFrame = unit <= 1.5f;
    auto draw = [&](GLuint program, PassRect* rects, std::size_t n) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            PassRect r = rects[i];
            if (inFrame) r.x0 += g.x, r.x1 += g.x, r.y0 += g.y, r.y1 += g.y;
            if (!inFrame || cutToClip(r)) rects[kept++] = r;
        }
        glUseProgram(program);
        drawPassRects({rects, kept}, color, targetWidth, targetHeight);
    };
    if (sky) draw(sky, split.sky, split.skies);
    draw(planet, split.planet, split.planets);
}

void Device::drawGlobe(const Globe& g) {
    Impl& d = *impl_;
    if (g.ground.id == 0 || g.marks.id == 0 || !(g.w > 0) || !(g.h > 0) || !(g.radius > 0)) return;
    if (!prepareGlobe() || !d.ownTexture(g.ground.id) || !d.ownTexture(g.marks.id)) return;
    const Impl::OwnTexture* veil =
        g.veilAmount > 0 && g.veil.id > 0 ? d.ownTexture(g.veil.id) : nullptr;
    const GlobePrograms programs = globePrograms(d, g, veil != nullptr);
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
    if (g.cell > 1.5f) {
        d.globeInCells(g, programs.sky, programs.planet);
    } else {
        d.bindGlobeInputs(g);
        PassRect box{g.x, g.y, g.x + g.w, g.y + g.h, 0, 0, g.w, g.h};
        if (d.cutToClip(box)) {
            d.drawGlobeParts(g, 1, g.w, g.h, programs.sky, programs.planet, d.opacityColor(),
                             d.width, d.height);
            ++d.counting.batches;
            ++d.counting.quads;
        }
        d.restorePipeline();
    }
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE2, GL_TEXTURE0})
        glActiveTexture(unit), glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_3D, 0);
    glActiveTexture(GL_TEXTURE0);
}

} // namespace kr::render
