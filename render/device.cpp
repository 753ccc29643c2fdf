// The device object: opening on a headless or window context, the frame
// target, the frame cycle, resizing, vertical sync, read-back and statistics.
#include "base/checks.hpp"
#include "render/device_impl.hpp"

#include <algorithm>

namespace kr::render {

bool glClean() {
    bool clean = true;
    while (glGetError() != GL_NO_ERROR) clean = false;
    return clean;
}

bool enoughPixels(Pixels pixels, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || pixels.data() == nullptr) return false;
    return pixels.size() / 4 / static_cast<std::uint64_t>(width) >=
           static_cast<std::uint64_t>(height);
}

Device::Device() : impl_(std::make_unique<Impl>()) {}

Device::~Device() = default;

// A preparation still running is waited for before anything is released.
Device::Impl::~Impl() {
    if (globeTask.valid()) globeTask.wait();
    releaseAll();
}

void Device::Impl::releaseAll() {
    opening = std::make_shared<const int>(0);
    if (!gl.isOpen()) return;
    gl.makeCurrent();
    releaseEffects();
    releaseGlobe();
    for (const OwnTexture& t : textures)
        if (t.name) glDeleteTextures(1, &t.name);
    textures.clear();
    freeIds.clear();
    liveTextures = 0;
    GLuint arrays[] = {pages, sharedArray, emptyTexture, emptyArray};
    glDeleteTextures(4, arrays);
    pages = sharedArray = emptyTexture = emptyArray = 0;
    releaseFrameTarget();
    glDeleteSync(frameDone);
    frameDone = nullptr;
    GLuint buffers[] = {vertexBuffer, indexBuffer, frameBlock, dressBlock};
    glDeleteBuffers(4, buffers);
    GLuint samplers[] = {pointSampler, linearSampler};
    glDeleteSamplers(2, samplers);
    glDeleteVertexArrays(1, &vao);
    for (GLuint& v : variants) {
        if (v != program) glDeleteProgram(v);
        v = 0;
    }
    std::fill(std::begin(variantReady), std::end(variantReady), false);
    std::fill(std::begin(variantAsked), std::end(variantAsked), false);
    askedVariants.clear();
    glDeleteProgram(program);
    glDeleteShader(vertexShader);
    vertexShader = 0;
    glDeleteFramebuffers(1, &copyFbo);
    vertexBuffer = indexBuffer = frameBlock = dressBlock = pointSampler = linearSampler = 0;
    vao = program = copyFbo = 0;
    pageSize = pageCount = 0;
    packer = ShelfPacker{};
    places.clear();
    freePlaces.clear();
    livePlaces = 0;
    vertices.clear();
    batchTexture = 0;
    white = {};
    gl.close();
}

// A headless frame has no swap to wait on, and a software rasteriser would
// queue frame after frame of binned work (and the memory of each) while the
// robot draws ahead; waiting for the frame before this one keeps the drawing
// of one frame beside the rasterising of the last.
void Device::Impl::waitForLastFrame() {
    if (frameDone) {
        constexpr GLuint64 kMostNs = 2'000'000'000;
        glClientWaitSync(frameDone, GL_SYNC_FLUSH_COMMANDS_BIT, kMostNs);
        glDeleteSync(frameDone);
    }
    frameDone = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
}

void Device::Impl::releaseFrameTarget() {
    glDeleteFramebuffers(1, &frameFbo);
    glDeleteTextures(1, &frameTexture);
    frameFbo = frameTexture = 0;
}

// The frame is an RGBA8 texture of exactly the target size behind a
// framebuffer object; on failure the device holds none and the GL error (or
// the framebuffer status) is the result.
GLenum Device::Impl::makeFrameTarget() {
    releaseFrameTarget();
    glClean();
    glGenTextures(1, &frameTexture);
    glBindTexture(GL_TEXTURE_2D, frameTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &frameFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, frameFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTexture, 0);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    GLenum code = glGetError();
    if (code == GL_NO_ERROR && status != GL_FRAMEBUFFER_COMPLETE) code = status;
    glClean();
    if (code != GL_NO_ERROR) releaseFrameTarget();
    return code;
}

