// The world link under a steady stream of the world's contents: the test
// server sends 10,000 mixed messages a second (effects, missiles, numbers,
// strikes, speech, steps, attached effects, inventory, container deltas,
// statistics, tile deltas) for 60 seconds of injected time at 60 ticks a
// second; reported are the link's processor time per tick (mean, 99th
// percentile, largest), the records it holds and the heap in use over time.
#include "bench/net/loopback_link.hpp"
#include "net/world_link.hpp"
#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/server_records.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace ts = kr::testserver;
using kr::net::WorldLink;

namespace {

constexpr int ticksPerSecond = 60, seconds = 60;
// Integer division gives 166 and the added 1 makes 167, so a tick sends slightly more than its
// share: 10,020 messages a second and 601,200 over the 3,600 ticks.
constexpr int messagesPerTick = 10000 / ticksPerSecond + 1;
constexpr std::uint32_t creatures = 50, firstCreature = 7000;

// Counts the whole process, so the server's and the benchmark's own allocations are in it too;
// growth between samples tells more than a single value.
double heapMiB() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

ts::Key secret() {
    ts::Key k;
    for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(7 + 5 * i);
    return k;
}

// The n-th message of the stream, spread over the view around the start.
void mixed(ts::Out& o, std::uint64_t n, ts::Pos start) {
    // Maps any k onto a field of 25 by 17 tiles, 12 to each side of the start in x and 8 in y.
    // With k = 30 the offset is 5 - 12 = -7 in x and 1 - 8 = -7 in y.
    auto near = [&](std::uint64_t k) {
        return ts::Pos{std::uint16_t(start.x - 12 + k % 25),
                       std::uint16_t(start.y - 8 + k / 25 % 17), start.z};
    };
    std::uint32_t who = firstCreature + std::uint32_t(n % creatures);
    // 7919 shares no factor with the 425 tiles of the field, so consecutive messages jump about
    // and use every tile once before one repeats.
    ts::Pos at = near(n * 7919);
    // Each call writes exactly one record, so n also counts the messages. As 11 and 50 share no
    // factor, every kind that uses who reaches every creature within 550 messages.
    switch (n % 11) {
    case 0:
        return ts::rec::effect(o, at, std::uint16_t(n % 20 + 1), std::uint8_t(n % 4));
    case 1:
        return ts::rec::missile(o, start, at, std::uint16_t(n % 9 + 1), 0);
    case 2:
        return ts::rec::floatingText(o, at, std::to_string(n % 500 + 1), std::uint8_t(n % 216));
    case 3:
        return ts::rec::strike(o, who, 2, at, 1, n % 4,
                               {{0, who, n % 90 + 1, 0, std::uint8_t(n % 100)},
                                {0, firstCreature + std::uint32_t((n + 1) % creatures), 7, 1, 50}},
                               180);
    case 4:
        return ts::rec::heard(o, std::uint8_t(n % 3), "Speaker " + std::to_string(n % 20), 10, 0,
                              at, "a line of speech number " + std::to_string(n));
    case 5:
        // The same creature comes up here again 550 messages later, when n / creatures has grown
        // by 11, an odd number, so its value alternates between 1 and 3.
        return ts::rec::entityMove(o, who, std::uint8_t(n / creatures % 2 ? 1 : 3), 1, 200);
    case 6:
        return ts::rec::effectAttach(o, std::uint8_t(n % 2), who, std::uint16_t(n % 5 + 1));
    case 7:
        return ts::rec::inventorySet(o, std::uint8_t(n % 10 + 1), ts::Item{3031, n % 100, 0});
    case 8:
        // The deltas name window 0, which must have been opened before the stream starts. The
        // second field alternates between container messages: n = 8 gives 0, n = 19 gives 2.
        return ts::rec::containerDelta(o, 0,
                                       {{1, std::uint8_t(n / 11 % 2 ? 2 : 0), 0, {3585, 1, 0}}});
    case 9: {
        ts::StatsRow s;
        s.flags = 0x05, s.health = std::uint32_t(n % 200), s.healthMax = 200, s.speed = 220;
        return ts::rec::stats(o, s);
    }
    default:
        // The shift by 5 turns tile coordinates into those of a chunk 32 tiles wide, and the two
        // values modulo 32 pick the tile inside it. The second item's count goes up to 69,999,
        // more than 16 bits hold.
        return ts::rec::tileDelta(
            o, {std::uint16_t(start.x >> 5), std::uint16_t(start.y >> 5), start.z, 0},
            std::uint8_t(n % 32), std::uint8_t(n / 32 % 32), 0,
            {{100, 0, 0}, {std::uint16_t(200 + n % 50), n % 70000, 0}});
    }
}

void MixedStream(benchmark::State& state) {
    for (auto _ : state) {
        ts::Server server(secret(), "mixed stream");
        ts::WorldRole role;
        std::string error;
        if (!kwbench::serveWorld(server, role, error)) return state.SkipWithError(error.c_str());
        // The ids must cover the range that mixed() draws who from. The creatures are added before
        // the link enters, in rows of 20 near the start.
        for (std::uint32_t i = 0; i < creatures; ++i) {
            ts::EntityRow e;
            e.id = firstCreature + i, e.kind = 2, e.name = "Creature " + std::to_string(i);
            e.pos = {std::uint16_t(role.map.start.x - 10 + i % 20),
                     std::uint16_t(role.map.start.y - 5 + i / 20), 7};
            e.health = 100;
            role.creatures[e.id] = e;
        }
        WorldLink link;
        WorldLink::Settings settings;
        settings.character = "Ana";
        // Every effect gets the same length, so the number held does not depend on which effect
        // numbers the stream picks.
        link.effectLength = [](std::uint16_t) { return 0.6; };
        double now = 100.0;
        if (!kwbench::enterOnLoopback(server, link, settings, now, error))
            return state.SkipWithError(error.c_str());
        ts::Out open;
        ts::rec::containerOpen(open, 0, 0, "Bag", 1987, 20, 0, 0, {});
        role.broadcast(open);

        std::vector<double> tickTimes;
        // Reserving all 3,600 places up front keeps this vector from reallocating during the run
        // and shifting the heap samples.
        tickTimes.reserve(ticksPerSecond * seconds);
        std::vector<double> heap;
        std::uint64_t n = 0;
        for (int t = 0; t < ticksPerSecond * seconds; ++t) {
            ts::Out o;
            for (int m = 0; m < messagesPerTick; ++m) mixed(o, n++, role.map.start);
            role.broadcast(o);
            if (t % 3 == 0) role.advance(1); // 50 ms server ticks
            server.step();
            now += 1.0 / ticksPerSecond;
            // Only the link's tick lies between the two clock readings; building the messages and
            // stepping the server on this same thread stay out of the figure.
            double before = kwbench::threadSeconds();
            link.tick(now);
            tickTimes.push_back(kwbench::threadSeconds() - before);
            // Samples after ticks 300, 600 and so on to 3,600, which makes 12, so front() is the
            // heap at 5 s and back() at 60 s.
            if ((t + 1) % (5 * ticksPerSecond) == 0) heap.push_back(heapMiB());
        }
        // A link that dropped out midway would have had little left to do, so its timings are
        // discarded instead of reported.
        if (link.state() != WorldLink::inWorld)
            return state.SkipWithError(link.errorText().c_str());
        std::vector<double> sorted = tickTimes;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double v : tickTimes) sum += v;
        std::vector<kr::world::PlacedEffect> effects;
        link.effectsIn(7, 0, 0, 65535, 65535, effects);
        state.counters["tick_ms_mean"] = 1000 * sum / double(tickTimes.size());
        // With 3,600 ticks the index is 3,564, the 36th largest time.
        state.counters["tick_ms_p99"] = 1000 * sorted[sorted.size() * 99 / 100];
        state.counters["tick_ms_max"] = 1000 * sorted.back();
        state.counters["heap_MiB_5s"] = heap.front();
        state.counters["heap_MiB_60s"] = heap.back();
        state.counters["messages"] = double(n);
        std::fprintf(stderr, "heap in use every 5 s (MiB):");
        for (double h : heap) std::fprintf(stderr, " %.2f", h);
        std::fprintf(
            stderr,
            "\nheld at the end: %zu effects, %zu missiles, %zu texts, %zu speeches, %zu entities\n",
            effects.size(), link.missiles()->size(), link.texts()->size(), link.speeches()->size(),
            link.entityCount());
    }
}

} // namespace

BENCHMARK(MixedStream)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
