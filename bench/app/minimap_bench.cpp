// The interface's minimap picture over the offline demo world on the headless
// software device: the main thread's processor time of one round minimap of
// 200 x 200 pixels with the player's arrow, without marks and with 40, whose
// cells did not change (no upload), and the same when every frame moves it.
#include "app/clock.hpp"
#include "app/view.hpp"
#include "base/pack.hpp"
#include "bench/demo_world.hpp"
#include "script/host.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Holds what one run draws with; open() must return true before picture() is called, since
// picture() dereferences both view and map.
struct Minimap {
    kr::render::Device device;
    std::unique_ptr<kr::app::View> view;
    // The process id keeps benchmarks running at the same time out of each other's files.
    fs::path folder =
        fs::temp_directory_path() / ("kr-bench-minimap-" + std::to_string(::getpid()));
    const kr::ui::Element* map = nullptr;

    ~Minimap() {
        // The view goes first, while the device it was loaded with and the folder holding its
        // module still exist.
        view.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    bool open(int marks, std::string& error) {
        if (!kw::loadPackKey(KR_DEMO_KEY, error)) return false;
        if (!device.open({nullptr, 1280, 720, false, true}, error)) return false;
        fs::create_directories(folder / "map");
        // Each temporary stream closes at the end of its statement, so the files are complete
        // before loadView runs. With 40 marks the loop places x from 1041 to 1080 and y from 1050
        // to 1058, every second one with edge set; with 0 the Lua loop body never runs.
        std::ofstream(folder / "map/main.lua")
            << "kr.ui.open('s') for i = 1, " << marks
            << " do kr.minimap.mark({ x = 1040 + i, y = 1050 + i % 9 "
               "}, { edge = i % 2 == 0 }) end";
        std::ofstream(folder / "map/s.krui") << "window#w x=0 y=0 { minimap#m round=true zoom=2 }";
        std::ofstream(folder / "map/s.krss") << "window { width: 240; height: 240; } minimap { "
                                                "width: 200; height: 200; }";
        kr::app::Arguments args = kwbench::demoRobotRun();
        args.files.ui = KR_DEMO_UI;
        args.files.settings = (folder / "options.cfg").string();
        args.files.modules = {(folder / "map").string()};
        view = std::make_unique<kr::app::View>();
        // A view without a host is refused too, because the lookup of the element below asks the
        // host for the module's id.
        if (!kwbench::loadView(*view, args, device) || !view->host) {
            error = "the demo world did not load";
            return false;
        }
        kwbench::drawFrame(*view, device);
        map = view->ui.find("m", view->host->moduleId("map"));
        if (!map) error = "no minimap element";
        return map != nullptr;
    }
    // The processor milliseconds of one minimap picture.
    double picture() {
        device.beginFrame(0xff000000);
        // The clock is read inside the frame, so beginFrame and endFrame stay out of the figure.
        const double t0 = kr::app::threadMilliseconds();
        view->mapFlow.minimapPicture(device, *map, map->box, view->ui.minimapGrid(*map));
        const double spent = kr::app::threadMilliseconds() - t0;
        device.endFrame();
        return spent;
    }
};

void RoundMinimap(benchmark::State& state) {
    Minimap m;
    std::string error;
    if (!m.open(int(state.range(1)), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const bool moving = state.range(0) != 0;
    double cpu = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        // Even passes jump to x 1056 and odd ones to 1106, so each pass finds the map moved from
        // the one before.
        if (moving) m.view->scene->jumpTo(1056 + int(n % 2) * 50, 1056, 7);
        const double spent = m.picture();
        // Manual time is given in seconds, hence the division of the milliseconds.
        state.SetIterationTime(spent / 1000);
        cpu += spent;
        ++n;
    }
    state.counters["cpu_ms"] = cpu / double(n);
    // A total, not divided by the passes as cpu_ms is.
    state.counters["uploads"] = double(m.view->mapFlow.minimapPlace().uploads);
}
// Arguments: moving, marks.
BENCHMARK(RoundMinimap)
    ->Args({0, 0})
    ->Args({0, 40})
    ->Args({1, 40})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
