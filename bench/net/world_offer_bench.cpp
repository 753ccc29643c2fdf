// A ping behind a chunk offer: the link holds dense chunks (1,024 tiles of 255
// items, about 0.8 MB plain, a few KB packed) in its cache file, then the
// test server sends one frame with an offer of them and a ping behind it,
// and the link ticks 60 times a second. Reported are the wall time until
// the server has the pong and until the offer is read, and the longest tick.
// Cases: one chunk offered 2,000 times (target: the pong within 0.5 s), and
// 400 distinct chunks offered once each, 2,000 entries in all.
#include "bench/net/loopback_link.hpp"
#include "net/world_link.hpp"
#include "tests/net/chunk_samples.hpp"
#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/server_records.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ts = kr::testserver;
using kr::net::WorldLink;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int offerEntries = 2000;
constexpr std::uint32_t pingValue = 4242;
constexpr auto frameTime = std::chrono::microseconds(16667);

ts::Key secret() {
    ts::Key k;
    for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(11 + 3 * i);
    return k;
}

// The n-th of the distinct positions, on floor 4 row by row around the player.
ts::ChunkPos position(int n) {
    return {std::uint16_t(80 + n % 40), std::uint16_t(80 + n / 40), 4, 0};
}

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void PingBehindOffer(benchmark::State& state) {
    const int distinct = static_cast<int>(state.range(0));
    const std::string cache = "/tmp/kr-bench-offer-" + std::to_string(::getpid()) + ".kwcc";
    const DenseChunk dense;
    for (auto _ : state) {
        std::remove(cache.c_str());
        ts::Server server(secret(), "offer bench");
        ts::WorldRole role;
        std::string error;
        if (!kwbench::serveWorld(server, role, error)) return state.SkipWithError(error.c_str());
        WorldLink link;
        WorldLink::Settings settings;
        settings.character = "Ana";
        settings.cachePath = cache;
        double now = 100.0;
        if (!kwbench::enterOnLoopback(server, link, settings, now, error))
            return state.SkipWithError(error.c_str());

        // The chunks reach the cache file as chunk data.
        const std::uint64_t fromServer = link.counters().chunksFromServer;
        ts::Out data;
        for (int i = 0; i < distinct; ++i) {
            ts::rec::chunkData(data, position(i), dense.hash, dense.packed);
            if (data.bytes.size() > 60000) role.broadcast(data), data = ts::Out();
        }
        role.broadcast(data);
        const Clock::time_point loading = Clock::now();
        while (link.counters().chunksFromServer < fromServer + std::uint64_t(distinct)) {
            server.step();
            link.tick(now += 0.001);
            if (link.state() != WorldLink::inWorld || since(loading) > 120)
                return state.SkipWithError("the chunks did not arrive");
        }

        std::vector<std::pair<ts::ChunkPos, std::uint64_t>> entries;
        for (int i = 0; i < offerEntries; ++i)
            entries.emplace_back(position(i % distinct), dense.hash);
        ts::Out o;
        ts::rec::chunkOffer(o, entries);
        ts::rec::ping(o, pingValue);
        const std::size_t pongsBefore = role.log.pongs.size();
        const std::uint64_t cachedBefore = link.counters().chunksFromCache;
        role.broadcast(o);

        const Clock::time_point start = Clock::now();
        double pong = -1, read = -1, longestTick = 0;
        auto answered = [&] {
            for (std::size_t i = pongsBefore; i < role.log.pongs.size(); ++i)
                if (role.log.pongs[i].first == pingValue) return true;
            return false;
        };
        for (Clock::time_point frame = start; pong < 0 || read < 0; frame += frameTime) {
            server.step();
            const Clock::time_point t = Clock::now();
            now += 1.0 / 60;
            link.tick(now);
            longestTick = std::max(longestTick, since(t));
            server.step();
            if (pong < 0 && answered()) pong = since(start);
            if (read < 0 && link.counters().chunksFromCache > cachedBefore &&
                link.counters().chunksFromCache - cachedBefore >= std::uint64_t(distinct))
                read = since(start);
            if (link.state() != WorldLink::inWorld)
                return state.SkipWithError(link.errorText().c_str());
            if (since(start) > 120) return state.SkipWithError("no pong within two minutes");
            std::this_thread::sleep_until(frame + frameTime);
        }
        state.counters["pong_s"] = pong;
        state.counters["offer_read_s"] = read;
        state.counters["longest_tick_ms"] = longestTick * 1000;
        state.counters["read_from_cache"] = double(link.counters().chunksFromCache - cachedBefore);
        std::fprintf(
            stderr,
            "%d entries over %d chunks: pong after %.3f s, offer read after %.3f s, "
            "longest tick %.1f ms, %llu read from the cache file\n",
            offerEntries, distinct, pong, read, longestTick * 1000,
            static_cast<unsigned long long>(link.counters().chunksFromCache - cachedBefore));
    }
    std::remove(cache.c_str());
}

} // namespace

BENCHMARK(PingBehindOffer)
    ->Arg(1)
    ->Arg(400)
    ->ArgName("distinct")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_MAIN();
