// FNV-1a 64: the hash that finds names and positions in the system's maps.
#pragma once

#include <cstdint>
#include <string_view>

namespace kw {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Over a byte string; `seed` folds something else in first (the offset basis by default).
constexpr std::uint64_t fnv1a(std::string_view bytes, std::uint64_t seed = kFnvOffset) {
    std::uint64_t h = seed;
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
    return h;
}

// Over the low `width` bytes of an integer key, low byte first.
constexpr std::uint64_t fnv1aKey(std::uint64_t key, unsigned width = 8) {
    std::uint64_t h = kFnvOffset;
    for (unsigned i = 0; i < width && i < 8; ++i) h = (h ^ ((key >> (8 * i)) & 0xFF)) * kFnvPrime;
    return h;
}

} // namespace kw
