// Small values every caller of the render device handles: colours, texture
// handles, the vertex of the quad batches and the dress palette.
#pragma once

#include <cstdint>

namespace kr::render {

// Red in the lowest byte, alpha in the highest; a byte becomes byte / 255 in
// the programs.
using Color = std::uint32_t;

// Id 0 is none; 1 and up name own textures; (place index + 1) | 0x80000000
// names a place in the shared picture array.
struct Texture {
    std::int32_t id = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

constexpr std::uint32_t kSharedBit = 0x80000000u;

inline bool isShared(const Texture& t) {
    return (static_cast<std::uint32_t>(t.id) & kSharedBit) != 0;
}

// One vertex of a queued quad, 40 bytes. `source` picks the texel: 0 and up a
// sprite page layer, -1 the batch texture, -2 - layer the shared array.
// `mode` is the mask mode: 0 and up a dress mask page, -1 none, -2 silhouette,
// -3 rim, -4 glass. `parts` holds the dress places or the glass box.
struct Vertex {
    float x, y;
    float u, v, source;
    Color color;
    float maskU, maskV, mode;
    std::uint32_t parts;
};
static_assert(sizeof(Vertex) == 40);

// The 133 dress colours (7 rows of 19: a grey column, then 18 hues); places
// above 132 are opaque white.
constexpr int kDressColors = 133;
Color dressColor(int place);

} // namespace kr::render
