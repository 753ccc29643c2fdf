// The host's per-call costs: an event delivered to 50 empty handlers over 10
// modules, a host function called from a script loop, and what one runaway
// handler stopped by the instruction budget costs.
#include "script/host.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using kr::script::Host;

// A folder of module folders, removed at the end.
struct Modules {
    std::filesystem::path root;
    Modules() {
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "kr-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
    }
    ~Modules() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string add(const std::string& name, const std::string& script) {
        std::filesystem::path folder = root / name;
        std::filesystem::create_directories(folder);
        // The temporary stream closes at the end of the statement, so the script is on disk before
        // the host is given the folder.
        std::ofstream(folder / "main.lua") << script;
        return folder.string();
    }
};

void load(Host& host, Modules& modules, const std::string& name, const std::string& script) {
    std::string error;
    if (!host.addModule(modules.add(name, script), error) || !host.loadWith(name, error))
        std::abort();
}

void Emit50Handlers(benchmark::State& state) {
    Modules modules;
    Host host;
    // 10 modules with 5 handlers each make the 50 that the counter below states as a fixed number;
    // change them together.
    for (int m = 0; m < 10; ++m)
        load(host, modules, "m" + std::to_string(m),
             "for i = 1, 5 do kr.on('tick', function(a, b) end) end");
    std::vector<kw::script::Value> args{kw::script::Value("self"), kw::script::Value(42)};
    for (auto _ : state) host.emit("tick", args);
    state.counters["handlers"] = 50;
}
BENCHMARK(Emit50Handlers);

void HostFunctionFromScript(benchmark::State& state) {
    Modules modules;
    Host host;
    load(host, modules, "m", "function loop(n) local now = kr.now for i = 1, n do now() end end");
    // The script's function is a global of its module's environment, so it is fetched from there
    // once, before timing.
    kw::script::Value loop = host.engine().getPath(host.module("m")->environment, "loop");
    // Many calls in one entry spread the cost of entering the script thinly.
    constexpr int kCalls = 100'000;
    std::string error;
    for (auto _ : state)
        if (!host.engine().call(loop.ref, {kw::script::Value(kCalls)}, error)) std::abort();
    // The inverted rate is the time per call: 1 ms an iteration reads as 10 ns.
    state.counters["per_call"] =
        benchmark::Counter(double(state.iterations()) * kCalls,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(HostFunctionFromScript);

void StoppedHang(benchmark::State& state) {
    Modules modules;
    Host host;
    std::size_t reports = 0;
    host.onMessage = [&](const std::string&) { ++reports; };
    load(host, modules, "m", "kr.on('hang', function() while true do end end)");
    for (auto _ : state) host.emit("hang", {});
    // Checks that every stopped handler was reported, with at least one message an iteration.
    if (reports < std::size_t(state.iterations())) std::abort();
}
BENCHMARK(StoppedHang)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
