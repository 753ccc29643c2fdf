// The game API's client side over the application object (the offline demo
// world at 1280 x 720 on the headless device, in English, with a data pack
// built by the data builder): kr.tr of a cached translation and kr.data of a
// record of 20 fields, each called from a script loop (time per call), and
// the interface hooks one HUD frame calls (pictures, fonts, the markers and a
// round minimap with 40 marks whose cells did not change; processor time).
// Allocations are counted over the measured work only.
#include "app/clock.hpp"
#include "app/view.hpp"
#include "base/pack.hpp"
#include "bench/allocation_counter.hpp"
#include "bench/demo_world.hpp"
#include "script/host.hpp"
#include "tools/databuild/lib/databuild.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kwbench::allocations;

constexpr int kRecords = 64;

// A numbered table of records with 20 fields each: numbers, texts, truths.
std::string recordSource() {
    std::string s = "form numbered\n";
    for (int r = 1; r <= kRecords; ++r) {
        const std::string n = std::to_string(r);
        s += "record item_" + n + " = { name = \"Espada curta " + n +
             "\" article = \"uma\" plural = \"espadas curtas\" kind = \"weapon\" slot = \"hand\" "
             "weight = 3.5 attack = " +
             n +
             " defense = 4 range = 1 speed = 220 price = 150 sell = 75 level = 8 "
             "stack = 1 light = 0 charges = 0 twoHanded = false magic = true "
             "rare = false description = \"Uma espada curta e afiada.\" }\n";
    }
    return s;
}

// The demo's data sources with a record table and a longer translation
// template added, packed by the data builder.
bool writeDataPack(const fs::path& folder, std::string& error) {
    const fs::path sources = folder / "data";
    std::error_code ec;
    fs::copy(KR_DEMO_DATA, sources, fs::copy_options::recursive, ec);
    if (ec) {
        error = "cannot copy the demo data: " + ec.message();
        return false;
    }
    std::ofstream(sources / "data/text_en.txt", std::ios::app)
        << "record \"Pontos de vida: %d de %d\" = \"Hit points: %d of %d\"\n";
    std::ofstream(sources / "data/bench.txt") << recordSource();
    kw::packer::PackWriter pack;
    return kw::databuild::buildFolder(sources.string(), pack, {}, error) &&
           pack.write((folder / "data.pack").string(), false, error);
}

// The module: the minimap screen with 40 marks, and the loops the
// benchmarks call.
constexpr char kModule[] = R"(
kr.ui.open('hud')
for i = 1, 40 do kr.minimap.mark({ x = 1040 + i, y = 1050 + i % 9 }, { edge = i % 2 == 0 }) end
function trLoop(n)
  local tr, last = kr.tr
  for i = 1, n do last = tr('Sair') end
  assert(last == 'Quit', last)
end
function trTemplateLoop(n)
  local tr, last = kr.tr
  for i = 1, n do last = tr('Pontos de vida: %d de %d', 80, 100) end
  assert(last == 'Hit points: 80 of 100', last)
end
function recordLoop(n)
  local record, last = kr.data.bench
  for i = 1, n do last = record(1 + i % 64) end
  assert(last.defense == 4 and last.magic == true)
end
)";

struct Client {
    kr::render::Device device;
    std::unique_ptr<kr::app::View> view;
    fs::path folder = fs::temp_directory_path() / ("kr-bench-client-" + std::to_string(::getpid()));
    kr::script::Host::Module* module = nullptr;
    const kr::ui::Element* map = nullptr;

