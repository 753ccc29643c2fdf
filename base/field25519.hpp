// Arithmetic modulo p = 2^255 - 19 in five 51-bit limbs, shared by X25519 and
// Ed25519. Nothing branches on or indexes by limb values, so secret operands
// are safe. Internal to the base library's crypto files.
#pragma once

#include "base/crypto_bits.hpp"

#include <cstdint>
#include <cstring>

namespace kw::crypto {

// Limbs are below 2^52 after a multiplication, a carry or feSub; feAdd leaves
// them below 2^53, which feMul, feSquare and feSub still accept, and feMul and
// feSquare accept limbs up to 2^54.
struct Fe {
    std::uint64_t v[5];
};

using u128 = unsigned __int128;
constexpr std::uint64_t mask51 = (std::uint64_t(1) << 51) - 1;

inline Fe feFromInt(std::uint64_t x) { return Fe{{x, 0, 0, 0, 0}}; } // x < 2^51

// Reads 32 bytes little-endian, ignoring the top bit.
inline Fe feFromBytes(const std::uint8_t* s) {
    Fe h;
    h.v[0] = load64le(s) & mask51;
    h.v[1] = (load64le(s + 6) >> 3) & mask51;
    h.v[2] = (load64le(s + 12) >> 6) & mask51;
    h.v[3] = (load64le(s + 19) >> 1) & mask51;
    h.v[4] = (load64le(s + 24) >> 12) & mask51;
    return h;
}

inline void feCarry(Fe& h) {
    std::uint64_t c;
    c = h.v[0] >> 51, h.v[0] &= mask51, h.v[1] += c;
    c = h.v[1] >> 51, h.v[1] &= mask51, h.v[2] += c;
    c = h.v[2] >> 51, h.v[2] &= mask51, h.v[3] += c;
    c = h.v[3] >> 51, h.v[3] &= mask51, h.v[4] += c;
    c = h.v[4] >> 51, h.v[4] &= mask51, h.v[0] += c * 19;
}

inline Fe feAdd(const Fe& f, const Fe& g) {
    Fe h;
    for (int i = 0; i < 5; ++i) h.v[i] = f.v[i] + g.v[i];
    return h;
}

// f + 4p - g without a carry: g's limbs must stay below 2^53, and the result
// (below 2^54 when f's are below 2^53) may only feed feMul, feSquare or feMulSmall.
inline Fe feSubLoose(const Fe& f, const Fe& g) {
    constexpr std::uint64_t fourP0 = (std::uint64_t(1) << 53) - 76;
    constexpr std::uint64_t fourP = (std::uint64_t(1) << 53) - 4;
    Fe h;
    h.v[0] = f.v[0] + fourP0 - g.v[0];
    for (int i = 1; i < 5; ++i) h.v[i] = f.v[i] + fourP - g.v[i];
    return h;
}

// f - g, carried: g's limbs must stay below 2^53.
inline Fe feSub(const Fe& f, const Fe& g) {
    Fe h = feSubLoose(f, g);
    feCarry(h);
    return h;
}

inline Fe feNeg(const Fe& f) { return feSub(Fe{{0, 0, 0, 0, 0}}, f); }

// The wide products back to limbs below 2^52, by two rounds of carries that
// each move every limb's excess up at once (rather than one chain through all
// five limbs). The sums of products must stay below 2^115, and r4's below
// 2^111 (so that 19 times its carry fits 64 bits): true for factors below 2^54.
inline Fe feReduceWide(u128 r0, u128 r1, u128 r2, u128 r3, u128 r4) {
    const std::uint64_t c0 = static_cast<std::uint64_t>(r0 >> 51);
    const std::uint64_t c1 = static_cast<std::uint64_t>(r1 >> 51);
    const std::uint64_t c2 = static_cast<std::uint64_t>(r2 >> 51);
    const std::uint64_t c3 = static_cast<std::uint64_t>(r3 >> 51);
    const std::uint64_t c4 = static_cast<std::uint64_t>(r4 >> 51);
    std::uint64_t h0 = (static_cast<std::uint64_t>(r0) & mask51) + c4 * 19;
    std::uint64_t h1 = (static_cast<std::uint64_t>(r1) & mask51) + c0;
    std::uint64_t h2 = (static_cast<std::uint64_t>(r2) & mask51) + c1;
    std::uint64_t h3 = (static_cast<std::uint64_t>(r3) & mask51) + c2;
    std::uint64_t h4 = (static_cast<std::uint64_t>(r4) & mask51) + c3;
    // each limb is now below 2^64; its carry is below 2^13
    const std::uint64_t d0 = h0 >> 51, d1 = h1 >> 51, d2 = h2 >> 51, d3 = h3 >> 51, d4 = h4 >> 51;
    return Fe{{(h0 & mask51) + d4 * 19, (h1 & mask51) + d0, (h2 & mask51) + d1, (h3 & mask51) + d2,
               (h4 & mask51) + d3}};
}

inline Fe feMul(const Fe& f, const Fe& g) {
    const std::uint64_t f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
    const std::uint64_t g0 = g.v[0], g1 = g.v[1], g2 = g.v[2], g3 = g.v[3], g4 = g.v[4];
    const std::uint64_t g1x = g1 * 19, g2x = g2 * 19, g3x = g3 * 19, g4x = g4 * 19;
    u128 r0 = u128(f0) * g0 + u128(f1) * g4x + u128(f2) * g3x + u128(f3) * g2x + u128(f4) * g1x;
    u128 r1 = u128(f0) * g1 + u128(f1) * g0 + u128(f2) * g4x + u128(f3) * g3x + u128(f4) * g2x;
    u128 r2 = u128(f0) * g2 + u128(f1) * g1 + u128(f2) * g0 + u128(f3) * g4x + u128(f4) * g3x;
    u128 r3 = u128(f0) * g3 + u128(f1) * g2 + u128(f2) * g1 + u128(f3) * g0 + u128(f4) * g4x;
    u128 r4 = u128(f0) * g4 + u128(f1) * g3 + u128(f2) * g2 + u128(f3) * g1 + u128(f4) * g0;
    return feReduceWide(r0, r1, r2, r3, r4);
}

inline Fe feSquare(const Fe& f) {
    const std::uint64_t f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
    const std::uint64_t f0d = 2 * f0, f1d = 2 * f1, f3x = 19 * f3, f4x = 19 * f4;
    u128 r0 = u128(f0) * f0 + u128(f1d) * f4x + u128(2 * f2) * f3x;
    u128 r1 = u128(f0d) * f1 + u128(f2) * (2 * f4x) + u128(f3) * f3x;
    u128 r2 = u128(f0d) * f2 + u128(f1) * f1 + u128(2 * f3) * f4x;
    u128 r3 = u128(f0d) * f3 + u128(f1d) * f2 + u128(f4) * f4x;
    u128 r4 = u128(f0d) * f4 + u128(f1d) * f3 + u128(f2) * f2;
    return feReduceWide(r0, r1, r2, r3, r4);
}

inline Fe feSquareTimes(Fe f, int n) {
    for (int i = 0; i < n; ++i) f = feSquare(f);
    return f;
}

// f times a constant below 2^20.
inline Fe feMulSmall(const Fe& f, std::uint32_t k) {
    return feReduceWide(u128(f.v[0]) * k, u128(f.v[1]) * k, u128(f.v[2]) * k, u128(f.v[3]) * k,
                        u128(f.v[4]) * k);
}

// Swaps f and g when bit is 1, with masks only.
inline void feSwap(Fe& f, Fe& g, std::uint64_t bit) {
    const std::uint64_t mask = 0 - bit;
    for (int i = 0; i < 5; ++i) {
        std::uint64_t x = (f.v[i] ^ g.v[i]) & mask;
        f.v[i] ^= x;
        g.v[i] ^= x;
    }
}

// f^(2^250 - 1), the common head of inversion and the square-root power.
inline Fe fePow2to250minus1(const Fe& f, Fe* f11) {
    Fe t0 = feSquare(f);                    // 2
    Fe t1 = feMul(f, feSquareTimes(t0, 2)); // 9
    t0 = feMul(t0, t1);                     // 11
    *f11 = t0;
    t0 = feMul(t1, feSquare(t0));             // 2^5 - 1
    t1 = feMul(feSquareTimes(t0, 5), t0);     // 2^10 - 1
    Fe t2 = feMul(feSquareTimes(t1, 10), t1); // 2^20 - 1
    t2 = feMul(feSquareTimes(t2, 20), t2);    // 2^40 - 1
    t1 = feMul(feSquareTimes(t2, 10), t1);    // 2^50 - 1
    t2 = feMul(feSquareTimes(t1, 50), t1);    // 2^100 - 1
    t2 = feMul(feSquareTimes(t2, 100), t2);   // 2^200 - 1
    return feMul(feSquareTimes(t2, 50), t1);  // 2^250 - 1
}

// f^(p - 2) = 1 / f (0 for 0).
inline Fe feInvert(const Fe& f) {
    Fe f11;
    Fe t = fePow2to250minus1(f, &f11);
    return feMul(feSquareTimes(t, 5), f11); // 2^255 - 21
}

// f^((p - 5) / 8) = f^(2^252 - 3), for square roots.
inline Fe fePow22523(const Fe& f) {
    Fe f11;
    Fe t = fePow2to250minus1(f, &f11);
    return feMul(feSquareTimes(t, 2), f);
}

// The canonical 32-byte encoding (fully reduced below p).
inline void feToBytes(std::uint8_t* s, Fe h) {
    feCarry(h);
    feCarry(h); // limbs now below 2^51, value below 2p
    // q = 1 when h >= p: adding 19 then carries out of bit 255
    std::uint64_t q = (h.v[0] + 19) >> 51;
    q = (h.v[1] + q) >> 51;
    q = (h.v[2] + q) >> 51;
    q = (h.v[3] + q) >> 51;
    q = (h.v[4] + q) >> 51;
    h.v[0] += 19 * q;
    std::uint64_t c;
    c = h.v[0] >> 51, h.v[0] &= mask51, h.v[1] += c;
    c = h.v[1] >> 51, h.v[1] &= mask51, h.v[2] += c;
    c = h.v[2] >> 51, h.v[2] &= mask51, h.v[3] += c;
    c = h.v[3] >> 51, h.v[3] &= mask51, h.v[4] += c;
    h.v[4] &= mask51;
    store64le(s, h.v[0] | (h.v[1] << 51));
    store64le(s + 8, (h.v[1] >> 13) | (h.v[2] << 38));
    store64le(s + 16, (h.v[2] >> 26) | (h.v[3] << 25));
    store64le(s + 24, (h.v[3] >> 39) | (h.v[4] << 12));
}

inline bool feIsZero(const Fe& f) {
    std::uint8_t s[32];
    feToBytes(s, f);
    std::uint8_t acc = 0;
    for (std::uint8_t b : s) acc |= b;
    return acc == 0;
}

inline bool feEqual(const Fe& f, const Fe& g) { return feIsZero(feSub(f, g)); }

inline std::uint8_t feLowBit(const Fe& f) {
    std::uint8_t s[32];
    feToBytes(s, f);
    return s[0] & 1;
}

} // namespace kw::crypto
