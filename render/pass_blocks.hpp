// The constant blocks of the heat, grade, weather and globe passes, packed
// from their records as the programs read them: std140 blocks of whole
// vec4s, so each block is a plain run of floats.
#pragma once

#include "render/device.hpp"

#include <array>

namespace kr::render {

// x modulo period, floored: the result lies in [0, period).
float wrapped(float x, float period);

// where, taken (filled by the pass), waves[4].
std::array<float, 24> heatBlock(const Device::Heat& heat);
// taken (filled by the pass), row0, row1, row2, vivid, tone, mist, shade.
std::array<float, 32> gradeBlock(const Device::Grade& grade);
// where, falls, air, place, middle, wet, marks[4]: the whole 160 bytes.
std::array<float, 40> weatherBlock(const Device::Weather& weather);
// box, turn0, turn1, turn2, land, middle, look, sun, amounts, sea, centre,
// storms[8]: 304 bytes.
std::array<float, 76> globeBlock(const Device::Globe& globe, bool veilUsed);

// The pass has something to draw (its amounts are not all negligible).
bool weatherHasWork(const Device::Weather& weather);
bool gradeHasWork(const Device::Grade& grade);
bool heatHasWork(const Device::Heat& heat);

} // namespace kr::render
