// Quads per second of the render device beside SDL2's own renderer
// (SDL_RenderGeometry on its OpenGL back end, the same quads in the same run):
// frames of 10,000, 50,000 and 100,000 textured 32 x 32 quads from 16 sprite
// pages of 1024 x 1024 at 1280 x 720, each frame finished on the GPU.
// Runs headless: EGL surfaceless for the device, SDL's offscreen video driver.
#include "render/device.hpp"

#include <SDL.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <epoxy/gl.h>
#include <memory>
#include <vector>

namespace {

// kPageSize must be a multiple of kSprite: 1024 / 32 gives 32 x 32 sprite cells a page.
constexpr int kWidth = 1280, kHeight = 720, kPages = 16, kPageSize = 1024, kSprite = 32;
// Frames untimed before the measured ones, so that the driver's first-use
// work (shader variants, state objects) is not counted.
constexpr int kWarmUpFrames = 3;

// One sprite to draw: x and y are its place on the screen, sx and sy the top left corner of its
// cell in the page, all in pixels.
struct SpriteQuad {
    float x, y, sx, sy;
    int page;
};

// Builds the same quads for the same count on every call, because the seed is fixed. The device
// and SDL therefore draw equal work, and byPage changes only the order.
std::vector<SpriteQuad> scene(int count, bool byPage) {
    std::vector<SpriteQuad> quads;
    std::uint32_t s = 12345;
    auto next = [&s](std::uint32_t n) {
        // A linear congruential generator that relies on unsigned wrap-around at 32 bits. Its low
        // bits repeat quickly, and a remainder by 16 or 32 would use just those, so the lowest 8
        // are dropped first. The result is 0 to n - 1.
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    };
    for (int i = 0; i < count; ++i) {
        // Keeps x below 1248 and y below 688, so a 32-pixel quad lies wholly on the screen and
        // none is clipped.
        const float x = float(next(kWidth - kSprite)), y = float(next(kHeight - kSprite));
        // Picks a cell from 0 to 31 and scales it, giving 0, 32 and so on up to 992.
        const float sx = float(next(kPageSize / kSprite) * kSprite),
                    sy = float(next(kPageSize / kSprite) * kSprite);
        quads.push_back({x, y, sx, sy, int(next(kPages))});
    }
    if (byPage)
        std::stable_sort(quads.begin(), quads.end(),
                         [](auto& a, auto& b) { return a.page < b.page; });
    return quads;
}

// Makes the RGBA bytes of one page; sums above 255 wrap in the casts. The page number shifts the
// first byte, so the 16 pages differ.
std::vector<std::uint8_t> pagePixels(int page) {
    std::vector<std::uint8_t> px(std::size_t(kPageSize) * kPageSize * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const std::size_t p = i / 4, x = p % kPageSize, y = p / kPageSize;
        px[i] = std::uint8_t(x * 7 + page * 31);
        px[i + 1] = std::uint8_t(y * 5);
        px[i + 2] = std::uint8_t(x ^ y);
        // The first 4 columns and rows of each sprite cell are transparent, which leaves 28 x 28
        // opaque pixels of 32 x 32 and gives blending something to do.
        px[i + 3] = (x % kSprite < 4 || y % kSprite < 4) ? 0 : 255;
    }
    return px;
}

kr::render::Device* device() {
    // Built on the first call and kept, so opening the device and uploading 16 pages stay outside
    // the timed loops.
    static std::unique_ptr<kr::render::Device> d;
    if (d) return d.get();
    d = std::make_unique<kr::render::Device>();
    std::string error;
    if (!d->open({nullptr, kWidth, kHeight, false, false}, error) ||
        !d->makePages(kPageSize, kPages)) {
        std::fprintf(stderr, "renderer: %s\n", error.c_str());
        std::exit(1);
    }
    for (int p = 0; p < kPages; ++p) d->uploadPage(p, pagePixels(p));
    std::fprintf(stderr, "device adapter: %s\n", d->adapterName().c_str());
    return d.get();
}

void deviceFrames(benchmark::State& state) {
    kr::render::Device* d = device();
    const auto quads = scene(int(state.range(0)), false);
    auto frame = [&] {
        d->beginFrame(0xFF000000u);
        for (const SpriteQuad& q : quads)
            d->drawSprite(q.page, q.x, q.y, kSprite, kSprite, q.sx, q.sy, kSprite, kSprite,
                          0xFFFFFFFFu);
        d->endFrame();
        glFinish();
    };
    for (int i = 0; i < kWarmUpFrames; ++i) frame();
    for (auto _ : state) frame();
    // The library multiplies this by the iterations and divides by the elapsed time: 10,000 quads
    // at 2 ms a frame read as 5,000,000 a second.
    state.counters["quads/s"] =
        benchmark::Counter(double(quads.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["batches"] = d->frameStats().batches;
}

// Plain SDL handles that stay alive until the process ends.
struct SdlRenderer {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_GLContext context = nullptr;
    SDL_Texture* target = nullptr;
    SDL_Texture* pages[kPages] = {};
    void (*finish)() = nullptr;
};

SdlRenderer* sdl() {
    static SdlRenderer s;
    if (s.renderer) return &s;
    // Must be set before SDL_CreateRenderer, which reads it when choosing a back end.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    // Each step runs only if the one before succeeded, so SDL_GetError speaks of the step that
    // failed.
    if (SDL_Init(SDL_INIT_VIDEO) != 0 ||
        !(s.window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight,
                                      SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) ||
        !(s.renderer = SDL_CreateRenderer(s.window, -1,
                                          SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE))) {
        std::fprintf(stderr, "sdl: %s\n", SDL_GetError());
        std::exit(1);
    }
    // Creating the renderer leaves its context current; sdlFrames needs the handle to switch back
    // to it.
    s.context = SDL_GL_GetCurrentContext();
    s.finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
    // Frames go to a texture of the full frame size instead of the hidden window. On a
    // little-endian machine ABGR8888 means the bytes R, G, B, A, the order pagePixels writes.
    s.target = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET,
                                 kWidth, kHeight);
    for (int p = 0; p < kPages; ++p) {
        s.pages[p] = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ABGR8888,
                                       SDL_TEXTUREACCESS_STATIC, kPageSize, kPageSize);
        SDL_UpdateTexture(s.pages[p], nullptr, pagePixels(p).data(), kPageSize * 4);
        SDL_SetTextureBlendMode(s.pages[p], SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(s.pages[p], SDL_ScaleModeNearest);
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(s.renderer, &info);
    std::fprintf(stderr, "sdl renderer: %s on %s\n", info.name, SDL_GetCurrentVideoDriver());
    return &s;
}

// One SDL_RenderGeometry call per run of quads on the same page.
void sdlFrames(benchmark::State& state, bool byPage) {
    SdlRenderer* s = sdl();
    // deviceFrames may have run earlier in this process and made its own context current without
    // SDL knowing. Releasing first forces a real switch back.
    SDL_GL_MakeCurrent(s->window, nullptr); // SDL skips the switch when it thinks it is current
    SDL_GL_MakeCurrent(s->window, s->context);
    const auto quads = scene(int(state.range(0)), byPage);
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    // Sized for the longest possible run, all quads on one page. clear() keeps the capacity, so
    // the frames do not allocate here.
    vertices.reserve(quads.size() * 4);
    indices.reserve(quads.size() * 6);
    std::size_t calls = 0;
    auto frame = [&] {
        SDL_SetRenderTarget(s->renderer, s->target);
        SDL_SetRenderDrawColor(s->renderer, 0, 0, 0, 255);
        SDL_RenderClear(s->renderer);
        calls = 0;
        // No step in the loop header: the inner loop moves i past the run, by at least one quad,
        // as the first one always matches its own page.
        for (std::size_t i = 0; i < quads.size();) {
            vertices.clear();
            indices.clear();
            const int page = quads[i].page;
            for (; i < quads.size() && quads[i].page == page; ++i) {
                const SpriteQuad& q = quads[i];
                // Texture coordinates run from 0 to 1: sx = 992 gives u0 = 0.96875, and adding d =
                // 0.03125 ends exactly at 1.
                const float u0 = q.sx / kPageSize, v0 = q.sy / kPageSize,
                            d = float(kSprite) / kPageSize;
                const int b = int(vertices.size());
                const SDL_Color white{255, 255, 255, 255};
                vertices.push_back({{q.x, q.y}, white, {u0, v0}});
                vertices.push_back({{q.x + kSprite, q.y}, white, {u0 + d, v0}});
                vertices.push_back({{q.x, q.y + kSprite}, white, {u0, v0 + d}});
                vertices.push_back({{q.x + kSprite, q.y + kSprite}, white, {u0 + d, v0 + d}});
                // Two triangles sharing the edge from top right to bottom left. The first quad
                // uses 0, 1, 2, 2, 1, 3 and the second 4, 5, 6, 6, 5, 7.
                indices.insert(indices.end(), {b, b + 1, b + 2, b + 2, b + 1, b + 3});
            }
            SDL_RenderGeometry(s->renderer, s->pages[page], vertices.data(), int(vertices.size()),
                               indices.data(), int(indices.size()));
            ++calls;
        }
        // SDL queues its geometry; without the flush, finish() could return before the queued
        // quads had reached OpenGL.
        SDL_RenderFlush(s->renderer);
        s->finish();
    };
    for (int i = 0; i < kWarmUpFrames; ++i) frame();
    for (auto _ : state) frame();
    state.counters["quads/s"] =
        benchmark::Counter(double(quads.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["batches"] = double(calls);
}

// With 16 pages in random order neighbours rarely match: 10,000 quads take about 9,375 calls,
// against at most 16 when sorted by page.
void sdlSceneOrder(benchmark::State& state) { sdlFrames(state, false); }
void sdlByPage(benchmark::State& state) { sdlFrames(state, true); }

} // namespace

BENCHMARK(deviceFrames)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sdlSceneOrder)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sdlByPage)->Arg(10000)->Arg(50000)->Arg(100000)->UseRealTime()->Unit(
    benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The 0 keeps a driver the user has already set. This must come before sdl() calls SDL_Init,
    // which is why the file has its own main.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
