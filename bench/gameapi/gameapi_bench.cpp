// Benchmarks of the game API: one creature table built for scripts, notice
// with nothing changed (200 entities and 16 open windows; allocations
// counted), one entity.health event to 50 module handlers, and kr.game.walkTo's
// search over a whole 97 x 97 box around a goal that cannot be reached.
#include "bench/allocation_counter.hpp"
#include "gameapi/game_api.hpp"
#include "tests/net/game_fixture.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

namespace {

using kwbench::allocations;
// Every allocation of the run is counted; each benchmark reads the difference.
[[maybe_unused]] const bool countingAlways = (kwbench::counting = true);

using kr::script::GameApi;

// In the test server's world with creatures and 16 open windows, in game,
// with modules that each handle entity.health.
struct FullWorld {
    GameFixture w;
    kr::script::Host host;
    GameApi api{host, &w.link, nullptr};
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kr-gameapi-bench-" + std::to_string(::getpid()));

    FullWorld(int handlers, std::uint32_t creatures) {
        host.onMessage = [](const std::string&) {};
        api.offer();
        for (int m = 0; m < handlers; ++m) {
            std::string name = "m" + std::to_string(m);
            std::filesystem::create_directories(folder / name);
            std::ofstream(folder / name / "main.lua")
                << "kr.on('entity.health', function(c, was, now) last = now end)";
            std::string error;
            if (!host.addModule((folder / name).string(), error) || !host.loadWith(name, error))
                std::abort();
        }
        if (!w.enter()) std::abort();
        kr::net::ScriptPlace bag;
        bag.kind = 1, bag.slot = 1;
        for (int k = 0; k < 16; ++k) w.link.sendUseItem(bag, ts::itemDepot, k);
        for (std::uint32_t id = 1; id <= creatures; ++id) {
            ts::EntityRow e;
            e.id = 1000 + id, e.kind = 2, e.name = "Wolf " + std::to_string(id);
            e.pos = {std::uint16_t(w.here().x + int(id % 15) - 7),
                     std::uint16_t(w.here().y + int(id / 15) - 7), w.here().z};
            e.health = 100;
            w.role.enter(e);
        }
        w.settleAll();
        api.notice();
        api.notice();
    }
    ~FullWorld() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void CreatureTable(benchmark::State& state) {
    kr::script::Host host;
    kr::net::WorldLink::EntitySummary e;
    e.id = 4242, e.kind = 2, e.name = "Grey wolf", e.x = 1056, e.y = 1057, e.floor = 7;
    e.health = 80, e.look = 21, e.owner = 7, e.colors = 0x01020304, e.addons = 3;
    for (auto _ : state) benchmark::DoNotOptimize(kr::script::entityTable(host.engine(), e));
}
BENCHMARK(CreatureTable);

void NoticeUnchanged(benchmark::State& state) {
    FullWorld world(0, 200);
    if (world.api.last.entities.size() < 200) state.SkipWithError("the creatures did not arrive");
    std::uint64_t before = allocations.load();
    for (auto _ : state) world.api.notice();
    state.counters["allocations"] =
        benchmark::Counter(double(allocations.load() - before), benchmark::Counter::kAvgIterations);
    state.counters["entities"] = double(world.api.last.entities.size());
}
BENCHMARK(NoticeUnchanged);

void EntityHealthTo50Handlers(benchmark::State& state) {
    FullWorld world(50, 1);
    std::uint32_t id = 1001;
    std::int32_t flip = 0;
    for (auto _ : state) {
        // The remembered health differs, so the notice raises one entity.health.
        world.api.last.entities[id].health = 50 + (flip ^= 1);
        world.api.notice();
    }
}
BENCHMARK(EntityHealthTo50Handlers);

void WalkToFullBox(benchmark::State& state) {
    const int sx = 1000, sy = 1000, gx = 1064, gy = 1064;
    GameApi::TileQuery query = [&](int x, int y, int, std::uint16_t& ground) {
        ground = 100;
        bool ring = std::max(std::abs(x - gx), std::abs(y - gy)) == 1;
        return !ring && !(x == gx && y == gy);
    };
    std::vector<GameApi::Step> steps;
    for (auto _ : state)
        benchmark::DoNotOptimize(GameApi::findPath(sx, sy, 7, gx, gy, 220, query, steps, 0));
}
BENCHMARK(WalkToFullBox)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
