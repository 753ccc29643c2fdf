// The world file and the overlay on the demo world: chunk reads per second
// from the mapped world file, and the queries of one 40 x 30-tile view
// (creaturesAt on every tile, one effectsIn) through the overlay over the
// file source, with script effects and attachments in play.
#include "tools/worldbuild/lib/demo_world.hpp"
#include "world/file_source.hpp"
#include "world/overlay.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using namespace kr;

struct DemoFiles {
    std::string folder, map, creatures;
    world::FileSource source;
    std::vector<std::array<int, 3>> chunks;

    DemoFiles() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kr-world-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder = pattern;
        std::string error;
        if (!worldbuild::writeDemoWorld(KW_DEMO_SOURCE, folder, "demo", error) ||
            !source.load(folder + "/demo.kwmp", folder + "/demo.creatures", error)) {
            std::fprintf(stderr, "demo world: %s\n", error.c_str());
            std::abort();
        }
        for (const auto& [key, e] : source.worldFile().index())
            chunks.push_back({world::chunkKeyX(key), world::chunkKeyY(key), world::chunkKeyZ(key)});
    }
    // Everything the demo writer made (world, creatures, world map) goes.
    ~DemoFiles() { std::filesystem::remove_all(folder); }
};

DemoFiles& demo() {
    static DemoFiles files;
    return files;
}

void ChunkReads(benchmark::State& state) {
    DemoFiles& d = demo();
    world::Chunk c;
    std::size_t i = 0, tiles = 0;
    for (auto _ : state) {
        const auto& k = d.chunks[i++ % d.chunks.size()];
        if (!d.source.worldFile().readChunk(k[0], k[1], k[2], c)) state.SkipWithError("chunk");
        tiles += c.tiles.size();
        benchmark::DoNotOptimize(c);
    }
    state.counters["chunks/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tiles/chunk"] = double(tiles) / double(state.iterations());
}
BENCHMARK(ChunkReads);

// One view of 40 x 30 tiles at the town's crossing on floor 7.
void ViewQueries(benchmark::State& state) {
    DemoFiles& d = demo();
    world::Overlay overlay;
    overlay.setInner(&d.source);
    overlay.tick(1);
    const int x0 = worldbuild::kDemoStartX - 20, y0 = worldbuild::kDemoStartY - 15;
    for (int i = 0; i < state.range(0); ++i)
        overlay.addEffect(x0 + (i * 7) % 40, y0 + (i * 13) % 30, 7, std::uint16_t(1 + i % 8));
    for (int i = 0; i < 16; ++i)
        overlay.attach(world::Bearer::creature(std::uint32_t(100 + i)), 3, 0, 1);
    overlay.attach(world::Bearer::player(), 2, 0, 1);
    std::vector<world::CreatureView> views;
    std::vector<world::PlacedEffect> effects;
    views.reserve(64);
    effects.reserve(256);
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        views.clear();
        effects.clear();
        for (int y = y0; y < y0 + 30; ++y)
            for (int x = x0; x < x0 + 40; ++x) overlay.creaturesAt(x, y, 7, views);
        overlay.effectsIn(7, x0 - 8, y0 - 8, x0 + 40, y0 + 30, effects);
        benchmark::DoNotOptimize(overlay.selfEffects());
        benchmark::DoNotOptimize(views.data());
        benchmark::DoNotOptimize(effects.data());
    }
    state.counters["creatures"] = double(views.size());
    state.counters["effects"] = double(effects.size());
    std::chrono::duration<double, std::milli> total = std::chrono::steady_clock::now() - begin;
    state.counters["ms_per_view"] = total.count() / double(state.iterations());
}
BENCHMARK(ViewQueries)->Arg(0)->Arg(64)->Arg(1024);

} // namespace

BENCHMARK_MAIN();
