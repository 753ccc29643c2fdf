// The map scene drawing the demo world at 1280 x 720 on a headless device:
// 600 frames at 60 a second with 50 walking creatures and a walking player;
// the second run adds evening light, rain, the creatures' plates and 20
// floating texts.
// Reports the processor time of the map's own drawing per frame (the
// device's flush and read-back are outside it), the quads of a frame, and the
// allocations made by the steady frames' drawing (after a first walk over the
// same ground has cached its chunks), which should be none.
#include "bench/allocation_counter.hpp"
#include "bench/demo_map.hpp"
#include "text/font.hpp"
#include "tools/fontbuild/lib/font_builder.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

using kwbench::allocations;
using kwbench::counting;
using kwbench::threadSeconds;

struct World : kwbench::DemoMap {
    kr::text::Font plateFont;

    bool open(std::string& error, bool effects) {
        if (!DemoMap::open(KR_BENCH_OUTPUT, error)) return false;
        for (int i = 0; i < 50; ++i) {
            scenetest::Crowd::Member m;
            m.x = 1044 + (i % 10) * 2;
            m.y = 1048 + (i / 10) * 3;
            m.dx = i % 2;
            m.dy = 1 - i % 2;
            m.steps = 2 + i % 3;
            m.stepSeconds = 0.35 + 0.05 * (i % 4);
            m.view.look = std::uint16_t(1 + i % 8);
            m.view.outfit = {0x2A4F6173u * std::uint32_t(i + 1), std::uint8_t(i % 4)};
            m.view.id = std::uint32_t(1000 + i);
            crowd.add(m, "walker " + std::to_string(i));
        }
        makeScene(1056, 1056);
        return !effects || addEffects(error);
    }

    // Evening light, rain over the open sky, plates and 20 floating texts.
    bool addEffects(std::string& error) {
        kr::fontbuild::FontImage image;
        const auto points = kr::fontbuild::defaultCodePoints();
        if (!kr::fontbuild::renderFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 14,
                                       points, image, error) ||
            !plateFont.load(device, kr::fontbuild::encodeFont(image), error))
            return false;
        scene->plateFont = &plateFont;
        scene->setCamera(1053, 1054, 7, 1, 220); // the whole crowd in view
        scene->editView([&](auto& o) { o.ambient = 120; });
        scene->setSkyKinds({}, {}, {{105, kr::MapScene::Water}});
        kr::MapScene::Sky sky;
        sky.rain = 1;
        sky.fog = 0.3f;
        scene->setSky(sky, true);
        for (int i = 0; i < 20; ++i) {
            kr::world::FloatingText t;
            t.x = 1050 + i % 10, t.y = 1052 + i / 10 * 4, t.z = 7;
            t.text = std::to_string(10 + i * 7);
            t.kind = std::uint8_t(i % 4);
            t.duration = 1.2;
            t.color = 0xFF30A0FF;
            crowd.textList.push_back(t);
        }
        return true;
    }
    // Each text starts again every 1.2 s, the twenty spread over that time.
    void restartTexts(double t) {
        for (std::size_t i = 0; i < crowd.textList.size(); ++i) {
            const double lag = double(i) * 0.06;
            crowd.textList[i].start = std::floor((t + lag) / 1.2) * 1.2 - lag;
        }
    }

    // One frame at time t; the processor seconds of the map's drawing.
    double frame(double t, double dt) {
        crowd.tick(t);
        restartTexts(t);
        overlay.tick(t);
        const int dx = int(t / 3) % 2 ? -1 : 1; // the player walks to and fro
        scene->tick(t, dt, dx, 0);
        sprites.nextFrame();
        device.beginFrame(0xFF000000);
        counting = true;
        const double start = threadSeconds();
        scene->draw(device);
        const double spent = threadSeconds() - start;
        counting = false;
        device.endFrame();
        return spent;
    }
};

void MapFrames(benchmark::State& state) {
    World w;
    std::string error;
    const bool effects = state.range(0) != 0;
    if (!w.open(error, effects)) {
        state.SkipWithError(error.c_str());
        return;
    }
    constexpr int kFrames = 600;
    constexpr double kStep = 1.0 / 60;
    double t = 1;
    // Walks to and fro first (the first leg is shorter than the later ones, so
    // more than one): pages resident, chunks cached, lists grown.
    for (int i = 0; i < 1000; ++i, t += kStep) w.frame(t, kStep);
    double mapSeconds = 0;
    std::uint64_t quads = 0, plates = 0;
    allocations = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i, t += kStep) {
            mapSeconds += w.frame(t, kStep);
            quads += w.device.frameStats().quads;
            plates += w.scene->counters().names;
        }
    }
    const double frames = double(kFrames) * double(state.iterations());
    state.counters["map_ms_per_frame"] = mapSeconds * 1000 / frames;
    state.counters["quads_per_frame"] = double(quads) / frames;
    state.counters["creatures_drawn"] = w.scene->counters().creatures;
    state.counters["plates_per_frame"] = double(plates) / frames;
    state.counters["steady_allocations"] = double(allocations.load());
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    std::fprintf(stderr,
                 "map%s: %.3f ms of processor time a frame, %.0f quads a frame, %.0f plates a "
                 "frame, %llu allocations in %.0f steady frames\n",
                 effects ? " with light, rain, plates and texts" : "", mapSeconds * 1000 / frames,
                 double(quads) / frames, double(plates) / frames,
                 static_cast<unsigned long long>(allocations.load()), frames);
    if (allocations.load() != 0) state.SkipWithError("a steady frame allocated");
}
BENCHMARK(MapFrames)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
