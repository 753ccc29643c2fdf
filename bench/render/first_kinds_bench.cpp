// The frames in which new kinds of quads first appear on a fresh device:
// 127 frames, each drawing another mix of plain, image, shared-picture,
// page, dressed, shape, rimmed and glass quads, so that every batch feature
// set of the quad program is met once. Reports the worst and the mean frame
// (each finished on the GPU) and the device's opening, where the quad
// programs are compiled: a program compiled inside a frame would show as a
// spike in the worst frame. On Mesa's software rasteriser the driver still
// builds its own code for each new state at the first draw.
#include "render/device.hpp"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <epoxy/gl.h>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 360, kPage = 256;

void drawKinds(kr::render::Device& d, unsigned kinds, const kr::render::Texture& image,
               const kr::render::Texture& picture) {
    const kr::render::Color white = 0xFFFFFFFFu;
    const std::array<kr::render::Color, 4> corners = {white, white, white, white};
    float x = 4;
    auto next = [&x] { return x += 40; };
    if (kinds & 1) d.fillRect(next(), 10, 32, 32, 0xFF3366CCu);
    if (kinds & 2) d.drawImage(image, next(), 10, 32, 32, 0, 0, 16, 16, white);
    if (kinds & 4) d.drawImage(picture, next(), 10, 32, 32, 0, 0, 16, 16, white);
    if (kinds & 8) d.drawSprite(0, next(), 10, 32, 32, 0, 0, 32, 32, white);
    if (kinds & 16) d.drawSpriteDressed(0, next(), 10, 32, 32, 0, 0, 32, 32, 1, 0, 0, 0, white);
    if (kinds & 32) d.drawSpriteShape(0, next(), 10, 32, 32, 0, 0, 32, 32, corners, (kinds & 1));
    if (kinds & 64) d.drawBackdrop(next(), 10, 64, 32, 8, 1);
}

void firstKinds(benchmark::State& state) {
    std::vector<std::uint8_t> pixels(std::size_t(kPage) * kPage * 4, 200);
    double worst = 0, total = 0, opening = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kr::render::Device d;
        std::string error;
        const auto opened = std::chrono::steady_clock::now();
        if (!d.open({nullptr, kWidth, kHeight, false, false}, error) || !d.makePages(kPage, 2)) {
            state.SkipWithError(error.c_str());
            return;
        }
        d.uploadPage(0, pixels);
        d.uploadPage(1, pixels);
        const kr::render::Texture image = d.createTexture(16, 16, pixels, false);
        const kr::render::Texture picture = d.addImage(16, 16, pixels);
        glFinish();
        opening +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened)
                .count();
        state.ResumeTiming();
        for (unsigned kinds = 1; kinds < 128; ++kinds) {
            const auto start = std::chrono::steady_clock::now();
            d.beginFrame(0xFF000000u);
            drawKinds(d, kinds, image, picture);
            d.endFrame();
            glFinish();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            worst = std::max(worst, ms);
            total += ms;
            ++frames;
        }
    }
    state.counters["worst_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = frames ? total / double(frames) : 0;
    state.counters["opening_ms"] = opening / double(std::max<std::int64_t>(state.iterations(), 1));
}

BENCHMARK(firstKinds)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
