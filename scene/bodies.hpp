// Covered bodies: a creature that a cover has reached is drawn again above
// a wavy waterline, over the cover's own effect sprite, with the two edge
// lines, a ring of picture pieces around it (back half behind, front half
// over), a splash as the cover arrives, and a wet look or a cap of snow
// once the cover has passed.
#pragma once

#include "assets/sprites.hpp"
#include "assets/ui_images.hpp"
#include "render/device.hpp"
#include "scene/covers.hpp"

#include <cstdint>

namespace kr {

// The creature of a covered body: its type, facing, phase and outfit, the
// bottom-right corner of its box after the answer's offset, the zoom and
// the seed (its id) of its waterline, caps and drops.
struct CoveredBody {
    const assets::ObjectInfo* type = nullptr;
    std::uint32_t facing = 0, phase = 0;
    assets::Outfit outfit;
    float x = 0, y = 0;
    float zoom = 1;
    std::uint32_t seed = 0;
};

// Draws the body; answers the pieces and bodies drawn. `pieces` is the
// cover's pieces set (null when it has none) and `picture` its picture
// (null when missing).
int drawCoveredBody(render::Device& device, assets::Sprites& sprites, const CoverAnswer& answer,
                    const CoveredBody& body, const CoverPieces* pieces,
                    const assets::UiImage* picture);

// The noise of the waterline's drops and caps.
std::uint32_t coverMix(std::uint32_t x);

} // namespace kr
