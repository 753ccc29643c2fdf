// Which sprite an object type shows: the pattern cell of a stack count, a
// hook or a fluid kind, and the animation frame of a time and a step.
#include "assets/object_table.hpp"

#include <algorithm>
#include <cmath>

namespace kr::assets {

namespace {

// Fluid kind of a count, 0 to 20; any other count shows kind 0.
constexpr std::uint8_t kFluidCell[21] = {0, 1, 7, 3, 3, 2, 4, 3, 5,  6, 7,
                                         2, 5, 3, 5, 6, 3, 3, 8, 10, 9};

std::uint32_t stackStep(std::uint32_t count) {
    if (count <= 1) return 0;
    if (count <= 4) return count - 1;
    if (count <= 9) return 4;
    if (count <= 24) return 5;
    if (count <= 49) return 6;
    return 7;
}

// Seconds to whole units of `per` a second; 0 for negative, NaN or huge
// times, so that no cast sees a value it cannot hold.
std::uint64_t ticks(double t, double per) {
    const double v = t * per;
    return v >= 0 && v < 1.8e19 ? static_cast<std::uint64_t>(v) : 0;
}

} // namespace

std::uint32_t ObjectInfo::spriteIndex(std::uint32_t count, std::uint32_t x, std::uint32_t y,
                                      std::uint32_t z, std::uint32_t phase,
                                      std::uint32_t hookBits) const {
    const std::uint64_t F = firstSprite, L = layers, X = patternX, Y = patternY, Z = patternZ;
    const std::uint64_t q = phase % phases;
    if (has(ObjectFlag::Stacked)) {
        if (X * Y < 2) return static_cast<std::uint32_t>(F + q * Z * L * Y * X);
        const std::uint64_t c = std::min<std::uint64_t>(stackStep(count), X * Y - 1);
        return static_cast<std::uint32_t>(F + L * ((q * Z * Y + (c / X) % Y) * X + c % X));
    }
    if (has(ObjectFlag::Hanging)) {
        std::uint64_t h = 0;
        if ((hookBits & 1) && X >= 2)
            h = 1;
        else if ((hookBits & 2) && X >= 3)
            h = 2;
        return static_cast<std::uint32_t>(F + L * (q * Z * Y * X + h % X));
    }
    if (has(ObjectFlag::Fluid)) {
        const std::uint64_t f = count <= 20 ? kFluidCell[count] : 0;
        return static_cast<std::uint32_t>(F + L * ((q * Z * Y + (f / 4) % Y) * X + (f % 4) % X));
    }
    return static_cast<std::uint32_t>(F + L * (((q * Z + z % Z) * Y + y % Y) * X + x % X));
}

std::uint32_t ObjectInfo::phaseAt(double t, double p) const {
    const std::uint32_t N = phases ? phases : 1;
    if (has(ObjectFlag::AlwaysAnimated)) {
        if (N <= 1 || !(t >= 0)) return 0;
        const std::uint64_t d = std::max<long>(std::lround(1000.0 / N), 1);
        return static_cast<std::uint32_t>((ticks(t, 1000) % (d * N)) / d);
    }
    if (p < 1) { // walking; a progress below 0 counts as the step's start
        const double step = p > 0 ? p : 0;
        const std::uint32_t I = std::max<std::uint32_t>(idlePhases, 1);
        if (I < N) return I + static_cast<std::uint32_t>(ticks(step, N - I) % (N - I));
        if (N > 1) return 1 + static_cast<std::uint32_t>(ticks(step, N - 1) % (N - 1));
        return 0;
    }
    const std::uint32_t M = std::min<std::uint32_t>(N, idlePhases);
    if (M > 1 && t >= 0) return static_cast<std::uint32_t>(ticks(t, 2) % M);
    return 0;
}

} // namespace kr::assets
