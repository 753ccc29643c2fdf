// The globe's grain volume: three octaves of value noise that wrap around a
// cube, made on the processor once, the same on every run.
#pragma once

#include <cstdint>
#include <vector>

namespace kr::render {

constexpr int kGrainSide = 128;

// n x n x n values (x fastest, then y, then z) of 0 to 65535.
std::vector<std::uint16_t> makeGrain(int n);

// The lattice value of point (i, j, l) (i along z, l along x) of an octave
// with the given seed: 0 to 1.
float grainLattice(std::uint32_t seed, std::uint32_t i, std::uint32_t j, std::uint32_t l);

// The seed of octave k.
std::uint32_t grainSeed(int k);

} // namespace kr::render