bool Device::open(const Settings& settings, std::string& error) {
    Impl& d = *impl_;
    d.releaseAll();
    d.settings = settings;
    d.width = std::max(settings.width, 1);
    d.height = std::max(settings.height, 1);
    d.vsync = settings.vsync;
    if (settings.software) platform::preferSoftwareGl();
    bool made =
        settings.window ? d.gl.openWindow(settings.window, error) : d.gl.openHeadless(error);
    if (!made) return false;
    const GLubyte* renderer = glGetString(GL_RENDERER);
    d.adapter = renderer ? reinterpret_cast<const char*>(renderer) : "";
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &d.maxArrayLayers);
    d.frameFetch = epoxy_has_gl_extension("GL_EXT_shader_framebuffer_fetch");
    if (GLenum code = d.makeFrameTarget()) {
        error = platform::failedText("creating the render target", code);
        d.releaseAll();
        return false;
    }
    if (!d.makeBasePipeline(error) || !d.makeEffectPipeline(error)) {
        d.releaseAll();
        return false;
    }
    const std::uint8_t white[4] = {255, 255, 255, 255};
    d.white = createTexture(1, 1, white, false);
    if (d.white.id == 0) {
        error = "creating the base texture failed";
        d.releaseAll();
        return false;
    }
    return true;
}

const std::string& Device::adapterName() const { return impl_->adapter; }
std::weak_ptr<const int> Device::opening() const { return impl_->opening; }
std::int32_t Device::width() const { return impl_->width; }
std::int32_t Device::height() const { return impl_->height; }
Device::Stats Device::frameStats() const { return impl_->last; }
void Device::setVsync(bool on) { impl_->vsync = on; }

void Device::beginFrame(Color clear) {
    Impl& d = *impl_;
    d.counting = Stats{};
    d.vertices.clear();
    d.batchTexture = 0;
    d.batchTextureQueued = false;
    d.features = 0;
    d.clips.clear();
    d.layers.clear();
    d.translateX = d.translateY = 0;
    d.opacity = 1;
    if (!d.frameFbo) return;
    d.gl.makeCurrent();
    d.keepBackdrop();
    d.restorePipeline();
    glClearColor((clear & 0xFF) / 255.0f, (clear >> 8 & 0xFF) / 255.0f,
                 (clear >> 16 & 0xFF) / 255.0f, (clear >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Presenting turns the frame the right way up for the window, whose rows
// count from the bottom.
// Clips and layers are balanced within a frame (the next frame starts with
// empty stacks in any case).
void Device::endFrame() {
    Impl& d = *impl_;
    KW_CHECK(d.clips.empty(), "a frame ended with a clip still pushed");
    KW_CHECK(d.layers.empty(), "a frame ended with a layer still pushed");
    const double drawing = d.counting.driverSeconds;
    d.flush();
    d.counting.endDriverSeconds = d.counting.driverSeconds - drawing;
    d.last = d.counting;
    if (!d.frameFbo) return;
    if (!d.gl.window()) {
        d.waitForLastFrame();
        d.startAskedVariants();
        return;
    }
    int shown = d.vsync ? 1 : 0;
    if (shown != d.swapInterval) d.gl.setSwapInterval(d.swapInterval = shown);
    int dw = 0, dh = 0;
    d.gl.drawableSize(dw, dh);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d.frameFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (dw != d.width || dh != d.height) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBlitFramebuffer(0, 0, d.width, d.height, 0, dh, d.width, dh - d.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    d.gl.swapWindow();
    glBindFramebuffer(GL_FRAMEBUFFER, d.frameFbo);
    d.startAskedVariants();
}

// A failed remake leaves no frame target: drawing does nothing until a later
// resize succeeds.
void Device::resize(std::int32_t width, std::int32_t height) {
    Impl& d = *impl_;
    if (width <= 0 || height <= 0 || !d.gl.isOpen()) return;
    if (width == d.width && height == d.height && d.frameFbo) return;
    d.gl.makeCurrent();
    d.flush();
    d.width = width;
    d.height = height;
    d.captured = false; // a backdrop of the old size would be read at the new one
    d.behind = 0;
    d.makeFrameTarget();
}

bool Device::readPixels(std::vector<std::uint8_t>& out) {
    Impl& d = *impl_;
    out.clear();
    if (!d.frameFbo) return false;
    d.gl.makeCurrent();
    glClean();
    out.resize(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d.frameFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, d.width, d.height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    if (glClean()) return true;
    out.clear();
    return false;
}

} // namespace kr::render
