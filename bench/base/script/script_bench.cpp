// Costs of the script engine: an empty outermost protected call, a native
// function called from a script, toPlain and toValue of a 1,000-item table,
// and a pure script workload beside the standalone lua5.4 interpreter on the
// same text, with and without a count hook every 1000 instructions.
#include "base/script/engine.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace kw::script;

// `work` is local to its chunk, so whoever runs it must add the call to the same text:
// WorkloadInEngine appends a global wrapper, Standalone its own timing loop. One run returns
// 1203980: each of the 20 passes adds 59999, and the 2000 parts hold two numbers each, which gives
// 4000 words.
constexpr char kWorkload[] = R"(
local function work()
  local t = {}
  for i = 1, 20000 do t[i] = i * 2 end
  local s = 0
  for r = 1, 20 do
    for i = 1, #t do s = s + t[i] % 7 end
  end
  local parts = {}
  for i = 1, 2000 do parts[#parts + 1] = tostring(i) .. ':' .. (i % 13) end
  local text = table.concat(parts, ',')
  local words = 0
  for _ in string.gmatch(text, '%d+') do words = words + 1 end
  return s + words
end
)";

// `env` is created from `engine`, so the engine has to be declared first; that order also destroys
// the reference before the engine.
struct Setup {
    Engine engine;
    Ref env = engine.newEnvironment();

    // Runs the source in the environment, then looks the function up there by name. It must
    // therefore be a global of the chunk; a local one would not be found.
    Ref define(const std::string& source, const char* name) {
        std::string error;
        if (!engine.run(env, source, "bench.lua", error))
            std::fprintf(stderr, "%s\n", error.c_str());
        return engine.getPath(env, name).ref;
    }
};

void EmptyProtectedCall(benchmark::State& state) {
    Setup s;
    Value f(s.define("function empty() end", "empty"));
    std::string error;
    for (auto _ : state) {
        // Pushing the function is part of each round, so the figure covers the push and the call
        // together.
        s.engine.push(f);
        benchmark::DoNotOptimize(s.engine.protectedCall(0, 0, error));
    }
}
BENCHMARK(EmptyProtectedCall);

void NativeCalledFromScript(benchmark::State& state) {
    Setup s;
    int calls = 0;
    // The callback reads one argument and pushes one result, so each call carries a value across
    // the border in both directions.
    s.engine.setFunction(s.env, "native", [&calls](Call& c) {
        ++calls;
        c.push(Value(c.number(1, 0)));
    });
    // The loop itself runs in the script, so one engine call covers 10000 native calls and its own
    // cost nearly vanishes in the average.
    Ref loop = s.define("function loop(n) for i = 1, n do native(i) end end", "loop");
    constexpr int kCalls = 10000;
    std::string error;
    for (auto _ : state) s.engine.call(loop, {kCalls}, error);
    state.SetItemsProcessed(state.iterations() * kCalls);
    // A rate inverted is time per call: 100 rounds make 1000000 calls, and if they took 0.05 s the
    // counter shows 50 ns.
    state.counters["per_call"] =
        benchmark::Counter(double(state.iterations()) * kCalls,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(NativeCalledFromScript)->Unit(benchmark::kMicrosecond);

kw::Plain thousandItems() {
    kw::Plain p = kw::Plain::makeTable();
    // Even indexes become texts and odd ones numbers, 500 of each, so the conversion meets both
    // kinds equally.
    for (int i = 0; i < 1000; ++i)
        p.items.push_back(i % 2 ? kw::Plain::fromNumber(i)
                                : kw::Plain("item " + std::to_string(i)));
    return p;
}

void ToPlain1000(benchmark::State& state) {
    Setup s;
    Value table = s.engine.toValue(thousandItems());
    std::string error;
    for (auto _ : state) {
        // A new target every round, so building and freeing the plain table are both timed.
        kw::Plain out;
        benchmark::DoNotOptimize(s.engine.toPlain(table, out, error));
    }
}
BENCHMARK(ToPlain1000)->Unit(benchmark::kMicrosecond);

void ToValue1000(benchmark::State& state) {
    Setup s;
    kw::Plain plain = thousandItems();
    for (auto _ : state) benchmark::DoNotOptimize(s.engine.toValue(plain));
}
BENCHMARK(ToValue1000)->Unit(benchmark::kMicrosecond);

void WorkloadInEngine(benchmark::State& state) {
    Setup s;
    // The wrapper is joined to the workload's text so that both form one chunk, where `runWork`
    // can see the local `work` as an upvalue; being global, it can also be found by define.
    Ref work = s.define(std::string(kWorkload) + "function runWork() return work() end", "runWork");
    std::string error;
    for (auto _ : state)
        if (!s.engine.call(work, {}, error)) state.SkipWithError(error.c_str());
}
BENCHMARK(WorkloadInEngine)->Unit(benchmark::kMillisecond);

// Runs the workload in lua5.4 and reports the time it measured itself, so
// the start of the process is not counted.
void Standalone(benchmark::State& state, bool hooked) {
    namespace fs = std::filesystem;
    fs::path file = fs::temp_directory_path() / ("kw-bench-" + std::to_string(getpid()) + ".lua");
    constexpr int kRounds = 20;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the interpreter opens it. The hook, if wanted, is set before any work; one untimed
    // `work()` warms up, then the script prints the average of 20 rounds in seconds, so 0.08 s in
    // total prints 0.004.
    std::ofstream(file) << kWorkload << (hooked ? "debug.sethook(function() end, '', 1000)\n" : "")
                        << "work() local t = os.clock() for i = 1, " << kRounds
                        << " do work() end io.write((os.clock() - t) / " << kRounds << ")\n";
    for (auto _ : state) {
        // Stays negative unless a number is read. popen starts a shell, so it can succeed even
        // when the interpreter is missing; the empty output then makes fscanf fail.
        double seconds = -1;
        if (FILE* pipe = popen(("/usr/bin/lua5.4 " + file.string()).c_str(), "r")) {
            if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
            pclose(pipe);
        }
        if (seconds < 0) {
            state.SkipWithError("lua5.4 did not run");
            break;
        }
        // The script's own figure replaces the wall time of the round, which is why both
        // registrations below ask for manual time.
        state.SetIterationTime(seconds);
    }
    fs::remove(file);
}
// The count is fixed because every iteration starts a process and runs the workload 21 times; the
// library would otherwise choose its own number from the reported times.
BENCHMARK_CAPTURE(Standalone, lua5_4, false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Standalone, lua5_4_hook_every_1000, true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
