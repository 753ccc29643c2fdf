// Benchmarks of the world events: one strike of three hits raised to 50
// module handlers (with the heap allocations each strike makes), and the
// line table of one heard line with a place.
#include "bench/allocation_counter.hpp"
#include "gameapi/world_events.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Member order matters: events is constructed from host and link, so both stand before it and are
// destroyed after it. The process id in the folder name keeps two runs at once apart.
struct Handlers {
    kr::script::Host host;
    kr::net::WorldLink link;
    kr::script::WorldEvents events{&host, link, nullptr};
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kr-events-bench-" + std::to_string(::getpid()));

    explicit Handlers(int count) {
        host.onMessage = [](const std::string&) {};
        events.install();
        for (int m = 0; m < count; ++m) {
            std::string name = "m" + std::to_string(m);
            std::filesystem::create_directories(folder / name);
            std::ofstream(folder / name / "main.lua")
                << "kr.on('strike', function(s) last = s.hits[3].damage end)";
            // A module that does not load ends the run, since a strike would otherwise be timed
            // with fewer handlers than count.
            std::string error;
            if (!host.addModule((folder / name).string(), error) || !host.loadWith(name, error))
                std::abort();
        }
    }
    ~Handlers() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void StrikeTo50Handlers(benchmark::State& state) {
    Handlers h(50);
    kr::net::WorldLink::Blow blow;
    blow.caster = 77, blow.move = 4, blow.x = 1000, blow.y = 1001, blow.floor = 7;
    // The scripts read s.hits[3], counted from 1 in Lua, so three hits are needed; the third, at i
    // = 2, is {1002, 27, 0, 80, false}.
    for (std::uint32_t i = 0; i < 3; ++i) blow.hits.push_back({1000 + i, 25 + i, 0, 80, false});
    // Read after the modules are loaded, so their allocations stay out of the average per strike.
    std::uint64_t before = kwbench::allocations.load();
    for (auto _ : state) h.link.onBlow(blow);
    state.counters["allocations"] = benchmark::Counter(double(kwbench::allocations.load() - before),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(StrikeTo50Handlers)->Unit(benchmark::kMicrosecond);

void ChatHeardTable(benchmark::State& state) {
    // With no modules the constructor's loop makes no folder, and remove_all accepts a missing
    // path.
    Handlers h(0);
    kr::net::WorldLink::Line line;
    line.speaker = "Ana", line.text = "hello there", line.kind = 4, line.channel = 5;
    line.hasPosition = true, line.x = 1000, line.y = 1001, line.floor = 7;
    for (auto _ : state) benchmark::DoNotOptimize(h.events.lineTable(line));
}
BENCHMARK(ChatHeardTable);

} // namespace
