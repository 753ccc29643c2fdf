// Cutting sprites out of sheets and packing them onto sprite pages.
#include "tools/assetbuild/sprite_pages.hpp"

#include "assets/object_table.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace kr::assetbuild {

namespace {

// Turns sheet cells into trimmed sprites and finds them room on square pages. cutCell trims a cell
// to its visible pixels and keeps the offset of the cut, packSprites turns a list of sizes into
// positions in the same order, and blit copies pixels to such a position. The packer sees sizes
// alone, so the caller keeps sprites and placements matched by index and supplies the page
// buffers.
constexpr std::uint32_t kPage = assets::kPageSize;

struct Bounds {
    // Starts inverted so that the first visible pixel sets all four sides: a lone pixel at (3, 5)
    // gives 3, 5, 4, 6. An x1 still 0 means none was found.
    std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0; // x1, y1 one past
};

Bounds opaqueBounds(const Image& sheet, std::uint32_t left, std::uint32_t top, std::uint32_t w,
                    std::uint32_t h) {
    Bounds b;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            if (sheet.at(int(left + x), int(top + y)) >> 24) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
            }
    return b;
}

struct Shelf {
    std::uint32_t top, height, used;
};

} // namespace

CutSprite cutCell(const Image& sheet, std::uint32_t columns, std::uint32_t cellW,
                  std::uint32_t cellH, std::uint32_t index) {
    CutSprite cut;
    if (columns == 0) return cut;
    // Cell 10 of a sheet with 4 columns of 32 x 32 cells starts at (64, 64).
    const std::uint64_t left = std::uint64_t(index % columns) * cellW;
    const std::uint64_t top = std::uint64_t(index / columns) * cellH;
    // Also keeps the narrowing casts below within range. A cell that only partly overlaps the
    // sheet goes on, as Image::at reads the rest as transparent.
    if (left >= sheet.width || top >= sheet.height) return cut;
    const Bounds b = opaqueBounds(sheet, std::uint32_t(left), std::uint32_t(top), cellW, cellH);
    if (b.x1 == 0) return cut;
    cut.empty = false;
    cut.offsetX = static_cast<std::uint16_t>(b.x0);
    cut.offsetY = static_cast<std::uint16_t>(b.y0);
    cut.pixels = Image(b.x1 - b.x0, b.y1 - b.y0);
    for (std::uint32_t y = 0; y < cut.pixels.height; ++y)
        for (std::uint32_t x = 0; x < cut.pixels.width; ++x)
            cut.pixels.set(int(x), int(y), sheet.at(int(left + b.x0 + x), int(top + b.y0 + y)));
    return cut;
}

std::vector<Placement>
packSprites(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes,
            std::uint32_t& pageCount) {
    std::vector<std::size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices rather than sizes, so out can be filled in the caller's order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (sizes[a].second != sizes[b].second) return sizes[a].second > sizes[b].second;
        return sizes[a].first > sizes[b].first;
    });
    std::vector<Placement> out(sizes.size());
    std::vector<Shelf> shelves;
    std::uint32_t page = 0, nextTop = 0;
    pageCount = 0;
    for (std::size_t i : order) {
        const std::uint32_t w = sizes[i].first, h = sizes[i].second;
        auto shelf = std::find_if(shelves.begin(), shelves.end(), [&](const Shelf& s) {
            // used already includes the gap after the last sprite. After one of width 500 it is
            // 501, so a width of 523 still fits and 524 does not.
            return h <= s.height && s.used + w <= kPage;
        });
        if (shelf == shelves.end()) {
            if (nextTop + h > kPage) { // the page is full: the next one starts empty
                ++page;
                // Earlier pages are not revisited. All shelves in the list therefore belong to the
                // current page, which is why Placement can take page directly.
                shelves.clear();
                nextTop = 0;
            }
            shelves.push_back(Shelf{nextTop, h, 0});
            nextTop += h + 1;
            shelf = shelves.end() - 1;
        }
        out[i] =
            Placement{std::uint16_t(page), std::uint16_t(shelf->used), std::uint16_t(shelf->top)};
        shelf->used += w + 1;
        pageCount = page + 1;
    }
    return out;
}

void blit(std::vector<std::uint8_t>& page, const Image& sprite, std::uint32_t x, std::uint32_t y) {
    // Nothing is clipped here: the sprite must fit within the page at (x, y), as placements from
    // packSprites do for sizes in the allowed range.
    for (std::uint32_t row = 0; row < sprite.height; ++row)
        std::memcpy(&page[((std::size_t(y) + row) * kPage + x) * 4],
                    &sprite.pixels[std::size_t(row) * sprite.width * 4],
                    std::size_t(sprite.width) * 4);
}

} // namespace kr::assetbuild
