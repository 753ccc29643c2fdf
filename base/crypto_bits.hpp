// Word loads and stores, rotations and memory wiping shared by the hash,
// signature and sealing code. Internal to the base library's crypto files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kw::crypto {

inline std::uint32_t load32le(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // little-endian hosts only (x86-64, AArch64); checked below
}
inline std::uint64_t load64le(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store32le(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void store64le(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }
inline std::uint64_t load64be(const std::uint8_t* p) { return __builtin_bswap64(load64le(p)); }
inline void store64be(std::uint8_t* p, std::uint64_t v) { store64le(p, __builtin_bswap64(v)); }

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the crypto code assumes a little-endian host");

inline std::uint64_t rotr64(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }
inline std::uint32_t rotl32(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Zeroes memory in a way the optimiser may not drop as a dead store.
inline void wipe(void* p, std::size_t n) {
    if (n == 0) return; // an empty buffer's pointer may be null, which memset may not take
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

} // namespace kw::crypto
