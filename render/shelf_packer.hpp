// Shelf packing of small pictures into the 2048 x 2048 layers of the shared
// picture array. Each picture takes its size plus a one-pixel border; areas
// given back are kept as free spans of their shelf and handed out again.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kr::render {

class ShelfPacker {
  public:
    static constexpr int kSide = 2048;

    // A stretch of a shelf given back, x and width in pixels, border included.
    struct Span {
        std::int32_t x;
        std::int32_t width;
    };
    // All in pixels, border included.
    struct Shelf {
        std::int32_t top;
        std::int32_t height;
        std::int32_t used;
        std::vector<Span> free; // sorted by x, never touching each other or `used`
    };
    // The picture's first pixel inside its border.
    struct Spot {
        std::int32_t layer;
        std::int32_t x;
        std::int32_t y;
    };

    // A place in the layers that exist, or none.
    std::optional<Spot> pack(int width, int height);
    // Gives back the area of a picture packed at `spot`.
    void release(const Spot& spot, int width, int height);
    void addLayer() { layers_.emplace_back(); }
    int layers() const { return static_cast<int>(layers_.size()); }
    const std::vector<Shelf>& shelves(int layer) const { return layers_[layer].shelves; }
    int nextRow(int layer) const { return layers_[layer].nextRow; }

  private:
    struct Layer {
        std::vector<Shelf> shelves;
        std::int32_t nextRow = 0;
    };
    static std::optional<std::int32_t> takeFromShelf(Shelf& shelf, int w);
    static void giveBack(Shelf& shelf, Span span);
    static void dropEmptyShelves(Layer& layer);

    std::vector<Layer> layers_;
};

} // namespace kr::render
