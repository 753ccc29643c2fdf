// CPU time of the interface's shape drawing, headless at 1280 x 720: a
// canvas of 4,096 mixed shapes, and the shapes of a globe frame with 4,000
// labelled pins and 50 paths (labels placed through a grid). The device's
// globe pass at 600 x 600 with clouds and night is timed beside them, on
// the wall clock with the frame finished (llvmpipe without a GPU).
// Without a GPU the driver does its vertex and triangle work on the drawing
// thread when a full batch is handed over mid-frame, so the time holds it:
// "driver_ms" is that share (the device's own count: Stats::driverSeconds
// less endDriverSeconds, the batch endFrame hands over), "ours_ms" the time
// without it, which is what the interface and the device's queueing cost.
// The targets are for ours_ms.
// The quads still queued when drawing ends are handed to the driver in
// `endFrame`, outside the timed part: "submit_ms" is that thread CPU time, so
// that a frame's whole cost is the time plus it.
#include "assets/ui_images.hpp"
#include "ui/view.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

using namespace kr::ui;

namespace {

struct Bench {
    kr::render::Device device;
    kr::assets::UiImage ground, marks, flag;
    View view;
    Element *canvas = nullptr, *globe = nullptr;
    bool ok = false;

    Bench() {
        std::string error;
        if (!device.open({nullptr, 1280, 720, false, false}, error)) {
            std::fprintf(stderr, "renderer: %s\n", error.c_str());
            return;
        }
        std::vector<std::uint8_t> map(256 * 256 * 4);
        for (std::size_t i = 0; i < map.size(); i += 4)
            map[i] = 60, map[i + 1] = 140, map[i + 2] = 60, map[i + 3] = (i / 4 % 7) * 30;
        for (kr::assets::UiImage* image : {&ground, &marks}) {
            image->texture = device.createMipTexture(256, 256, map);
            image->width = image->height = 256;
        }
        std::vector<std::uint8_t> px(12 * 8 * 4, 255);
        flag.texture = device.addImage(12, 8, px);
        flag.width = 12, flag.height = 8;
        view.assets.painting = [this](const std::string& name) {
            return name == "g" ? &ground : &marks;
        };
        view.assets.image = [this](const std::string&) { return &flag; };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!device.prepareGlobe() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        canvas = &add("canvas", "c", {0, 0, 1280, 720});
        globe = &add("globe", "g", {340, 60, 600, 600});
        for (auto [name, value] :
             {std::pair{"src", "g"}, {"marks", "m"}, {"area", "0 0 2000 2000"}})
            globe->attributes.set(name, value);
        view.prepareShapes(device);
        ok = true;
    }
    Element& add(const char* kind, const char* id, Rect box) {
        ElementPtr e = Element::make(kind);
        e->id = id, e->module = 1, e->box = box;
        return view.addRoot(std::move(e));
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Thread CPU times summed over a benchmark's frames: the timed drawing, the
// driver's share of it, and the untimed end of the frame.
struct Split {
    double drawn = 0, driver = 0, submit = 0, from = 0;

    // After ResumeTiming.
    void start() { from = threadSeconds(); }
    // Ends the frame untimed.
    void end(benchmark::State& state, kr::render::Device& device) {
        drawn += threadSeconds() - from;
        state.PauseTiming();
        const double at = threadSeconds();
        device.endFrame();
        submit += threadSeconds() - at;
        const kr::render::Device::Stats stats = device.frameStats();
        driver += stats.driverSeconds - stats.endDriverSeconds;
        state.ResumeTiming();
    }
    void count(benchmark::State& state) const {
        const double frames = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["submit_ms"] = submit * 1e3 / frames;
        state.counters["driver_ms"] = driver * 1e3 / frames;
        state.counters["ours_ms"] = (drawn - driver) * 1e3 / frames;
    }
};

CanvasShape shape(ShapeKind kind, std::vector<float> numbers, float width = 2) {
    CanvasShape s;
    s.kind = kind, s.numbers = std::move(numbers), s.color = 0xC080E0FFu, s.width = width;
    return s;
}

std::vector<CanvasShape> mixedShapes() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> x(0, 1200), y(0, 680), r(3, 30);
    std::vector<CanvasShape> out;
    for (int i = 0; i < 4096; ++i) switch (i % 6) {
        case 0:
            out.push_back(shape(ShapeKind::Rect, {x(rng), y(rng), r(rng), r(rng)}));
            break;
        case 1:
            out.push_back(shape(ShapeKind::Line, {x(rng), y(rng), x(rng), y(rng)}));
            break;
        case 2:
            out.push_back(shape(ShapeKind::Circle, {x(rng), y(rng), r(rng)}));
            break;
        case 3:
            out.push_back(shape(ShapeKind::Ring, {x(rng), y(rng), r(rng)}));
            break;
        case 4:
            out.push_back(shape(ShapeKind::Arc, {x(rng), y(rng), r(rng), 0, 200}, 3));
            break;
        default: {
            const float a = x(rng), b = y(rng);
            out.push_back(
                shape(ShapeKind::Path, {a, b, a + 20, b + 5, a + 30, b + 25, a + 5, b + 40}, 3));
        }
        }
    return out;
}

void BM_Canvas4096(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ok) return state.SkipWithError("no renderer");
    b.view.setCanvas(1, "c", mixedShapes());
    Split split;
    for (auto _ : state) {
        state.PauseTiming();
        b.device.beginFrame(0xFF000000u);
        state.ResumeTiming();
        split.start();
        b.view.drawCanvas(b.device, *b.canvas, b.canvas->style);
        split.end(state, b.device);
    }
    split.count(state);
    state.counters["quads"] = b.device.frameStats().quads;
    state.counters["batches"] = b.device.frameStats().batches;
}
BENCHMARK(BM_Canvas4096)->Unit(benchmark::kMillisecond);

// The device alone queueing as many atlas quads as the canvas above draws:
// its ours_ms is the device's queueing, its driver_ms what the full batches
// cost the driver.
void BM_DeviceQuads44k(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ok) return state.SkipWithError("no renderer");
    const kr::render::Texture atlas = b.view.shapeAtlas.texture();
    Split split;
    for (auto _ : state) {
        state.PauseTiming();
        b.device.beginFrame(0xFF000000u);
        state.ResumeTiming();
        split.start();
        for (int i = 0; i < 44340; ++i)
            b.device.drawImage(atlas, float(i % 1200), float(i / 1200 * 10 % 700), 8, 8, 0.5f, 0.5f,
                               0, 0, 0xC080E0FFu);
        split.end(state, b.device);
    }
    split.count(state);
}
BENCHMARK(BM_DeviceQuads44k)->Unit(benchmark::kMillisecond);

