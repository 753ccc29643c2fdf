// The application object over the offline demo world at 1280 x 720 on the
// headless software device, loaded as a robot run loads it: the main
// thread's processor time of tick + draw per frame and the allocations of the
// steady frames (which should be none), the wall time of whole robot frames
// to a finished frame (median and 99th percentile over 600), and a cached
// translation.
#include "app/clock.hpp"
#include "app/language.hpp"
#include "app/view.hpp"
#include "base/data/pack.hpp"
#include "base/pack.hpp"
#include "bench/allocation_counter.hpp"
#include "bench/demo_world.hpp"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

using kwbench::allocations;
using kwbench::counting;

struct Loaded {
    kr::render::Device device;
    std::unique_ptr<kr::app::View> view;
    bool open(std::string& error) {
        if (!kw::loadPackKey(KR_DEMO_KEY, error)) return false;
        if (!device.open({nullptr, 1280, 720, false, true}, error)) return false;
        kr::app::Arguments args = kwbench::demoRobotRun();
        args.files.data = kwbench::demoFile("data.pack");
        args.world.look = 1;
        view = std::make_unique<kr::app::View>();
        if (!kwbench::loadView(*view, args, device)) {
            error = "the demo world did not load";
            return false;
        }
        return true;
    }
    // One robot frame; the processor milliseconds of tick + draw.
    double frame(double t, double step) {
        const double t0 = kr::app::threadMilliseconds();
        view->tick(t, step, nullptr);
        device.beginFrame(0xff000000);
        view->draw(*view->device);
        const double spent = kr::app::threadMilliseconds() - t0;
        device.endFrame();
        return spent;
    }
    // Walks east and back so that the frames keep changing.
    void steer(int i) { view->robotFlow.robotArrows.dx = (i / 120) % 2 ? -1 : 1; }
};

void OfflineFrames(benchmark::State& state) {
    Loaded w;
    std::string error;
    if (!w.open(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    constexpr int kFrames = 600;
    constexpr double kStep = 1.0 / 60;
    double t = 0;
    for (int i = 0; i < 480; ++i, t += kStep) w.steer(i), w.frame(t, kStep);
    double cpu = 0;
    std::vector<double> wall;
    allocations = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i, t += kStep) {
            w.steer(i);
            const std::int64_t start = kr::app::microsecondsNow();
            counting = true;
            cpu += w.frame(t, kStep);
            counting = false;
            wall.push_back(double(kr::app::microsecondsNow() - start) / 1000);
            w.view->phaseTimes.map.clear();
        }
    }
    std::sort(wall.begin(), wall.end());
    const double frames = double(kFrames) * double(state.iterations());
    state.counters["cpu_ms_per_frame"] = cpu / frames;
    state.counters["steady_allocations"] = double(allocations.load());
    state.counters["wall_p50_ms"] = wall[wall.size() / 2];
    state.counters["wall_p99_ms"] = wall[wall.size() * 99 / 100];
    std::fprintf(stderr,
                 "offline demo frames: %.3f ms of processor time in tick + draw, wall time to a "
                 "finished frame p50 %.2f ms, p99 %.2f ms, %llu allocations in %.0f frames\n",
                 cpu / frames, wall[wall.size() / 2], wall[wall.size() * 99 / 100],
                 static_cast<unsigned long long>(allocations.load()), frames);
}
BENCHMARK(OfflineFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

void CachedTranslation(benchmark::State& state) {
    kw::data::Pack pack;
    std::string error;
    if (!pack.open(kwbench::demoFile("data.pack"), error, true)) {
        state.SkipWithError(error.c_str());
        return;
    }
    kr::app::Language language;
    language.reset(&pack);
    language.set("en");
    const std::string text = "Sair";
    language.translate(text);
    for (auto _ : state) benchmark::DoNotOptimize(language.translate(text).data());
}
BENCHMARK(CachedTranslation);

} // namespace

BENCHMARK_MAIN();
