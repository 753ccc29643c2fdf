// Costs of the settings and the key routing: a synced save of an options
// file of 200 values, and a key press that finds its chord among 200 actions
// and runs the action's script function.
#include "base/script/engine.hpp"
#include "script/key_routing.hpp"
#include "script/settings.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace kr::script;
using kw::script::Ref;
using kw::script::Value;

void SaveOptions(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() /
               ("kr-bench-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Settings s;
    std::string error;
    s.load((dir / "options.txt").string(), error);
    for (int i = 0; i < 200; ++i)
        s.setRaw("module" + std::to_string(i % 7) + ".value" + std::to_string(i), "x");
    int round = 0;
    for (auto _ : state) {
        s.setRaw("module0.value0", std::to_string(++round)); // one changed value each save
        if (!s.save(error)) state.SkipWithError(error.c_str());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(SaveOptions)->Unit(benchmark::kMillisecond);

// Calls the action's function as the host does, without the accounting.
struct CallingPort : KeyRouting::Port {
    kw::script::Engine& engine;
    explicit CallingPort(kw::script::Engine& e) : engine(e) {}
    bool viewHasFocus() override { return false; }
    bool moduleLoaded(std::int32_t) override { return true; }
    bool restricted(std::int32_t) override { return false; }
    void callFunction(std::int32_t, const Ref& fn, const std::string&, std::vector<Value> args) override {
        std::string error;
        engine.call(fn, args, error);
    }
    void emitEvent(std::string_view, std::vector<Value>) override {}
    void refreshChanged(std::int32_t) override {}
};

void KeyDownToAction(benchmark::State& state) {
    kw::script::Engine engine;
    Ref env = engine.newEnvironment();
    std::string error;
    engine.run(env, "count = 0 function act(name) count = count + 1 end", "bench", error);
    Ref fn = engine.getPath(env, "act").ref;
    Actions actions;
    for (int i = 0; i < 200; ++i) {
        Actions::Action a;
        a.name = "action" + std::to_string(i);
        a.defaultChord = {'A' + i % 26, static_cast<std::uint8_t>(i / 26)};
        a.module = 1;
        a.function = fn;
        std::string warning;
        actions.declare(std::move(a), {}, error, warning);
    }
    CallingPort port(engine);
    KeyRouting routing(actions, port);
    for (auto _ : state) {
        benchmark::DoNotOptimize(routing.keyDown('R', 7, false)); // the last action
        routing.keyUp('R');
    }
    if (engine.getPath(env, "count").number != double(state.iterations()))
        state.SkipWithError("not run");
}
BENCHMARK(KeyDownToAction);

} // namespace

BENCHMARK_MAIN();
