// The one checked conversion from script numbers to integers that every
// native function goes through: NaN never reaches a cast (it is "not a
// number" and gives the caller's fallback), infinities and values beyond the
// target range are clamped first, and whatever is left is truncated toward zero.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kw::script {

// `n` truncated toward zero and held in lo..hi; NaN gives `fallback`.
constexpr std::int64_t toInteger(double n, std::int64_t lo, std::int64_t hi,
                                 std::int64_t fallback) {
    if (n != n) return fallback;
    // Both bounds are compared as doubles; a bound that rounds up (2^63 - 1
    // becomes 2^63) still stops every value whose cast would overflow.
    if (n <= double(lo)) return lo;
    if (n >= double(hi)) return hi;
    return static_cast<std::int64_t>(n);
}

inline constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();

// The common case: a 32-bit signed integer.
constexpr std::int32_t toInt32(double n, std::int32_t fallback) {
    return static_cast<std::int32_t>(toInteger(n, kInt32Min, kInt32Max, fallback));
}

// Integral and of a magnitude below `bound` (at most 2^63), so the cast is
// exact: how plain numbers and values decide to travel as integers.
inline bool integralBelow(double n, double bound, long long& out) {
    if (!(std::fabs(n) < bound) || n != std::trunc(n)) return false;
    out = static_cast<long long>(n);
    return true;
}

} // namespace kw::script
