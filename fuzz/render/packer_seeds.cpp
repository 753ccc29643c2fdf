// Sequences of the sprite pages' packing, in the target's three-byte steps:
// a page filled with cells of one size, a mix of picture sizes with large
// ones and more layers, and packs among releases.
#include "fuzz/seeds/seeds.hpp"

namespace {

struct Steps {
    kw::Bytes bytes;
    // A picture of (w, h), in steps of 8 when large.
    void pack(int w, int h, bool large = false) {
        const int step = large ? 8 : 1;
        bytes.push_back(large ? 0xA1 : 0x21);
        bytes.push_back(static_cast<std::uint8_t>(w / step - 1));
        bytes.push_back(static_cast<std::uint8_t>(h / step - 1));
    }
    void release(unsigned which) {
        bytes.push_back(0x00);
        bytes.push_back(static_cast<std::uint8_t>(which));
        bytes.push_back(static_cast<std::uint8_t>(which >> 8));
    }
    void addLayer() { bytes.insert(bytes.end(), {0x20, 0, 0}); }
};

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    Steps cells;
    for (int i = 0; i < 300; ++i) cells.pack(32, 32);
    seeds.put("cells", cells.bytes);

    Steps mixed;
    const int sides[] = {32, 64, 16, 96, 48, 128};
    for (int i = 0; i < 60; ++i) mixed.pack(sides[i % 6], sides[(i + 2) % 6]);
    mixed.addLayer();
    mixed.pack(512, 256, true);
    mixed.pack(1024, 64, true);
    mixed.addLayer();
    mixed.pack(2040, 2040, true);
    seeds.put("mixed", mixed.bytes);

    Steps churn;
    for (unsigned i = 0; i < 80; ++i) {
        churn.pack(24 + static_cast<int>(i % 5) * 8, 32);
        if (i % 3 == 2) churn.release(i * 7);
    }
    seeds.put("churn", churn.bytes);
}
