// The frame clock's sleep and the capture of a 1280 x 720 frame: how far a
// 1 ms sleep overshoots (median and 99th percentile, in microseconds) and
// how long writeFrame takes from read-back to a written file, on the
// headless software device; a launch file's line of folder names expanded.
#include "app/capture.hpp"
#include "app/clock.hpp"
#include "app/game_txt.hpp"
#include "render/device.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A capture file of this process in the temporary folder (TMPDIR's).
std::string scratchCapture() {
    return (std::filesystem::temp_directory_path() /
            ("bench_app_" + std::to_string(getpid()) + ".krcp"))
        .string();
}

void percentiles(benchmark::State& state, std::vector<double> values, const char* unit) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    state.counters[std::string("median_") + unit] = values[values.size() / 2];
    state.counters[std::string("p99_") + unit] = values[values.size() * 99 / 100];
}

void SleepPrecise1ms(benchmark::State& state) {
    std::vector<double> overshoot;
    for (auto _ : state) {
        const std::int64_t start = kr::app::microsecondsNow();
        kr::app::sleepPrecise(1.0);
        overshoot.push_back(double(kr::app::microsecondsNow() - start - 1000));
    }
    percentiles(state, std::move(overshoot), "overshoot_us");
}
BENCHMARK(SleepPrecise1ms)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void WriteFrame720p(benchmark::State& state) {
    kr::render::Device device;
    std::string error;
    if (!device.open({nullptr, 1280, 720, true, false}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    device.beginFrame(0xFF203040u);
    device.fillGradient(0, 0, 1280, 720, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu);
    device.endFrame();
    const std::string path = scratchCapture();
    std::vector<double> ms;
    for (auto _ : state) {
        const std::int64_t start = kr::app::microsecondsNow();
        if (!kr::app::writeFrame(device, path)) state.SkipWithError("writeFrame failed");
        ms.push_back(double(kr::app::microsecondsNow() - start) / 1000.0);
    }
    std::remove(path.c_str());
    percentiles(state, std::move(ms), "ms");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 1280 * 720 * 4);
}
BENCHMARK(WriteFrame720p)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// The two halves of writeFrame on their own.
void ReadPixels720p(benchmark::State& state) {
    kr::render::Device device;
    std::string error;
    if (!device.open({nullptr, 1280, 720, true, false}, error))
        return state.SkipWithError(error.c_str());
    device.beginFrame(0xFF203040u);
    device.endFrame();
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) device.readPixels(pixels);
}
BENCHMARK(ReadPixels720p)->UseRealTime()->Unit(benchmark::kMillisecond);

void WriteCapture720p(benchmark::State& state) {
    const std::vector<std::uint8_t> pixels(1280 * 720 * 4, 7);
    const std::string path = scratchCapture();
    for (auto _ : state) kr::app::writeCapture(path, 1280, 720, pixels);
    std::remove(path.c_str());
}
BENCHMARK(WriteCapture720p)->UseRealTime()->Unit(benchmark::kMillisecond);

// A 16 MiB launch file of one line, "{game}" and "{local}" over and over,
// the largest game.txt that is read.
void ExpandGameTxt16MiB(benchmark::State& state) {
    std::string text = "--a ";
    while (text.size() + 13 <= (16u << 20)) text += "{game}{local}";
    for (auto _ : state)
        benchmark::DoNotOptimize(kr::app::parseGameTxt(text, "/opt/game", "/home/a/.local/share"));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(ExpandGameTxt16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
