// The gallery's paging and drawing: one object a cell, its frame from the
// clock at four frames a second, creatures turning every two seconds.
#include "assets/gallery.hpp"

#include <algorithm>

namespace kr::assets {

namespace {

// Shows a page of objects starting at first_, which start, switchKind and scroll set and draw
// walks through cell by cell. draw also works out columns_ from the device's width, and scroll
// uses that value, so a row step matches the last page drawn. Animation depends on `clock`, which
// the caller has to keep current.
constexpr int kCell = 72, kMargin = 12;

std::int64_t firstOf(ObjectKind kind) { return firstId(kind); }

} // namespace

const char* Gallery::kindName(ObjectKind kind) {
    static const char* const names[] = {"items", "creatures", "effects", "missiles"};
    return names[static_cast<unsigned>(kind) & 3];
}

std::uint32_t Gallery::start(ObjectKind kind, std::int64_t id) {
    kind_ = kind;
    const std::int64_t last = sprites_.table().lastId(kind);
    first_ = std::int32_t(id < firstOf(kind) ? firstOf(kind) : id > last ? last : id);
    return std::uint32_t(last);
}

void Gallery::switchKind(int step) {
    // The second modulo handles negative steps: from kind 0 a step of -1 gives -1, then 3, which
    // wraps to the last kind.
    const int k = ((static_cast<int>(kind_) + step) % 4 + 4) % 4;
    kind_ = static_cast<ObjectKind>(k);
    first_ = std::int32_t(firstOf(kind_));
}

void Gallery::scroll(int rows) {
    const std::int64_t last = sprites_.table().lastId(kind_);
    // Computed in 64 bits so that a large step cannot overflow before the clamp. With 16 columns,
    // two rows down from 100 asks for 132.
    first_ = std::int32_t(std::min(
        last, std::max(firstOf(kind_), std::int64_t(first_) + std::int64_t(rows) * columns_)));
}

void Gallery::draw(render::Device& device) {
    const int W = device.width(), H = device.height();
    // At least one column, even in a window narrower than a cell; a width of 1280 gives 1256 / 72
    // = 17.
    columns_ = std::max((W - 2 * kMargin) / kCell, 1);
    const int rows = (H - 2 * kMargin) / kCell;
    if (rows <= 0) return;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns_; ++c)
            device.fillRect(float(kMargin + kCell * c), float(kMargin + kCell * r), 70, 70,
                            (r + c) % 2 ? 0xff322a26u : 0xff3c322eu);
    // t counts quarter seconds. The range test comes first because converting a negative, huge or
    // NaN double to an unsigned integer is undefined.
    const std::uint64_t t = clock > 0 && clock < 1e15 ? std::uint64_t(clock * 4) : 0;
    const std::int64_t last = sprites_.table().lastId(kind_);
    std::int64_t id = first_;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns_; ++c, ++id) {
            const ObjectInfo* o =
                id <= last && id >= 0 ? sprites_.table().find(kind_, std::uint32_t(id)) : nullptr;
            // An id without an object leaves its cell empty, and the id still advances, so
            // positions on the page match the ids.
            if (!o) continue;
            const std::uint64_t X = o->patternX,
                                d = kind_ == ObjectKind::Creatures ? (t / 8) % X : 0;
            // The index steps by phase first, then by direction. With 1 layer, 4 directions, 1 for
            // patternY and patternZ, and 3 phases, a creature at t = 10 has phase 1 and direction
            // 1: firstSprite + 1 * 4 + 1.
            const std::uint64_t sprite =
                o->firstSprite +
                o->layers * ((t % o->phases) * o->patternZ * o->patternY * X + d % X);
            sprites_.draw(device, *o, std::uint32_t(sprite), float(kMargin + kCell * c + 66),
                          float(kMargin + kCell * r + 66), 1, 0xFFFFFFFFu);
            lastDrawn_ = std::int32_t(id);
        }
}

} // namespace kr::assets
