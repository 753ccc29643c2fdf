// Loading and reloading modules from disk: a host starting 100 carded module
// folders (a requires chain with fan-ins, 50-line scripts), a developer
// reload of a changed 300-line module with a dependent, ticking at 60 Hz, and
// the script heap across 200 reloads of a module holding a 1 MiB table.
#include "script/host.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <thread>
#include <unistd.h>

namespace {

using kr::script::Host;
using Clock = std::chrono::steady_clock;

// A temporary folder removed with everything in it on destruction. Declared before the host in
// each benchmark, it outlives the host.
struct Folder {
    std::filesystem::path root;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kr-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A script of `lines` lines that sets `version` and exports a few functions.
std::string script(int lines, int version) {
    std::string text = "version = " + std::to_string(version) + "\nlocal t = {}\n";
    // Two lines come before the loop and one after it, so it writes lines - 3 functions: 47 of
    // them for a script of 50 lines.
    for (int i = 2; i < lines - 1; ++i)
        text +=
            "function t.f" + std::to_string(i) + "(x) return x * " + std::to_string(i) + " end\n";
    text += "kr.export(t)\n";
    return text;
}

void Start100Modules(benchmark::State& state) {
    Folder folder;
    std::vector<std::string> folders;
    for (int i = 0; i < 100; ++i) {
        std::string name = "m" + std::to_string(i);
        std::string requires_;
        if (i > 0) requires_ += "m" + std::to_string(i - 1);      // the chain
        if (i >= 10) requires_ += ", m" + std::to_string(i % 10); // fan-ins
        // Module 57 requires m56, m7 and m50. The test on i % 10 avoids a module requiring itself,
        // as m50 would, and a repeat of the chain, as in m51. Requirements have lower numbers, so
        // there is no cycle.
        if (i >= 10 && i % 10 > 1) requires_ += ", m" + std::to_string(i - i % 10);
        write(folder.root / name / "module.kr",
              "module " + name + " { version: 1.0, requires: [" + requires_ + "] }\n");
        write(folder.root / name / "main.lua", script(50, i));
        folders.push_back((folder.root / name).string());
    }
    for (auto _ : state) {
        // A new host each time, so its construction and destruction are part of the measured time.
        Host host;
        std::string error;
        for (const std::string& f : folders)
            if (!host.addModule(f, error)) return state.SkipWithError(error.c_str());
        // The count makes sure that all 100 modules were really loaded, not just that start
        // returned true.
        if (!host.start(error) || host.loadOrderNow().size() != 100)
            return state.SkipWithError(error.c_str());
    }
}
BENCHMARK(Start100Modules)->Unit(benchmark::kMillisecond);

void ReloadChangedModule(benchmark::State& state) {
    Folder folder;
    std::filesystem::path hud = folder.root / "hud";
    write(hud / "main.lua", script(300, 0));
    write(folder.root / "bars" / "module.kr", "module bars { requires: [hud] }");
    write(folder.root / "bars" / "main.lua", "local hud = kr.use('hud') kept = kept or 0");
    Host host;
    host.developer = true;
    std::string error;
    if (!host.addModule(hud.string(), error) ||
        !host.addModule((folder.root / "bars").string(), error) || !host.start(error))
        std::abort();
    constexpr auto kFrame = std::chrono::microseconds(16'667);
    double now = 0;
    auto frame = Clock::now();
    auto tick = [&] {
        // Sleeps to an absolute time that moves on by one frame, so the work done in a tick does
        // not make the rate drift; after a late tick the next sleep is shorter or none.
        std::this_thread::sleep_until(frame += kFrame);
        host.tick(now += 1.0 / 60);
    };
    tick();
    std::vector<double> samples;
    int version = 0;
    for (auto _ : state) {
        ++version;
        // The new text is written under another name before the clock starts. The rename then
        // swaps it in as one step, so the host cannot read a half-written script.
        write(hud / "main.lua.new", script(300, version));
        auto start = Clock::now();
        std::filesystem::rename(hud / "main.lua.new", hud / "main.lua");
        // Ticks until the reloaded script's version shows in the module's environment. The sample
        // thus includes the waiting between frames, not just the reload work.
        while (host.engine().getPath(host.module("hud")->environment, "version").number != version)
            tick();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The dependent module must still be loaded once the new version is visible.
        if (!host.isLoaded("bars")) std::abort();
    }
    std::sort(samples.begin(), samples.end());
    // For 40 samples the index is 40 * 95 / 100 = 38, the 39th in rising order; the min keeps it
    // inside the list.
    state.counters["p95_ms"] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}
BENCHMARK(ReloadChangedModule)->Iterations(40)->Unit(benchmark::kMillisecond);

// One reload an iteration; heap_growth_kib is the collected script heap after
// the last reload less the heap after the first (flat: near 0, not 1 MiB a
// reload).
void ReloadModuleHoldingATable(benchmark::State& state) {
    Folder folder;
    // The table is reachable through the global, the handler and the export, so the heap stays
    // flat only if a reload lets go of all of them.
    write(folder.root / "big" / "main.lua",
          "big = {} for i = 1, 65536 do big[i] = i + 0.5 end\n"
          "kr.on('x', function() return big end) kr.export({ big = big })\n");
    Host host;
    std::string error;
    if (!host.addModule((folder.root / "big").string(), error) || !host.start(error) ||
        !host.reload("big", error))
        return state.SkipWithError(error.c_str());
    lua_State* L = host.engine().state->lua;
    // Runs a full collection first, so garbage waiting to be freed is not counted as growth.
    auto heap = [&] {
        lua_gc(L, LUA_GCCOLLECT);
        return host.engine().memoryInUse();
    };
    // Taken after the reload made during set-up, so what only the first reload adds is left out.
    const std::int64_t first = heap();
    for (auto _ : state)
        if (!host.reload("big", error)) return state.SkipWithError(error.c_str());
    // If each reload kept its 1 MiB table, 200 of them would show about 204,800 here.
    state.counters["heap_growth_kib"] = double(heap() - first) / 1024;
}
BENCHMARK(ReloadModuleHoldingATable)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
