// Sprite pages through the loader threads, from packs stored plain and
// LZ-compressed: the time from a page's first lookup to its use, pages per
// second with all three loaders busy, the main thread's worst frame while
// pages arrive, and the time to draw a full gallery frame of the demo art.
#include "assets/gallery.hpp"
#include "assets/page_name.hpp"
#include "assets/sprites.hpp"
#include "tools/assetbuild/asset_pack.hpp"
#include "tools/assetbuild/demo_art.hpp"
#include "tools/assetbuild/object_table_writer.hpp"
#include "tools/assetbuild/paint.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using kr::assets::Sprites;

constexpr std::uint32_t kPages = 24;

// A page as sprite art fills one: 32 x 32 cells of textured colour, a third
// of them transparent around a shape.
kw::Bytes densePage(std::uint32_t p) {
    kr::assetbuild::Image img(1024, 1024);
    for (int cy = 0; cy < 32; ++cy)
        for (int cx = 0; cx < 32; ++cx) {
            kr::assetbuild::Cell c(img, 32 * cx, 32 * cy, 32, 32);
            const std::uint32_t h = kr::assetbuild::hash3(cx, cy, p);
            const kr::assetbuild::Rgba base =
                kr::assetbuild::rgba(h & 255, (h >> 8) & 255, (h >> 16) & 255);
            if (h % 3)
                c.noise(0, 0, 32, 32, base, 8, h);
            else
                c.disc(32, 36, 26, 22, base);
        }
    return std::move(img.pixels);
}

const std::string& packPath(bool plain) {
    static std::string paths[2];
    std::string& path = paths[plain];
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() /
            (plain ? "bench-pages-plain.pack" : "bench-pages-lz.pack"))
               .string();
    kr::assets::ObjectTable t;
    t.counts[0] = kPages;
    t.pages = kPages;
    for (std::uint32_t i = 0; i < kPages; ++i) {
        t.objects.emplace_back().firstSprite = i;
        t.rects.push_back(kr::assets::SpriteRect{std::uint16_t(i), 0, 0, 32, 32, 0, 0});
    }
    kw::packer::PackWriter pack;
    kw::packer::EntryOptions options;
    options.compress = !plain;
    std::string error;
    bool ok = pack.add("objects", 0, kr::assetbuild::writeObjectTable(t), options, error);
    for (std::uint32_t p = 0; ok && p < kPages; ++p)
        ok = pack.add(kr::assets::pageName(p), 0, densePage(p), options, error);
    if (!ok || !pack.write(path, false, error))
        std::fprintf(stderr, "bench: %s\n", error.c_str()), std::abort();
    return path;
}

struct Store {
    kr::render::Device device;
    Sprites sprites;
    explicit Store(const std::string& pack, int slots, int w = 64, int h = 64) {
        std::string error;
        if (!device.open({nullptr, w, h, false, false}, error) || !sprites.open(pack, error) ||
            !sprites.reservePages(device, slots))
            std::fprintf(stderr, "bench: %s\n", error.c_str()), std::abort();
        sprites.setLoading(true);
    }
    void waitForLoaders() {
        while (!sprites.loadersIdle()) std::this_thread::yield();
    }
};

// First lookup of a page that is not resident to the frame that can draw it.
void PageReady(benchmark::State& state) {
    Store s(packPath(state.range(0) == 0), 8);
    std::uint32_t page = 0;
    for (auto _ : state) {
        s.sprites.nextFrame();
        if (s.sprites.pageSlot(s.device, page) != -1) state.SkipWithError("page was resident");
        s.waitForLoaders();
        s.sprites.nextFrame();
        if (s.sprites.pageSlot(s.device, page) < 0) state.SkipWithError("page not delivered");
        page = (page + 1) % kPages; // 8 slots, 24 pages: always a miss
    }
    state.SetLabel(state.range(0) == 0 ? "plain" : "compressed");
    state.counters["pages/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PageReady)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every page asked for at once; frames take four each. Reports the main
// thread's worst frame (lookups, taking and uploading finished pages).
void PagesThroughLoaders(benchmark::State& state) {
    Store s(packPath(state.range(0) == 0), int(kPages));
    double worstFrame = 0;
    std::uint64_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.sprites.setLoading(false);
        s.sprites.reservePages(s.device, int(kPages)); // every page absent again
        s.sprites.setLoading(true);
        state.ResumeTiming();
        std::uint32_t resident = 0;
        while (resident < kPages) {
            s.sprites.nextFrame();
            const auto t0 = Clock::now();
            resident = 0;
            for (std::uint32_t p = 0; p < kPages; ++p)
                resident += s.sprites.pageSlot(s.device, p) >= 0;
            worstFrame = std::max(
                worstFrame, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (resident < kPages) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        pages += kPages;
    }
    state.SetLabel(state.range(0) == 0 ? "plain" : "compressed");
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    state.counters["worst frame ms"] = worstFrame;
}
BENCHMARK(PagesThroughLoaders)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

const std::string& demoPackPath() {
    static std::string path;
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() / "bench-demo-assets.pack").string();
    const kr::assetbuild::DemoArt art = kr::assetbuild::makeDemoArt();
    kr::assetbuild::AssetSet set;
    std::string error;
    if (!kr::assetbuild::buildAssets(art.description, kr::assetbuild::sheetsOf(art), set, error) ||
        !kr::assetbuild::writeAssetPack(set, path, {}, error))
        std::fprintf(stderr, "bench: %s\n", error.c_str()), std::abort();
    return path;
}

// A 1024 x 768 gallery frame of the demo items (130 cells), pages resident,
// queued, drawn and read back.
void GalleryFrame(benchmark::State& state) {
    Store s(demoPackPath(), 8, 1024, 768);
    kr::assets::Gallery gallery(s.sprites);
    gallery.start(kr::assets::ObjectKind::Items, 100);
    std::vector<std::uint8_t> pixels;
    for (int warm = 0; warm < 8; ++warm) { // pages resident before timing
        s.sprites.nextFrame();
        s.device.beginFrame(0xFF000000u);
        gallery.draw(s.device);
        s.device.endFrame();
        s.waitForLoaders();
    }
    double clock = 0;
    for (auto _ : state) {
        s.sprites.nextFrame();
        gallery.clock = clock += 1.0 / 60;
        s.device.beginFrame(0xFF000000u);
        gallery.draw(s.device);
        s.device.endFrame();
        s.device.readPixels(pixels);
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["quads"] = s.device.frameStats().quads;
}
BENCHMARK(GalleryFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
