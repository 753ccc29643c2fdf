// The vertex codes of the quad batches as C++ constants, from the one
// definition pixelMain also reads (render/shaders/vertex_kinds.h).
#pragma once

#include "render/shaders/vertex_kinds.h"

namespace kr::render::kinds {

constexpr float ownImage = float(KIND_OWN_IMAGE);
// The source of layer `layer` of the shared picture array.
constexpr float shared(float layer) { return float(KIND_SHARED_BASE) - layer; }
constexpr float sharedAtMost = float(KIND_SHARED_AT_MOST);
constexpr float plain = float(KIND_PLAIN), shape = float(KIND_SHAPE), rim = float(KIND_RIM),
                glass = float(KIND_GLASS);
constexpr float shapeAtMost = float(KIND_SHAPE_AT_MOST), rimAtMost = float(KIND_RIM_AT_MOST),
                glassAtMost = float(KIND_GLASS_AT_MOST);

static_assert(shared(0) < sharedAtMost && sharedAtMost < ownImage);
static_assert(glass < glassAtMost && glassAtMost < rim && rim < rimAtMost && rimAtMost < shape &&
              shape < shapeAtMost && shapeAtMost < plain);

} // namespace kr::render::kinds
