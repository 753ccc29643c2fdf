// The chunk cache file's bounds: 1,000,000 small distinct chunks streamed to
// the world link from the test server on loopback (the heap held beyond the
// chunks, the file they leave and its reopening), a 95 MB file of large
// records rewritten as they change (the longest call, the peak heap, the file
// left), and 317 MB of distinct chunks written (the file left). Targets: at
// most 24 MiB beyond the held chunks; a reopen under 0.5 s and 16 MiB; no
// call over 0.1 s, at most 24 MiB of peak heap and the file within twice its
// live bytes and 1 MiB; 317 MB leave a file under 257 MiB. This program
// counts the live bytes of operator new.
#include "bench/net/loopback_link.hpp"
#include "bench/thread_clock.hpp"
#include "net/chunk_cache.hpp"
#include "net/world_link.hpp"
#include "tests/net/heap_bytes.hpp"
#include "tools/testserver/core/lz.hpp"
#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/server_records.hpp"
#include "tools/testserver/core/world_map.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace ts = kr::testserver;
using kr::net::ChunkCache;
using kr::net::WorldLink;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double MiB = 1 << 20;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string benchFile(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("kr-bench-" + std::string(name) + "-" + std::to_string(::getpid()) + ".kwcc"))
        .string();
}

std::uint64_t fileSize(const std::string& path) {
    std::error_code e;
    auto n = std::filesystem::file_size(path, e);
    return e ? 0 : n;
}

// Bytes that do not pack, different for each n.
kw::Bytes noise(std::uint32_t n, std::size_t size) {
    kw::Bytes b(size);
    std::uint32_t x = 2463534242u ^ (n * 2654435761u);
    for (auto& byte : b) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return b;
}

// Times each call made through it, keeping the longest.
struct LongestCall {
    double seconds = 0;
    template <class F>
    void operator()(F&& f) {
        Clock::time_point t = Clock::now();
        f();
        seconds = std::max(seconds, since(t));
    }
};

// A cache with an incremental rewrite takes its steps between the writes, as
// the link's tick gives them; one without has nothing to step.
template <class Cache>
void stepBetweenWrites(Cache& cache, LongestCall& longest) {
    if constexpr (requires { cache.step(); }) longest([&] { cache.step(); });
}

// Steps a rewrite under way to its end, a millisecond apart.
template <class Cache>
void stepToTheEnd(Cache& cache, LongestCall& longest) {
    if constexpr (requires { cache.step(); })
        for (int i = 0; i < 60000 && cache.rewriting(); ++i) {
            longest([&] { cache.step(); });
            ::usleep(1000);
        }
}

void SmallChunksStreamed(benchmark::State& state) {
    constexpr int chunks = 1'000'000, perFrame = 2'000;
    const std::string path = benchFile("small");
    for (auto _ : state) {
        std::remove(path.c_str());
        ts::Server server(ts::Key{7, 8, 9}, "small chunks");
        ts::WorldRole role;
        std::string error;
        if (!server.listen(0, error)) return state.SkipWithError(error.c_str());
        role.attach(server);
        role.knobs.pingEvery = 0;
        auto owned = std::make_unique<WorldLink>();
        WorldLink& link = *owned;
        WorldLink::Settings settings;
        settings.cachePath = path;
        double now = 100.0;
        if (!kwbench::enterOnLoopback(server, link, settings, now, error))
            return state.SkipWithError(error.c_str());
        const ts::Bytes plain = ts::encodeChunk({});
        const ts::Bytes packed = ts::lzPack(plain.data(), plain.size());
        const std::uint64_t hash = ts::contentHashOf(plain);
        const std::uint64_t from = link.counters().chunksFromServer;
        const std::int64_t before = heap::mark();
        std::uint64_t messageBytes = 0;
        double longestTick = 0, longestTickWork = 0; // wall and processor time
        for (int sent = 0; link.counters().chunksFromServer - from < std::uint64_t(chunks);) {
            if (link.state() != WorldLink::inWorld)
                return state.SkipWithError(link.errorText().c_str());
            if (sent < chunks &&
                link.counters().chunksFromServer - from + 4 * perFrame > std::uint64_t(sent)) {
                ts::Out o;
                for (int i = 0; i < perFrame; ++i, ++sent)
                    ts::rec::chunkData(
                        o, {std::uint16_t(sent % 1000), std::uint16_t(sent / 1000), 3, 0}, hash,
                        packed);
                messageBytes += o.bytes.size();
                role.broadcast(o);
            }
            server.step();
            now += 1.0 / 60;
            Clock::time_point t = Clock::now();
            const double work = kwbench::threadSeconds();
            link.tick(now);
            longestTick = std::max(longestTick, since(t));
            longestTickWork = std::max(longestTickWork, kwbench::threadSeconds() - work);
        }
        const double beyond = double(heap::live - before) - double(link.chunkMemoryHeld());
        const double peakBeyond = double(heap::peak - before) - double(link.chunkMemoryHeld());
        const std::uint64_t records = link.cache().records();
        const double held = double(link.chunkMemoryHeld());
        owned.reset(); // the cache file closed
        state.counters["messages_MB"] = double(messageBytes) / 1e6;
        state.counters["held_chunks_MiB"] = held / MiB;
        state.counters["beyond_chunks_MiB"] = beyond / MiB;
        state.counters["peak_beyond_chunks_MiB"] = peakBeyond / MiB;
        state.counters["records"] = double(records);
        state.counters["file_MiB"] = double(fileSize(path)) / MiB;
        state.counters["longest_tick_ms"] = longestTick * 1000;
        state.counters["longest_tick_cpu_ms"] = longestTickWork * 1000;

        const std::int64_t closed = heap::mark();
        Clock::time_point t = Clock::now();
        ChunkCache again;
        again.open(path);
        state.counters["reopen_s"] = since(t);
        state.counters["reopen_peak_MiB"] = double(heap::peak - closed) / MiB;
        state.counters["reopen_records"] = double(again.records());
    }
    std::remove(path.c_str());
}

