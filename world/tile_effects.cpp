// The tile effect store and its rectangle query. A small rectangle is looked
// up tile by tile; a large one scans the store instead, whichever touches
// fewer entries; either way the result is sorted by place afterwards.
#include "world/tile_effects.hpp"

#include <algorithm>

namespace kr::world {

void TileEffects::add(int x, int y, int z, const TileEffect& e) {
    map_[tileKey(x, y, z)].push_back(e);
    ++count_;
}

const std::vector<TileEffect>* TileEffects::at(int x, int y, int z) const {
    if (map_.empty()) return nullptr;
    auto it = map_.find(tileKey(x, y, z));
    return it == map_.end() ? nullptr : &it->second;
}

std::vector<TileEffect>* TileEffects::at(int x, int y, int z) {
    auto it = map_.find(tileKey(x, y, z));
    return it == map_.end() ? nullptr : &it->second;
}

namespace {

bool before(const PlacedEffect& a, const PlacedEffect& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
}

void appendTile(int x, int y, const std::vector<TileEffect>& list, std::vector<PlacedEffect>& out) {
    for (const TileEffect& e : list) out.push_back({x, y, e});
}

} // namespace

void sortByPlace(std::vector<PlacedEffect>& out, std::size_t from,
                 std::vector<PlacedEffect>& scratch) {
    std::size_t n = out.size() - from;
    PlacedEffect* a = out.data() + from;
    if (n < 2 || std::is_sorted(a, a + n, before)) return;
    // Bottom-up merge sort: runs of 1, 2, 4 ... merged into scratch and back.
    scratch.resize(n);
    PlacedEffect* src = a;
    PlacedEffect* dst = scratch.data();
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::merge(src + lo, src + mid, src + mid, src + hi, dst + lo, before);
        }
        std::swap(src, dst);
    }
    if (src != a) std::copy(src, src + n, a);
}

void TileEffects::collect(int z, int x0, int y0, int x1, int y1, std::vector<PlacedEffect>& out) {
    if (map_.empty() || x1 < x0 || y1 < y0) return;
    std::size_t from = out.size();
    std::int64_t xa = std::max(x0, 0), xb = std::min(x1, kMaxCoordinate);
    std::int64_t ya = std::max(y0, 0), yb = std::min(y1, kMaxCoordinate);
    if (xb < xa || yb < ya) return;
    std::uint64_t area = std::uint64_t(xb - xa + 1) * std::uint64_t(yb - ya + 1);
    if (area <= map_.size()) {
        for (std::int64_t y = ya; y <= yb; ++y)
            for (std::int64_t x = xa; x <= xb; ++x)
                if (const auto* list = at(int(x), int(y), z))
                    appendTile(int(x), int(y), *list, out);
        return; // visited in order already
    }
    for (const auto& [key, list] : map_) {
        int x = tileKeyX(key), y = tileKeyY(key);
        if (tileKeyZ(key) == z && x >= xa && x <= xb && y >= ya && y <= yb)
            appendTile(x, y, list, out);
    }
    sortByPlace(out, from, scratch_);
}

} // namespace kr::world