std::vector<CanvasShape> globeShapes() {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> at(200, 1800);
    std::vector<CanvasShape> out;
    for (int i = 0; i < 4000; ++i) {
        CanvasShape pin =
            shape(i % 2 ? ShapeKind::Image : ShapeKind::Circle, {at(rng), at(rng), 3});
        pin.text = "town " + std::to_string(i);
        pin.pin = std::make_shared<GlobePin>();
        pin.pin->key = pin.text;
        out.push_back(std::move(pin));
    }
    for (int i = 0; i < 50; ++i) {
        CanvasShape path = shape(ShapeKind::Path, {});
        for (int k = 0; k < 6; ++k) path.numbers.push_back(at(rng));
        path.pin = std::make_shared<GlobePin>();
        path.pin->run = 3;
        out.push_back(std::move(path));
    }
    return out;
}

void BM_GlobeShapes4000(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ok) return state.SkipWithError("no renderer");
    b.view.setCanvas(1, "g", globeShapes());
    b.view.globeOf(*b.globe).zoom = double(state.range(0)) / 100;
    const GlobeProjection p = b.view.globeProjection(*b.globe);
    double now = 50;
    Split split;
    for (auto _ : state) {
        state.PauseTiming();
        b.view.setNow(now += 1.0 / 60);
        b.device.beginFrame(0xFF000000u);
        state.ResumeTiming();
        split.start();
        b.view.drawGlobeShapes(b.device, *b.globe, b.globe->style, p);
        split.end(state, b.device);
    }
    split.count(state);
    state.counters["hits"] = double(b.globe->globe->hits.size());
    state.counters["quads"] = b.device.frameStats().quads;
}
// Zoom 0.3: the whole planet in view; zoom 2: a flat map of the middle.
BENCHMARK(BM_GlobeShapes4000)->Arg(30)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_GlobePass(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ok) return state.SkipWithError("no renderer");
    b.view.setCanvas(1, "g", {});
    b.view.setGlobeWeather(1, "g", {{900, 900, 300, 1, 3}, {1200, 800, 200, 0.5, 2}});
    double now = 80;
    for (auto _ : state) {
        b.view.setNow(now += 1.0 / 60);
        b.device.beginFrame(0xFF000000u);
        b.view.drawGlobe(b.device, *b.globe, b.globe->style);
        b.device.endFrame();
        std::vector<std::uint8_t> px;
        b.device.readPixels(px); // the frame finished
    }
}
BENCHMARK(BM_GlobePass)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
