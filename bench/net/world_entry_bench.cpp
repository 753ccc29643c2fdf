// Entering a world of 2,000 chunks over loopback, the test server on its own
// thread: the time from connecting to the first own state and to the last
// chunk (cold with a new cache file, then warm from it), the longest single
// tick, and the messages the link handles per second in a burst of creature
// moves. Target: the whole entry under 1 s and no tick over 16 ms.
#include "net/world_link.hpp"
#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace ts = kr::testserver;
using kr::net::WorldLink;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int worldSize = 2000;
constexpr int burstCreatures = 100, burstMoves = 200000;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Processor time of this thread: a tick's own work, without the time the
// system gave to other threads on a busy machine.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The test server, stepping on its own thread until stopped; a burst of
// moves is sent when asked.
struct ServerThread {
    ts::Server server{ts::Key{1, 2, 3}, "bench"};
    ts::WorldRole role;
    std::atomic<bool> stop{false}, burst{false};
    std::thread thread;

    ServerThread() {
        role.knobs.offerAll = true;
        role.knobs.pingEvery = 0;
        role.knobs.packing = ts::Packing::plain; // chunk data comes packed already
        role.map = ts::WorldMap();
        role.map.buildFlat(worldSize);
        for (std::uint32_t i = 0; i < burstCreatures; ++i) {
            ts::EntityRow row;
            row.id = 1000 + i, row.kind = 2, row.name = "Bicho";
            row.pos = {std::uint16_t(3300 + i), 3300, 7};
            role.creatures[row.id] = row;
        }
        std::string error;
        if (!server.listen(0, error)) std::abort();
        role.attach(server);
        thread = std::thread([this] { run(); });
    }
    ~ServerThread() {
        stop = true;
        thread.join();
    }
    void run() {
        while (!stop) {
            server.step();
            role.step();
            if (burst.exchange(false)) sendBurst();
        }
    }
    void sendBurst() {
        ts::Out o;
        for (int i = 0; i < burstMoves; ++i) {
            std::uint32_t id = 1000 + std::uint32_t(i % burstCreatures);
            if (i % 4 == 3)
                ts::rec::entityTurn(o, id, std::uint8_t(i % 4));
            else
                ts::rec::entityMove(o, id, std::uint8_t(i % 2 ? 1 : 3), 0, 300);
            if (o.bytes.size() > 60000) role.broadcast(o), o = ts::Out();
        }
        role.broadcast(o);
    }
};

struct Entry {
    double firstState = -1, lastChunk = -1, longestTick = 0, longestTickWork = 0;
};

// Ticks the link as fast as it goes, with the frame clock in real seconds.
template <class Done>
void run(WorldLink& link, Clock::time_point start, Entry& e, Done done) {
    while (!done() && link.state() != WorldLink::closed && since(start) < 10) {
        Clock::time_point t = Clock::now();
        double work = threadSeconds();
        link.tick(since(start));
        e.longestTickWork = std::max(e.longestTickWork, threadSeconds() - work);
        e.longestTick = std::max(e.longestTick, since(t));
        if (e.firstState < 0 && link.state() == WorldLink::inWorld) e.firstState = since(start);
    }
}

Entry enter(ServerThread& s, WorldLink& link, const std::string& cache) {
    WorldLink::Settings settings;
    settings.port = s.server.port();
    ts::Key pub = s.server.publicKey();
    std::copy(pub.begin(), pub.end(), settings.serverKey.begin());
    settings.cachePath = cache;
    Entry e;
    Clock::time_point start = Clock::now();
    std::string error;
    if (!link.open(settings, error)) std::abort();
    run(link, start, e, [&] {
        auto& c = link.counters();
        return c.chunksFromServer + c.chunksFromCache >= std::uint64_t(worldSize);
    });
    e.lastChunk = since(start);
    if (link.chunkCount() != std::size_t(worldSize)) std::abort();
    return e;
}

void report(benchmark::State& state, const char* name, const Entry& e) {
    state.counters[std::string(name) + "_first_state_ms"] = e.firstState * 1000;
    state.counters[std::string(name) + "_last_chunk_ms"] = e.lastChunk * 1000;
    state.counters[std::string(name) + "_longest_tick_ms"] = e.longestTick * 1000;
    state.counters[std::string(name) + "_longest_tick_cpu_ms"] = e.longestTickWork * 1000;
}

void WorldEntry(benchmark::State& state) {
    const std::string cache = (std::filesystem::temp_directory_path() /
                               ("kr-bench-chunks-" + std::to_string(::getpid()) + ".kwcc"))
                                  .string();
    for (auto _ : state) {
        std::remove(cache.c_str());
        ServerThread s;
        Entry cold, warm, burst;
        {
            WorldLink link;
            cold = enter(s, link, cache);
            link.leave();
        }
        WorldLink link;
        warm = enter(s, link, cache);
        std::uint64_t before = 0;
        for (const auto& [id, n] : link.counters().byMessage) before += n.count;
        Clock::time_point start = Clock::now();
        s.burst = true;
        run(link, start, burst, [&] {
            std::uint64_t now = 0;
            for (const auto& [id, n] : link.counters().byMessage) now += n.count;
            return now - before >= std::uint64_t(burstMoves);
        });
        double seconds = since(start);
        report(state, "cold", cold);
        report(state, "warm", warm);
        state.counters["burst_msgs_per_s"] = burstMoves / seconds;
        state.counters["burst_longest_tick_ms"] = burst.longestTick * 1000;
        for (auto [name, e] : {std::pair{"cold", &cold}, {"warm", &warm}})
            std::fprintf(stderr,
                         "%s entry: first own state %.1f ms, last chunk %.1f ms, longest tick %.2f "
                         "ms (%.2f ms of processor time)\n",
                         name, e->firstState * 1e3, e->lastChunk * 1e3, e->longestTick * 1e3,
                         e->longestTickWork * 1e3);
        std::fprintf(stderr,
                     "burst: %.0f messages/s, longest tick %.2f ms (%.2f ms of processor time)\n",
                     burstMoves / seconds, burst.longestTick * 1e3, burst.longestTickWork * 1e3);
    }
    std::remove(cache.c_str());
}

} // namespace

BENCHMARK(WorldEntry)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
