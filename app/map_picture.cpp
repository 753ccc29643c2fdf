// Map pictures: texture, uploads on change, the cell window of an element,
// mark and arrow rows, and the palette table.
#include "app/map_picture.hpp"

#include "scene/map_scene.hpp"
#include "ui/style.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kr::app {

namespace {

// Keeps map cells as a texture and computes the pixel rows and cell counts for drawing on and
// around it. `ready` must succeed before `upload`, which writes into the texture made there and
// skips the work while cells and size are unchanged. The weak `opening_` tells whether the device
// is still in the opening the texture came from; once it has expired, the texture is neither used
// nor released. The geometry functions keep no state and append to the caller's list or return a
// value.
constexpr std::int32_t kMostOffset = 1 << 20; // cells left of or above the centre

std::int32_t ceilCells(double distance, double p) {
    const double n = std::ceil(distance / p);
    // The limits are applied before the cast, since a double outside the range of the integer type
    // has no defined result.
    return static_cast<std::int32_t>(std::clamp(n, double(-kMostOffset), double(kMostOffset)));
}

// A row on the centre line along a facing: `ahead` pixels before the centre,
// spanning `from`..`to` across it.
PixelRun crossRun(float x, float y, std::int32_t facing, std::int32_t ahead, std::int32_t from,
                  std::int32_t to) {
    // Both ends belong to the row: -2..2 is 5 pixels.
    const float across = float(to - from + 1);
    switch (facing & 3) {
    case 0:
        return {x + float(from), y - float(ahead), across, 1};
    case 2:
        return {x + float(from), y + float(ahead), across, 1};
    case 1:
        return {x + float(ahead), y + float(from), 1, across};
    default:
        return {x - float(ahead), y + float(from), 1, across};
    }
}

} // namespace

MapPicture::~MapPicture() {
    // The expiry test comes before the call because `device_` may point to a device that is gone.
    if (device_ && texture.id != 0 && !opening_.expired()) device_->releaseTexture(texture);
}

bool MapPicture::ready(render::Device& device) {
    if (texture.id != 0 && device_ == &device && !opening_.expired()) return true;
    if (device_ && texture.id != 0 && !opening_.expired()) device_->releaseTexture(texture);
    const std::vector<std::uint8_t> clear(std::size_t(side) * std::size_t(side) * 4, 0);
    texture = device.addImage(side, side, clear);
    // On failure the id stays 0, so the next call tries again.
    if (texture.id == 0) return false;
    device_ = &device;
    opening_ = device.opening();
    // The new texture is blank, so the copy of the last upload is dropped; otherwise unchanged
    // cells would pass as already sent.
    uploaded.clear();
    uploadedColumns = uploadedRows = 0;
    return true;
}

void MapPicture::upload(render::Device& device, const std::vector<render::Color>& colors) {
    // The size is compared as well, since 2 x 6 and 3 x 4 cells can hold the same values.
    if (cells == uploaded && columns == uploadedColumns && rows == uploadedRows) return;
    pixels.resize(cells.size());
    // Cell 255 and cells beyond the palette become fully transparent; the others are made opaque
    // whatever alpha their colour has.
    for (std::size_t i = 0; i < cells.size(); ++i)
        pixels[i] =
            cells[i] == 255 || cells[i] >= colors.size() ? 0u : (colors[cells[i]] | 0xFF000000u);
    device.updateTexture(texture, 0, 0, columns, rows,
                         {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4});
    uploaded = cells;
    uploadedColumns = columns;
    uploadedRows = rows;
    ++uploads;
}

CellWindow cellWindow(const ui::Rect& r, const ui::View::MinimapGrid& g, std::int32_t side) {
    const double p = std::max(g.pixelsPerCell, 1);
    CellWindow w;
    w.left = ceilCells(double(g.x) - r.x, p);
    w.up = ceilCells(double(g.y) - r.y, p);
    // The centre cell counts as 1 and partly covered cells count whole. For an element from 0 to
    // 102, a centre cell at 48 and 4 pixels a cell, 12 lie left and ceil(50 / 4) = 13 right, 26 in
    // all.
    const double columns = double(w.left) + 1 + ceilCells(double(r.x) + r.width - g.x - p, p);
    const double rows = double(w.up) + 1 + ceilCells(double(r.y) + r.height - g.y - p, p);
    w.columns = static_cast<std::int32_t>(std::clamp(columns, 1.0, double(side)));
    w.rows = static_cast<std::int32_t>(std::clamp(rows, 1.0, double(side)));
    return w;
}

void diamondRows(float x, float y, std::int32_t h, std::vector<PixelRun>& out) {
    for (std::int32_t j = -h; j <= h; ++j) {
        // For h = 2 the widths are 1, 3, 5, 3, 1.
        const std::int32_t half = h - std::abs(j);
        out.push_back({x - float(half), y + float(j), float(2 * half + 1), 1});
    }
}

void arrowRows(float x, float y, std::int32_t n, std::int32_t facing, std::int32_t grow, bool open,
               std::vector<PixelRun>& out) {
    const std::int32_t d = n / 2;
    for (std::int32_t i = -grow; i <= n + grow - 1; ++i) {
        // Rows widen from tip to base: n = 7 without `grow` gives half widths 0, 0, 0, 1, 1, 2, 2.
        // `grow` adds rows at both ends and pixels on both sides.
        const std::int32_t half = grow + std::max((i * d) / n, 0);
        // The notch opens near the base. For n = 9 without `grow`, the last row has half 3 and
        // notch 2, leaving -3..-2 and 2..3 with a gap of three pixels.
        const std::int32_t notch = 2 * (i + d / 2 - n);
        if (open && notch >= 2 && notch <= half) {
            out.push_back(crossRun(x, y, facing, d - i, -half, -notch));
            out.push_back(crossRun(x, y, facing, d - i, notch, half));
        } else {
            out.push_back(crossRun(x, y, facing, d - i, -half, half));
        }
    }
}

// At least 5 and odd, so that a middle pixel exists: 4 gives 6 | 1 = 7.
std::int32_t markSize(std::int32_t p) { return (p + 2 > 5 ? p + 2 : 5) | 1; }

std::vector<render::Color> mapColorsOf(const kw::data::Pack* data) {
    std::vector<render::Color> colors(256);
    for (int i = 0; i < 256; ++i) colors[std::size_t(i)] = paletteColor(i % 216);
    const kw::data::Table* table = data ? data->table("mapcolor") : nullptr;
    if (!table) return colors;
    for (std::string_view name : table->names()) {
        std::int64_t index = 0; // the leading number, 0 when there is none
        const auto read = std::from_chars(name.data(), name.data() + name.size(), index);
        kw::Plain record;
        render::Color c = 0;
        // A number too large to read leaves `index` at 0, so without the range test such a name
        // would overwrite colour 0. If two names share a number, the later one stands.
        if (read.ec == std::errc::result_out_of_range || index < 0 || index > 255 ||
            !table->find(name, record) || record.kind != kw::Plain::Text ||
            !ui::parseHexColor(record.text, c))
            continue;
        colors[std::size_t(index)] = c;
    }
    return colors;
}

} // namespace kr::app
