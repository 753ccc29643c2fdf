// Milliseconds per pass of the render device at 1280 x 720, each frame
// finished on the GPU (llvmpipe on a machine without one): an empty frame for
// reference, grade, weather, ground, light, heat, painting, two glass panels
// shared and unshared, the globe at 600 x 600 smooth and in its pixel look,
// and a typical frame with grade, weather, light and two glass panels; the
// globe bare, with what it typically shows, and with everything.
// Runs headless on EGL surfaceless.
#include "render/device.hpp"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <epoxy/gl.h>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kr::render::Device;
using kr::render::Texture;

constexpr int kWidth = 1280, kHeight = 720;

// Holds the device and the textures every pass draws with. One instance serves all the benchmarks
// of the process, so a pass that changes device state must put it back.
struct Scene {
    std::unique_ptr<Device> device;
    Texture tiles, light, picture, motion, ground, marks;
};

// Calls colour once per texel, row by row, and uploads the result; mips chooses between the two
// texture makers.
Texture filled(Device& d, int w, int h, bool mips,
               const std::function<std::uint32_t(int, int)>& colour) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colour(x, y);
            // Stores the low byte of the colour first: 0xFF80A0C0 becomes C0, A0, 80, FF.
            for (int k = 0; k < 4; ++k)
                px[(std::size_t(y) * w + x) * 4 + k] = std::uint8_t(c >> 8 * k);
        }
    return mips ? d.createMipTexture(w, h, px) : d.createTexture(w, h, px, true);
}

