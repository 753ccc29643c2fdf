// Fixture packs, frames and the frame model of the asset suites.
#include "tests/assets/asset_fixture.hpp"

#include "assets/page_name.hpp"
#include "tools/assetbuild/image.hpp"
#include "tools/assetbuild/object_table_writer.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace krtest {

// Builds the folder afresh on each call, so a test can write straight to the path it gets back. A
// folder already there is no error, while one that cannot be made throws
// std::filesystem::filesystem_error.
std::string outputPath(const std::string& name) {
    const char* dir = std::getenv("KW_BINARY_DIR");
    const std::filesystem::path base =
        dir ? std::filesystem::path(dir) / "assets-output"
            : std::filesystem::temp_directory_path() / "assets-output";
    std::filesystem::create_directories(base);
    return (base / name).string();
}

// Stops at the first entry the pack refuses, before the pack is written. The failure is recorded
// with ADD_FAILURE because gtest's ASSERT macros cannot be used in a function that returns a
// value; the comma then makes false the result.
bool writePack(const std::string& path, const std::vector<std::pair<std::string, Bytes>>& entries,
               bool plain) {
    kw::packer::PackWriter pack;
    kw::packer::EntryOptions options;
    options.compress = !plain;
    std::string error;
    for (const auto& [name, bytes] : entries)
        if (!pack.add(name, 0, bytes, options, error)) return ADD_FAILURE() << error, false;
    if (!pack.write(path, false, error)) return ADD_FAILURE() << error, false;
    return true;
}

// The rectangle must lie inside the 1024 x 1024 page, as nothing is clipped: x + w above 1024
// would run on into the next row.
Bytes pageWith(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
               std::uint32_t color) {
    Bytes page(kr::assets::kPageBytes, 0);
    for (std::uint32_t j = y; j < y + h; ++j)
        for (std::uint32_t i = x; i < x + w; ++i)
            for (int c = 0; c < 4; ++c)
                page[(std::size_t(j) * 1024 + i) * 4 + c] = std::uint8_t(color >> (8 * c));
    return page;
}

std::uint32_t pageColor(std::uint32_t p) {
    // Channels stay within a byte up to page 12, which gives 250, 75 and 244. Neighbouring pages
    // differ by 20 in red, so a sprite taken from the wrong page shows in a comparison.
    return kr::assetbuild::rgba(20 * p + 10, 255 - 15 * p, 100 + (p * 37) % 150);
}

kr::assets::ObjectTable itemPerPage(std::uint32_t n) {
    kr::assets::ObjectTable t;
    t.counts = {n, 0, 0, 0};
    t.pages = n;
    for (std::uint32_t i = 0; i < n; ++i) {
        kr::assets::ObjectInfo o;
        // Object i owns just rectangle i, so both lists must grow together in this loop.
        o.firstSprite = i;
        t.objects.push_back(o);
        t.rects.push_back(kr::assets::SpriteRect{std::uint16_t(i), 0, 0, 32, 32, 0, 0});
    }
    return t;
}

std::vector<std::pair<std::string, Bytes>> itemPerPageEntries(std::uint32_t n) {
    std::vector<std::pair<std::string, Bytes>> entries;
    entries.emplace_back("objects", kr::assetbuild::writeObjectTable(itemPerPage(n)));
    // The filled corner has to match the 32 x 32 rectangle at (0, 0) that itemPerPage puts in the
    // table.
    for (std::uint32_t p = 0; p < n; ++p)
        entries.emplace_back(kr::assets::pageName(p), pageWith(0, 0, 32, 32, pageColor(p)));
    return entries;
}

std::uint32_t pixelAt(const Bytes& frame, int width, int x, int y) {
    const std::uint8_t* p = &frame[(std::size_t(y) * width + x) * 4];
    return kr::assetbuild::rgba(p[0], p[1], p[2], p[3]);
}

void writeFrame(const std::string& name, int width, int height, const Bytes& frame) {
    kr::assetbuild::Image img(static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height));
    img.pixels = frame;
    std::string error;
    EXPECT_TRUE(kr::assetbuild::writePng(outputPath(name), img, error)) << error;
}

FrameModel::FrameModel(int w, int h, std::uint32_t clear)
    : width(w), height(h), pixels(std::size_t(w) * h * 4) {
    // Blends over zeroed pixels, so only a clear colour with alpha 255 is kept exactly.
    fill(0, 0, w, h, clear);
}

namespace {

// Source-over as the device blends: colour by source alpha, alpha by one.
void blendPixel(std::uint8_t* d, const std::uint8_t* s) {
    const int a = s[3];
    // Adding 127 rounds to the nearest value: 255 at alpha 128 over 100 gives 45467 / 255 = 178,
    // where plain division would give 177.
    for (int c = 0; c < 3; ++c) d[c] = std::uint8_t((s[c] * a + d[c] * (255 - a) + 127) / 255);
    d[3] = std::uint8_t(a + (d[3] * (255 - a) + 127) / 255);
}

} // namespace

void FrameModel::fill(int x, int y, int w, int h, std::uint32_t color) {
    const std::uint8_t s[4] = {std::uint8_t(color), std::uint8_t(color >> 8),
                               std::uint8_t(color >> 16), std::uint8_t(color >> 24)};
    // Clips the rectangle to the frame, so it may start at negative coordinates or reach past the
    // edges.
    for (int j = std::max(y, 0); j < std::min(y + h, height); ++j)
        for (int i = std::max(x, 0); i < std::min(x + w, width); ++i)
            blendPixel(&pixels[(std::size_t(j) * width + i) * 4], s);
}

// Takes x and y as the corner of the trimmed rectangle. The offsets and page number in r are not
// used here, so the caller adds the offsets and passes the right page.
void FrameModel::sprite(const Bytes& page, const kr::assets::SpriteRect& r, int x, int y,
                        std::uint8_t transparency) {
    for (int j = 0; j < r.height; ++j)
        for (int i = 0; i < r.width; ++i) {
            if (x + i < 0 || y + j < 0 || x + i >= width || y + j >= height) continue;
            std::uint8_t s[4];
            std::memcpy(s, &page[((std::size_t(r.y) + j) * 1024 + r.x + i) * 4], 4);
            // Rounds down: alpha 128 at transparency 90 becomes 128 * 165 / 255 = 82.
            s[3] = std::uint8_t(s[3] * (255 - transparency) / 255);
            blendPixel(&pixels[(std::size_t(y + j) * width + x + i) * 4], s);
        }
}

std::pair<int, std::size_t> compareFrames(const Bytes& a, const Bytes& b, int tolerance) {
    int worst = 0;
    std::size_t count = 0;
    // Only the length common to both frames is compared, so a caller that needs equal sizes has to
    // check them itself.
    for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[i + c]) - int(b[i + c])));
        worst = std::max(worst, d);
        // A pixel counts once, by its worst channel, and a difference equal to the tolerance does
        // not count.
        count += d > tolerance;
    }
    return {worst, count};
}

} // namespace krtest
