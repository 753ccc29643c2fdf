// The cost of fitting a web picture (a 1024x1024 JPEG to 128x128); the
// tables of world events are timed in bench_gameapi.
#include "app/pictures.hpp"
#include "tests/app/picture_encoders.hpp"

#include <benchmark/benchmark.h>

namespace {

// A JPEG of a smooth pattern.
std::vector<std::uint8_t> makeJpeg(int side) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(side) * side * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * side + x) * 3];
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>((x ^ y) & 0xff);
        }
    return krtest::encodeJpeg(rgb, side, side, 3, 90);
}

void jpegTo128(benchmark::State& state) {
    const std::vector<std::uint8_t> jpeg = makeJpeg(1024);
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        if (!kr::app::decodePicture(jpeg, 128, 128, 8, pixels))
            state.SkipWithError("the JPEG did not decode");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel("1024x1024 JPEG to 128x128");
}
BENCHMARK(jpegTo128)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