    ~Client() {
        view.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    bool open(std::string& error) {
        fs::create_directories(folder / "hud");
        if (!writeDataPack(folder, error)) return false;
        if (!kw::loadPackKey(KR_DEMO_KEY, error)) return false;
        if (!device.open({nullptr, 1280, 720, false, true}, error)) return false;
        std::ofstream(folder / "hud/main.lua") << kModule;
        std::ofstream(folder / "hud/hud.krui")
            << "window#w x=0 y=0 { minimap#m round=true zoom=2 }";
        std::ofstream(folder / "hud/hud.krss")
            << "window { width: 240; height: 240; } minimap { width: 200; height: 200; }";
        kr::app::Arguments args = kwbench::demoRobotRun();
        args.files.data = (folder / "data.pack").string();
        args.files.ui = KR_DEMO_UI;
        args.files.settings = (folder / "options.cfg").string();
        args.files.modules = {(folder / "hud").string()};
        args.interface.lang = "en";
        view = std::make_unique<kr::app::View>();
        if (!kwbench::loadView(*view, args, device) || !view->host) {
            error = "the demo world did not load";
            return false;
        }
        kwbench::drawFrame(*view, device);
        module = view->host->module("hud");
        map = module ? view->ui.find("m", module->id) : nullptr;
        if (!map) error = "the module or its minimap did not load";
        return map != nullptr;
    }
    // Runs a loop function of the module; false when the script failed.
    bool loop(const kr::script::Ref& function, const std::vector<kr::script::Value>& args) {
        const std::uint32_t errors = view->scriptErrors;
        view->host->callModule(*module, function, args, "bench");
        return view->scriptErrors == errors;
    }
};

// A script loop of calls per batch, timed per call; allocations per call.
void scriptLoop(benchmark::State& state, const char* function, int calls) {
    Client c;
    std::string error;
    if (!c.open(error)) return state.SkipWithError(error.c_str());
    const kr::script::Value loop = c.view->host->engine().getPath(c.module->environment, function);
    const std::vector<kr::script::Value> args = {kr::script::Value(double(calls))};
    if (loop.kind != kr::script::Value::Function || !c.loop(loop.ref, args))
        return state.SkipWithError("the script loop failed");
    std::uint64_t counted = 0;
    while (state.KeepRunningBatch(calls)) {
        const std::uint64_t before = allocations.load();
        if (!c.loop(loop.ref, args)) return state.SkipWithError("the script loop failed");
        counted += allocations.load() - before;
    }
    state.counters["allocations"] =
        benchmark::Counter(double(counted), benchmark::Counter::kAvgIterations);
}

// A plain text, and a template with two numbers.
BENCHMARK_CAPTURE(scriptLoop, TrCached, "trLoop", 1000);
BENCHMARK_CAPTURE(scriptLoop, TrCachedTemplate, "trTemplateLoop", 1000);

// Batches short enough for the host not to report a slow call.
BENCHMARK_CAPTURE(scriptLoop, DataRecord, "recordLoop", 100);

// What one HUD frame asks of the application's hooks: its pictures and
// fonts (each element asks for its own), the markers of a globe and the
// minimap's picture.
enum Hooks : unsigned { kPictures = 1, kFonts = 2, kMarkers = 4, kMinimap = 8, kAll = 15 };

void HudFrameHooks(benchmark::State& state, unsigned hooks) {
    Client c;
    std::string error;
    if (!c.open(error)) return state.SkipWithError(error.c_str());
    static const std::array<std::string, 10> pictures = {
        "panel", "button",   "button-hover", "button-pressed", "slot",
        "bar",   "bar-fill", "icon-close",   "icon-up",        "icon-check"};
    static const std::array<std::string, 3> fonts = {"ui", "ui-bold", "strong"};
    kr::ui::View& ui = c.view->ui;
    std::vector<kr::ui::CanvasShape> markers;
    const kr::ui::View::MinimapGrid grid = ui.minimapGrid(*c.map);
    auto hud = [&] {
        if (hooks & kPictures)
            for (int i = 0; i < 32; ++i)
                benchmark::DoNotOptimize(
                    ui.assets.image(pictures[std::size_t(i) % pictures.size()]));
        if (hooks & kFonts)
            for (int i = 0; i < 16; ++i)
                benchmark::DoNotOptimize(
                    ui.assets.font(fonts[std::size_t(i) % fonts.size()], 12 + i % 2 * 4));
        if (hooks & kMarkers) ui.hooks.markers(markers);
        if (hooks & kMinimap) ui.drawHooks.drawMinimap(c.device, *c.map, c.map->box, grid);
    };
    for (int i = 0; i < 3; ++i) { // pictures loaded, the minimap's cells uploaded
        c.device.beginFrame(0xff000000);
        hud();
        c.device.endFrame();
    }
    const std::uint64_t uploads = c.view->mapFlow.minimapPlace().uploads;
    std::uint64_t counted = 0;
    double cpu = 0;
    for (auto _ : state) {
        c.device.beginFrame(0xff000000);
        const std::uint64_t before = allocations.load();
        const double t0 = kr::app::threadMilliseconds();
        hud();
        const double spent = kr::app::threadMilliseconds() - t0;
        counted += allocations.load() - before;
        c.device.endFrame();
        state.SetIterationTime(spent / 1000);
        cpu += spent;
    }
    state.counters["allocations"] =
        benchmark::Counter(double(counted), benchmark::Counter::kAvgIterations);
    state.counters["markers"] = double(markers.size());
    state.counters["uploads"] = double(c.view->mapFlow.minimapPlace().uploads - uploads);
}
// The whole frame, then each hook alone.
BENCHMARK_CAPTURE(HudFrameHooks, all, kAll)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(HudFrameHooks, pictures, kPictures)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(HudFrameHooks, fonts, kFonts)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(HudFrameHooks, markers, kMarkers)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(HudFrameHooks, minimap, kMinimap)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

} // namespace