Scene& scene() {
    static Scene s;
    // The device pointer doubles as the built mark, so only the first benchmark to run pays for
    // the set-up, and it does so before its timed loop.
    if (s.device) return s;
    s.device = std::make_unique<Device>();
    std::string error;
    if (!s.device->open({nullptr, kWidth, kHeight, false, false}, error)) {
        std::fprintf(stderr, "renderer: %s\n", error.c_str());
        std::exit(1);
    }
    Device& d = *s.device;
    // Only columns 31 to 43 of rows 19 to 26, 104 of the 1188 cells, get a full top byte; the low
    // byte is 255 everywhere.
    s.tiles = filled(d, 44, 27, false,
                     [](int x, int y) { return x > 30 && y > 18 ? 0xFF0000FFu : 0x000000FFu; });
    s.light = filled(d, 44, 27, false, [](int x, int y) {
        // A disc of radius 5 about the middle gets 255 and the rest 70. The value is repeated in
        // the three low bytes, so 70 gives 0xFF464646.
        const std::uint32_t v = std::hypot(x - 22, y - 13) < 5 ? 255 : 70;
        return 0xFF000000u | v | v << 8 | v << 16;
    });
    // x ^ y reaches 511, so the product reaches 0x20303FD and spills past 24 bits. The spill falls
    // in the top byte, which is already full, and changes nothing.
    s.picture =
        filled(d, 512, 512, true, [](int x, int y) { return 0xFF000000u | (x ^ y) * 0x010203u; });
    s.motion =
        filled(d, 512, 256, false, [](int x, int) { return x < 256 ? 0xFF80A0C0u : 0xFF406080u; });
    // Land is a disc with a wavy edge: its radius swings between 50 and 90 texels around the
    // centre, so it stays clear of the texture's border. The top byte is 0x80 on land and 0 off
    // it.
    s.ground = filled(d, 256, 256, true, [](int x, int y) {
        const bool land = std::hypot(x - 128, y - 128) < 70 + 20 * std::sin(x * 0.1);
        return land ? 0x8040A050u : 0x00A05020u;
    });
    s.marks =
        filled(d, 256, 256, true, [](int x, int y) { return 0xFF000000u | ((x * 7 + y) % 255); });
    while (!d.prepareGlobe()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::fprintf(stderr, "device adapter: %s\n", d.adapterName().c_str());
    return s;
}

Device::Grade typicalGrade() {
    Device::Grade g{};
    g.w = kWidth, g.h = kHeight, g.vibrance = 0.2f, g.contrast = 0.1f, g.spareGlow = true;
    g.tone[0] = 1.05f, g.tone[1] = 1, g.tone[2] = 0.95f, g.saturation = -0.1f, g.vignette = 0.3f;
    return g;
}

Device::Weather typicalWeather(const Scene& s, bool ground) {
    Device::Weather w{};
    w.tiles = s.tiles;
    // The 44 x 27 cells at 32 pixels make 1408 x 864. Starting at -32 they reach 1376 and 832, so
    // the 1280 x 720 frame is covered with a margin on every side.
    w.x = -32, w.y = -32, w.w = 44 * 32, w.h = 27 * 32;
    w.worldX = 5000, w.worldY = 3000, w.scale = 1, w.seconds = 100;
    w.middleX = kWidth / 2.0f, w.middleY = kHeight / 2.0f, w.viewSize = kHeight;
    w.rain = 0.8f, w.dark = 0.4f, w.wind = 0.3f, w.fog = 0.3f;
    w.ground = ground, w.wet = 0.8f;
    w.marks[0] = {5300, 3200, 0.95f, 13};
    return w;
}

// How much the globe shows. The function below fills its fields in this order and returns early,
// so each value includes what the ones before it set.
enum class Shows { bare, typical, everything };

// Bare: noon everywhere and nothing over the ground; typical: day and night
// with clouds; everything: also two weather systems and the wall of storm.
Device::Globe globe(const Scene& s, float cell, Shows shows) {
    Device::Globe g{};
    g.ground = s.ground, g.marks = s.marks;
    // Centres the 600-pixel square in the frame: (1280 - 600) / 2 = 340 and (720 - 600) / 2 = 60.
    g.x = 340, g.y = 60, g.w = g.h = 600;
    // Elements 0, 4 and 8 are the diagonal of a 3 x 3 matrix, which gives the identity, so the
    // globe is not turned.
    g.turn[0] = g.turn[4] = g.turn[8] = 1;
    g.radius = 260, g.centreX = g.centreY = 300, g.room = 300, g.cell = cell, g.sphere = 1;
    // The land size must agree with the 256 x 256 ground texture made in scene(); 128 is its
    // middle.
    g.landWidth = g.landHeight = 256, g.middleX = g.middleY = g.lookX = g.lookY = 128;
    g.tilesPerRadian = 90, g.veilWidth = g.veilHeight = 256;
    // Very nearly a unit vector: the squares add up to 0.9976.
    g.sun[0] = 0.6f, g.sun[1] = 0.3f, g.sun[2] = 0.74f;
    g.seconds = 40, g.wallStart = 1.3f, g.sea[2] = 90;
    if (shows == Shows::bare) return g;
    g.clouds = 1, g.night = 1;
    if (shows == Shows::typical) return g;
    g.storms = 1, g.wall = 1;
    // The first three numbers of each row are a direction of about unit length times a factor, 3.5
    // and 2.5, so the first row starts 1.75, 0, 3.01. The fourth stands apart and is not scaled.
    const float storms[2][4] = {{0.5f * 3.5f, 0, 0.86f * 3.5f, 0.3f},
                                {0, 0.6f * 2.5f, 0.8f * 2.5f, 0.25f}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) g.stormList[i][k] = storms[i][k];
    return g;
}

// Draws two panels that do not overlap, each with a translucent bar on top. The layer flag is
// switched off again at the end because the device is shared, and the next frame or benchmark
// would otherwise inherit it.
void glassPanels(Device& d, bool shared) {
    d.setBackdropLayer(shared);
    d.drawBackdrop(40, 60, 300, 420, 12, 16);
    d.fillRect(50, 70, 280, 30, 0xC0202020u);
    d.drawBackdrop(940, 200, 300, 300, 12, 16);
    d.fillRect(950, 210, 280, 30, 0xC0202020u);
    d.setBackdropLayer(false);
}

// Frames untimed before the measured ones, so that the driver's first-use
// work (shader variants, state objects) is not counted.
constexpr int kWarmUpFrames = 3;

// Runs one pass per iteration inside a frame that is otherwise the same for all benchmarks. The
// rectangle is drawn in emptyFrame too, so the difference from emptyFrame is roughly the cost of
// the pass.
void frames(benchmark::State& state, const std::function<void(Scene&)>& draw) {
    Scene& s = scene();
    auto frame = [&] {
        s.device->beginFrame(0xFF405060u);
        s.device->fillRect(200, 100, 600, 400, 0xFF8090A0u);
        draw(s);
        s.device->endFrame();
        // Waits until the GPU has done the work; without it the timer would mostly see the
        // commands being handed over.
        glFinish();
    };
    for (int i = 0; i < kWarmUpFrames; ++i) frame();
    for (auto _ : state) frame();
    // Read once after the loop, so it describes the last frame, which drew the same as the others.
    state.counters["batches"] = s.device->frameStats().batches;
}

void emptyFrame(benchmark::State& st) {
    frames(st, [](Scene&) {});
}
void grade(benchmark::State& st) {
    frames(st, [](Scene& s) { s.device->grade(typicalGrade()); });
}
void weather(benchmark::State& st) {
    frames(st, [](Scene& s) { s.device->drawWeather(typicalWeather(s, false)); });
}
void snow(benchmark::State& st) {
    frames(st, [](Scene& s) {
        Device::Weather w = typicalWeather(s, false);
        // Only rain is swapped for snow; the fog, dark and wind of the typical weather stay on.
        w.rain = 0, w.snow = 1, w.snowAnywhere = 1;
        s.device->drawWeather(w);
    });
}
void ground(benchmark::State& st) {
    frames(st, [](Scene& s) { s.device->drawWeather(typicalWeather(s, true)); });
}
void light(benchmark::State& st) {
    frames(st, [](Scene& s) {
        // Uses the same screen rectangle as typicalWeather, so a light texel covers one 32-pixel
        // cell, and takes the whole 44 x 27 texture as its source.
        s.device->drawLight(s.light, -32, -32, 44 * 32, 27 * 32, 0, 0, 44, 27);
    });
}
void heat(benchmark::State& st) {
    frames(st, [](Scene& s) {
        Device::Heat h{};
        h.x = 400, h.y = 200, h.w = 400, h.h = 300, h.scale = 2, h.seconds = 5;
        h.waves[0] = {300, 180, 60, 1};
        s.device->drawHeat(h);
    });
}
void painting(benchmark::State& st) {
    frames(st, [](Scene& s) {
        s.device->drawPainting({s.picture, s.motion, 300, 100, 512, 512, 0, 0, 1, 1, 12.5f, 1});
    });
}
void glassShared(benchmark::State& st) {
    frames(st, [](Scene& s) { glassPanels(*s.device, true); });
}
void glassAlone(benchmark::State& st) {
    frames(st, [](Scene& s) { glassPanels(*s.device, false); });
}
void globeBare(benchmark::State& st) {
    frames(st, [](Scene& s) { s.device->drawGlobe(globe(s, 1, Shows::bare)); });
}
void globeTypical(benchmark::State& st) {
    frames(st, [](Scene& s) { s.device->drawGlobe(globe(s, 1, Shows::typical)); });
}
void globeEverything(benchmark::State& st) {
    frames(st, [](Scene& s) { s.device->drawGlobe(globe(s, 1, Shows::everything)); });
}
// Differs from globeEverything only in the cell size, 4 instead of 1, so comparing the two shows
// what the pixel look costs or saves.
void globeCells(benchmark::State& st) {
    frames(st, [](Scene& s) { s.device->drawGlobe(globe(s, 4, Shows::everything)); });
}
// Combines the passes in one frame, with the panels after the grade. Its time need not equal the
// sum of the single benchmarks, since those each include the base frame.
void typicalFrame(benchmark::State& st) {
    frames(st, [](Scene& s) {
        s.device->drawWeather(typicalWeather(s, false));
        s.device->drawLight(s.light, -32, -32, 44 * 32, 27 * 32, 0, 0, 44, 27);
        s.device->grade(typicalGrade());
        glassPanels(*s.device, true);
    });
}

} // namespace

// Wall-clock time is needed here and below, because processor time would leave out what the thread
// spends blocked in glFinish.
BENCHMARK(emptyFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(grade)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(weather)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(snow)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ground)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(light)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(heat)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(painting)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(glassShared)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(glassAlone)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(globeBare)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(globeTypical)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(globeEverything)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(globeCells)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(typicalFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