// Keys 0..keys-1 written with records of `size` bytes, round after round,
// each round with new contents.
struct Churn {
    ChunkCache cache;
    LongestCall longest, longestWrite;
    std::uint64_t written = 0;
    void write(std::uint32_t key, std::uint32_t n, std::size_t size) {
        kw::Bytes data = noise(n, size);
        std::uint64_t hash = n; // the cache never checks a hash it is given
        longestWrite([&] { cache.write(key, hash, data); });
        written += data.size();
        stepBetweenWrites(cache, longest);
    }
};

void Rewrite95MB(benchmark::State& state) {
    constexpr std::uint32_t keys = 950;
    constexpr std::size_t size = 100'000;
    const std::string path = benchFile("rewrite");
    for (auto _ : state) {
        std::remove(path.c_str());
        Churn c;
        c.cache.open(path);
        for (std::uint32_t k = 0; k < keys; ++k) c.write(k, k, size);
        const std::int64_t before = heap::mark();
        c.longest = c.longestWrite = {};
        // two more rounds: the dead records pass the live ones in the second
        for (std::uint32_t n = keys; n < 3 * keys; ++n) c.write(n % keys, n, size);
        stepToTheEnd(c.cache, c.longest);
        state.counters["live_MB"] = double(c.cache.liveBytes()) / 1e6;
        state.counters["file_MB"] = double(fileSize(path)) / 1e6;
        state.counters["file_over_live"] = double(fileSize(path)) / double(c.cache.liveBytes());
        state.counters["longest_write_ms"] = c.longestWrite.seconds * 1000;
        state.counters["longest_step_ms"] = c.longest.seconds * 1000;
        state.counters["peak_MiB"] = double(heap::peak - before) / MiB;
    }
    std::remove(path.c_str());
}

void Distinct317MB(benchmark::State& state) {
    constexpr std::size_t size = 200'000;
    constexpr std::uint32_t keys = 317'000'000 / size;
    const std::string path = benchFile("distinct");
    for (auto _ : state) {
        std::remove(path.c_str());
        Churn c;
        c.cache.open(path);
        const std::int64_t before = heap::mark();
        for (std::uint32_t k = 0; k < keys; ++k) c.write(k, k, size);
        stepToTheEnd(c.cache, c.longest);
        state.counters["written_MB"] = double(c.written) / 1e6;
        state.counters["file_MiB"] = double(fileSize(path)) / MiB;
        state.counters["records"] = double(c.cache.records());
        state.counters["longest_write_ms"] = c.longestWrite.seconds * 1000;
        state.counters["longest_step_ms"] = c.longest.seconds * 1000;
        state.counters["peak_MiB"] = double(heap::peak - before) / MiB;
    }
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(SmallChunksStreamed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Rewrite95MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Distinct317MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
