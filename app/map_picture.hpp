// The pictures of the interface's minimap and world-map elements: a square of
// the device's shared picture array re-filled only when the cells shown
// change, the cell window an element's rectangle and grid ask for, the mark
// diamonds and the player's arrow as rows of pixels, and the colour table
// of the explored-map palette.
#pragma once

#include "base/data/pack.hpp"
#include "render/device.hpp"
#include "ui/view.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kr::app {

// One picture with its texture, which goes with the picture while the device
// opening it was made in lasts.
struct MapPicture {
    explicit MapPicture(std::int32_t side) : side(side) {}
    ~MapPicture();
    MapPicture(const MapPicture&) = delete;
    MapPicture& operator=(const MapPicture&) = delete;

    // Makes the texture on first use (all transparent); false when the device
    // cannot.
    bool ready(render::Device& device);
    // Writes the cells as colours when they differ from the last upload.
    void upload(render::Device& device, const std::vector<render::Color>& colors);

    const std::int32_t side; // 256 for the minimap, 1024 for the world map
    render::Texture texture;
    std::vector<std::uint8_t> cells, uploaded; // colour indices, 255 none
    std::vector<render::Color> pixels;
    std::int32_t columns = 0, rows = 0, uploadedColumns = 0, uploadedRows = 0;
    std::uint64_t uploads = 0;

  private:
    render::Device* device_ = nullptr;
    std::weak_ptr<const int> opening_;
};

// Cells of an element: `left` and `up` cells lie left of and above the
// centre cell, `columns` x `rows` are copied.
struct CellWindow {
    std::int32_t left = 0, up = 0, columns = 1, rows = 1;
};
CellWindow cellWindow(const ui::Rect& rect, const ui::View::MinimapGrid& grid, std::int32_t side);

// A run of pixels: a row, or for the arrow facing east or west a column.
struct PixelRun {
    float x = 0, y = 0, width = 0, height = 0;
};
// Rows of a diamond of half height h centred on (x, y): row j of 2(h - |j|) + 1.
void diamondRows(float x, float y, std::int32_t h, std::vector<PixelRun>& out);
// Rows of the player's arrow of size n at (x, y) pointing along facing 0..3
// (north, east, south, west), grown by `grow` pixels; `open` leaves the
// notch at its base (the fill).
void arrowRows(float x, float y, std::int32_t n, std::int32_t facing, std::int32_t grow, bool open,
               std::vector<PixelRun>& out);
// A mark's size from the pixels per cell: p + 2 when above 5, else 5, odd.
std::int32_t markSize(std::int32_t pixelsPerCell);

// The 256 colours of the explored-map palette: the 6 x 6 x 6 cube, entries
// 216 to 255 repeating 0 to 39, then the data table "mapcolor" over it.
std::vector<render::Color> mapColorsOf(const kw::data::Pack* data);

} // namespace kr::app
