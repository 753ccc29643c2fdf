// The shelf rule: a shelf takes pictures at most as tall as itself and more
// than half as tall, first from its free spans, then from its unused end; a
// layer opens a new shelf below the last one when none takes the picture.
#include "render/shelf_packer.hpp"

namespace kr::render {

std::optional<std::int32_t> ShelfPacker::takeFromShelf(Shelf& shelf, int w) {
    for (std::size_t i = 0; i < shelf.free.size(); ++i) {
        Span& span = shelf.free[i];
        if (span.width < w) continue;
        std::int32_t x = span.x;
        span.x += w;
        span.width -= w;
        if (span.width == 0) shelf.free.erase(shelf.free.begin() + static_cast<std::ptrdiff_t>(i));
        return x;
    }
    if (shelf.used + w > kSide) return std::nullopt;
    std::int32_t x = shelf.used;
    shelf.used += w;
    return x;
}

std::optional<ShelfPacker::Spot> ShelfPacker::pack(int width, int height) {
    if (width <= 0 || height <= 0 || width > kSide - 2 || height > kSide - 2) return std::nullopt;
    const int w = width + 2, h = height + 2;
    for (std::size_t l = 0; l < layers_.size(); ++l) {
        Layer& layer = layers_[l];
        for (Shelf& shelf : layer.shelves) {
            if (h > shelf.height || shelf.height >= 2 * h) continue;
            if (auto x = takeFromShelf(shelf, w))
                return Spot{static_cast<std::int32_t>(l), *x + 1, shelf.top + 1};
        }
        if (layer.nextRow + h <= kSide) {
            layer.shelves.push_back(Shelf{layer.nextRow, h, w, {}});
            layer.nextRow += h;
            return Spot{static_cast<std::int32_t>(l), 1, layer.shelves.back().top + 1};
        }
    }
    return std::nullopt;
}

// Merges the span with its neighbours; a span that reaches the shelf's used
// end shortens the shelf instead.
void ShelfPacker::giveBack(Shelf& shelf, Span span) {
    auto& free = shelf.free;
    std::size_t i = 0;
    while (i < free.size() && free[i].x < span.x) ++i;
    if (i > 0 && free[i - 1].x + free[i - 1].width == span.x) {
        --i;
        span = Span{free[i].x, free[i].width + span.width};
        free.erase(free.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (i < free.size() && span.x + span.width == free[i].x) {
        span.width += free[i].width;
        free.erase(free.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (span.x + span.width == shelf.used)
        shelf.used = span.x;
    else
        free.insert(free.begin() + static_cast<std::ptrdiff_t>(i), span);
}

// Empty shelves at the bottom of the layer give their rows back, so that
// shelves of another height can be opened there.
void ShelfPacker::dropEmptyShelves(Layer& layer) {
    while (!layer.shelves.empty() && layer.shelves.back().used == 0) {
        layer.nextRow = layer.shelves.back().top;
        layer.shelves.pop_back();
    }
}

void ShelfPacker::release(const Spot& spot, int width, int height) {
    if (spot.layer < 0 || spot.layer >= layers()) return;
    Layer& layer = layers_[static_cast<std::size_t>(spot.layer)];
    for (Shelf& shelf : layer.shelves) {
        if (shelf.top != spot.y - 1 || height + 2 > shelf.height) continue;
        giveBack(shelf, Span{spot.x - 1, width + 2});
        dropEmptyShelves(layer);
        return;
    }
}

} // namespace kr::render
