// The shelf packer under any sequence of packs and releases (sizes come from
// picture files): every place stays inside its layer and no two live places
// or their borders overlap.
#include "render/shelf_packer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using kr::render::ShelfPacker;

namespace {

struct Live {
    ShelfPacker::Spot spot;
    int w, h;
};

bool overlaps(const Live& a, const Live& b) {
    if (a.spot.layer != b.spot.layer) return false;
    // Areas with their one-pixel borders.
    const int ax0 = a.spot.x - 1, ay0 = a.spot.y - 1, ax1 = a.spot.x + a.w + 1,
              ay1 = a.spot.y + a.h + 1;
    const int bx0 = b.spot.x - 1, by0 = b.spot.y - 1, bx1 = b.spot.x + b.w + 1,
              by1 = b.spot.y + b.h + 1;
    return ax0 < bx1 && bx0 < ax1 && ay0 < by1 && by0 < ay1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ShelfPacker packer;
    packer.addLayer();
    std::vector<Live> live;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        const std::uint8_t op = data[i];
        if (op < 0x20 && !live.empty()) {
            const std::size_t k = (data[i + 1] | data[i + 2] << 8) % live.size();
            packer.release(live[k].spot, live[k].w, live[k].h);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            continue;
        }
        if (op == 0x20 && packer.layers() < 4) {
            packer.addLayer();
            continue;
        }
        // Mostly small pictures, some up to the whole layer.
        const int scale = op & 0x80 ? 8 : 1;
        const int w = (data[i + 1] + 1) * scale, h = (data[i + 2] + 1) * scale;
        auto spot = packer.pack(w, h);
        if (!spot) continue;
        const Live added{*spot, w, h};
        if (spot->layer < 0 || spot->layer >= packer.layers() || spot->x < 1 || spot->y < 1 ||
            spot->x + w + 1 > ShelfPacker::kSide || spot->y + h + 1 > ShelfPacker::kSide)
            std::abort();
        for (const Live& other : live)
            if (overlaps(added, other)) std::abort();
        live.push_back(added);
    }
    return 0;
}
