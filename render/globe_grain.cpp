// The grain volume of the globe: octave k has a lattice of 16 x 2^k points
// a side, wrapping, amplitude 4/7 halved each octave; values between lattice
// points follow the quintic fade, interpolated along y, then z, then x.
#include "render/globe_grain.hpp"

#include <algorithm>
#include <cmath>

namespace kr::render {

// Unsigned arithmetic wraps modulo 2^32, so the subtraction may pass below zero. Octave 0 gets the
// first constant itself, octave 1 gets 0x1FE68F02.
std::uint32_t grainSeed(int k) { return 0x81AF1549u - static_cast<std::uint32_t>(k) * 0x61C88647u; }

float grainLattice(std::uint32_t seed, std::uint32_t i, std::uint32_t j, std::uint32_t l) {
    // The products are formed before the XORs, and each 0u - c is a wrapped negation. Point (0, 0,
    // 0) starts from the bare seed.
    std::uint32_t h =
        seed ^ i * (0u - 0x34E54CE1u) ^ j * (0u - 0x27E9C7BFu) ^ l * (0u - 0x72594CBDu);
    // Multiplying carries bits only upwards, so the shifts bring the high bits back down between
    // the products.
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // The top 24 bits fit a float exactly, so the largest, 16777215, gives exactly 1.
    return static_cast<float>(h >> 8) / 16777215.0f;
}

namespace {

// Runs from 0 at s = 0 through 0.5 at 0.5 to 1 at 1, with zero slope at both ends, so neighbouring
// cells join without a crease.
float fade(float s) { return s * s * s * (10.0f - 15.0f * s + 6.0f * s * s); }

float lerp(float a, float b, float f) { return a + (b - a) * f; }

// Adds one octave of lattice size L (cell = n / L texels) to `sum`.
void addOctave(std::vector<float>& sum, int n, int lattice, float amplitude, std::uint32_t seed) {
    // Needs n to be a multiple of lattice, which makeGrain ensures: a side of 128 gives cells of
    // 8, 4 and 2 texels.
    const int cell = n / lattice;
    std::vector<float> fades(static_cast<std::size_t>(cell));
    for (int i = 0; i < cell; ++i) fades[static_cast<std::size_t>(i)] = fade(float(i) / cell);
    std::vector<float> values(static_cast<std::size_t>(lattice) * lattice * lattice);
    const auto L = static_cast<std::uint32_t>(lattice);
    for (std::uint32_t i = 0; i < L; ++i)
        for (std::uint32_t j = 0; j < L; ++j)
            for (std::uint32_t l = 0; l < L; ++l)
                values[(i * L + j) * L + l] = grainLattice(seed, i, j, l);
    auto at = [&](int i, int j, int l) {
        // The far corner of the last cell has index lattice, which the remainder turns into 0;
        // this makes opposite faces of the cube meet.
        return values[(static_cast<std::size_t>(i % lattice) * lattice + j % lattice) * lattice +
                      l % lattice];
    };
    std::size_t out = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // With cells of 8 texels, x = 13 lies in cell 1 at offset 5 and uses fade(5/8).
                const int i = z / cell, j = y / cell, l = x / cell;
                const float fz = fades[static_cast<std::size_t>(z % cell)];
                const float fy = fades[static_cast<std::size_t>(y % cell)];
                const float fx = fades[static_cast<std::size_t>(x % cell)];
                float corners[2][2]; // [along z][along x], after y
                for (int dz = 0; dz < 2; ++dz)
                    for (int dx = 0; dx < 2; ++dx)
                        corners[dz][dx] =
                            lerp(at(i + dz, j, l + dx), at(i + dz, j + 1, l + dx), fy);
                const float x0 = lerp(corners[0][0], corners[1][0], fz);
                const float x1 = lerp(corners[0][1], corners[1][1], fz);
                sum[out++] += amplitude * lerp(x0, x1, fx);
            }
}

} // namespace

std::vector<std::uint16_t> makeGrain(int n) {
    if (n < 64 || n % 64 != 0) return {};
    const std::size_t count = static_cast<std::size_t>(n) * n * n;
    std::vector<float> sum(count, 0.0f);
    // The three amplitudes 4/7, 2/7 and 1/7 add up to 1, so the sum needs no rescaling.
    float amplitude = 4.0f / 7.0f;
    for (int k = 0; k < 3; ++k, amplitude *= 0.5f)
        addOctave(sum, n, 16 << k, amplitude, grainSeed(k));
    std::vector<std::uint16_t> grain(count);
    // The clamp catches rounding just past 1, which would overflow 16 bits; the cast truncates, so
    // 0.5 becomes 32767.
    for (std::size_t i = 0; i < count; ++i)
        grain[i] = static_cast<std::uint16_t>(std::clamp(sum[i], 0.0f, 1.0f) * 65535.0f);
    return grain;
}

} // namespace kr::render
