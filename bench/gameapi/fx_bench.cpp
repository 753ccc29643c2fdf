// A map frame with script effects beside the same frame without them, on the
// headless device over the demo world at 1280 x 720: a module gives 20
// effect looks, 50 ground strips and 4 heats, and 20 effects of those looks
// lie on tiles in view. Plain and effect frames alternate in batches, so that
// a loaded machine slows both alike; the counters are the processor time of
// the map's drawing per frame, what the effects add to it, and the quads and
// batches of each kind of frame.
#include "bench/demo_map.hpp"
#include "gameapi/scene_functions.hpp"

#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

constexpr int kCamX = 1056, kCamY = 1056;

using kwbench::threadSeconds;

// The module's script: looks for effects 1..20 (lit, some in the middle
// part), heats for 1..4, and a 10 x 5 field of four-frame ground strips.
std::string effectsScript() {
    return R"(
        for id = 1, 20 do
            kr.fx.look(id, { speed = 80 + id, part = id % 2 == 0 and 'middle' or 'bottom',
                             light = 3, lightColor = 200 + id })
        end
        for id = 1, 4 do kr.fx.heat(id, { tick = 0.1, reach = 20, wait = 1, open = 2, stay = 5, fade = 2 }) end
        local strips = {}
        for i = 0, 49 do
            strips[#strips + 1] = { pos = { x = 1051 + i % 10, y = 1053 + i // 10, z = 7 },
                                    image = 'strip', frames = 0, ms = 100, over = i % 2 == 0 }
        end
        kr.fx.ground(strips)
    )";
}

struct FxWorld : kwbench::DemoMap {
    kr::render::Texture strip;
    kr::script::Host host;
    kr::script::SceneSite site;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kr-fx-bench-" + std::to_string(::getpid()));
    double lastEffects = -1;

    ~FxWorld() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    bool open(std::string& error) {
        if (!DemoMap::open(KR_BENCH_OUTPUT, error)) return false;
        makeScene(kCamX, kCamY);
        std::vector<std::uint8_t> px(128 * 32 * 4);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 37 % 251);
        strip = device.createTexture(128, 32, px, false);
        scene->pictureOf = [this](const kr::MapScene::Picture& p) -> const kr::render::Texture* {
            return p.name == "strip" ? &strip : nullptr;
        };
        site.scene = scene.get();
        host.onMessage = [](const std::string&) {};
        kr::script::offerSceneFunctions(host, site);
        std::filesystem::create_directories(folder / "fx");
        std::ofstream(folder / "fx" / "main.lua") << effectsScript();
        return host.addModule((folder / "fx").string(), error);
    }

    // The module's definitions and strips come and go with its load.
    bool showEffects(bool on, std::string& error) {
        if (!on) {
            host.unloadModule("fx");
            return true;
        }
        lastEffects = -1;
        return host.loadWith("fx", error);
    }

    // Twenty effects of the defined looks, laid again each second (the
    // overlay drops effects after their time).
    void layEffects(double t) {
        if (std::floor(t) == lastEffects) return;
        lastEffects = std::floor(t);
        for (int i = 0; i < 20; ++i)
            overlay.addEffect(kCamX - 5 + i % 10, kCamY - 3 + i / 10 * 2, 7,
                              std::uint16_t(1 + i % 7));
    }

    // One frame at time t; the processor seconds of the map's drawing.
    double frame(double t, double dt, bool effects) {
        if (effects) layEffects(t);
        crowd.tick(t);
        overlay.tick(t);
        scene->tick(t, dt, 0, 0);
        sprites.nextFrame();
        device.beginFrame(0xFF000000);
        const double start = threadSeconds();
        scene->draw(device);
        const double spent = threadSeconds() - start;
        device.endFrame();
        return spent;
    }
};

void MapFrameWithFx(benchmark::State& state) {
    FxWorld w;
    std::string error;
    if (!w.open(error)) return state.SkipWithError(error.c_str());
    constexpr int kBatch = 60;
    constexpr double kStep = 1.0 / 60;
    double t = 1;
    double seconds[2] = {0, 0};
    std::uint64_t quads[2] = {0, 0}, batches[2] = {0, 0};
    // A first pass of each kind: pages resident, chunks cached, lists grown.
    for (int kind = 0; kind < 2; ++kind) {
        if (!w.showEffects(kind == 1, error)) return state.SkipWithError(error.c_str());
        for (int i = 0; i < 2 * kBatch; ++i, t += kStep) w.frame(t, kStep, kind == 1);
    }
    for (auto _ : state) {
        for (int kind = 0; kind < 2; ++kind) {
            if (!w.showEffects(kind == 1, error)) return state.SkipWithError(error.c_str());
            for (int i = 0; i < kBatch; ++i, t += kStep) {
                seconds[kind] += w.frame(t, kStep, kind == 1);
                quads[kind] += w.device.frameStats().quads;
                batches[kind] += w.device.frameStats().batches;
            }
        }
    }
    const double frames = double(kBatch) * double(state.iterations());
    state.counters["plain_ms"] = seconds[0] * 1000 / frames;
    state.counters["fx_ms"] = seconds[1] * 1000 / frames;
    state.counters["over_ms"] = (seconds[1] - seconds[0]) * 1000 / frames;
    state.counters["plain_quads"] = double(quads[0]) / frames;
    state.counters["fx_quads"] = double(quads[1]) / frames;
    state.counters["plain_batches"] = double(batches[0]) / frames;
    state.counters["fx_batches"] = double(batches[1]) / frames;
}
BENCHMARK(MapFrameWithFx)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
