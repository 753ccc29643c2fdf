// JSON parse and write throughput on 1 MiB and 20 MiB documents, beside
// RapidJSON's DOM parse of the same bytes, with the ratios at the end.
#include "base/json.hpp"
#include "bench/peer_ratio.hpp"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

namespace {

// A deterministic document of records like a site answer, about `bytes` long.
std::string makeDocument(std::size_t bytes) {
    // The text opens an object with an "items" array, so the tail appended by the return has to
    // close both.
    std::string s = "{\"answer\":\"ok\",\"items\":[";
    unsigned seed = 12345;
    // Unsigned arithmetic wraps, so the generator runs modulo 2^32 without overflow trouble; from
    // seed 12345 the first value is 3554416254, which modulo 100000 gives 16254. Multiplier and
    // increment are both odd, so the low bit flips on every step; a record takes five steps, which
    // makes "alive" alternate from one record to the next.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // The size is tested before a record is added, so the result passes `bytes` by less than one
    // record plus the closing two characters.
    for (int i = 0; s.size() < bytes; ++i) {
        if (i) s += ',';
        s += "{\"id\":" + std::to_string(i) + ",\"name\":\"player " +
             std::to_string(next() % 100000) +
             " \\u00e9 caf\xC3\xA9\",\"pos\":{\"x\":" + std::to_string(next() % 65536) +
             ",\"y\":" + std::to_string(next() % 65536) +
             ",\"z\":7},\"hp\":" + std::to_string((next() % 10000) / 7.0) +
             ",\"alive\":" + (next() % 2 ? "true" : "false") +
             ",\"tags\":[\"knight\",\"guild\",null],\"note\":\"line\\nbreak \\\"quoted\\\"\"}";
    }
    return s + "]}";
}

const std::string& document(int mib) {
    // The first call builds both sizes, 1048576 and 20971520 bytes, whichever is asked for.
    // Callers fetch the document before their loop, so this stays out of the timing.
    static const std::string one = makeDocument(1 << 20), twenty = makeDocument(20 << 20);
    return mib == 1 ? one : twenty;
}

void KwParse(benchmark::State& state) {
    const std::string& doc = document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Value and error are new in every round, so freeing the parsed tree is part of the
        // measured time.
        kw::Plain v;
        std::string err;
        if (!kw::json::parse(doc, v, err)) state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void KwWrite(benchmark::State& state) {
    const std::string& doc = document(static_cast<int>(state.range(0)));
    // Parsed once ahead of the loop, so only writing is timed.
    kw::Plain v;
    std::string err;
    kw::json::parse(doc, v, err);
    std::size_t written = 0;
    for (auto _ : state) {
        std::string out = kw::json::write(v);
        written = out.size();
        benchmark::DoNotOptimize(out);
    }
    // The rate counts the bytes written, not the bytes of the source document, since the two texts
    // may differ in length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

void RapidJsonParse(benchmark::State& state) {
    const std::string& doc = document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new Document each round brings its own allocator, so memory is taken and released
        // inside the timing, as in KwParse.
        rapidjson::Document d;
        d.Parse(doc.data(), doc.size());
        if (d.HasParseError()) state.SkipWithError("rapidjson failed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

} // namespace

// The argument is the document's size in MiB.
BENCHMARK(KwParse)->Name("json-parse/ours")->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJsonParse)
    ->Name("json-parse/rapidjson-dom")
    ->Arg(1)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(KwWrite)->Name("json-write/ours")->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchpeer::runWithRatios(argc, argv); }
