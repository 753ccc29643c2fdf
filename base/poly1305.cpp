// Poly1305 (RFC 8439) in two 64-bit limbs and a small top limb: r's clamping
// clears the low two bits of its upper word, so 2^130 = 5 folds into the
// product as r1 + r1 / 4 and a block costs four 64x64->128 products. Four
// blocks go through each loop turn so that their loads and carries overlap.
#include "base/crypto_bits.hpp"
#include "base/seal.hpp"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kw {
namespace {

using crypto::load64le;
using crypto::store64le;
using u128 = unsigned __int128;

struct Accumulator {
    std::uint64_t h0, h1, h2;
};

// h = (h + block + hibit * 2^128) * r, partly reduced: h2 stays below 8.
inline void absorb(Accumulator& a, const std::uint8_t* block, std::uint64_t hibit, std::uint64_t r0,
                   std::uint64_t r1, std::uint64_t s1) {
    u128 t = u128(a.h0) + load64le(block);
    std::uint64_t h0 = static_cast<std::uint64_t>(t);
    t = u128(a.h1) + load64le(block + 8) + static_cast<std::uint64_t>(t >> 64);
    std::uint64_t h1 = static_cast<std::uint64_t>(t);
    std::uint64_t h2 = a.h2 + static_cast<std::uint64_t>(t >> 64) + hibit;

    u128 d0 = u128(h0) * r0 + u128(h1) * s1;
    u128 d1 = u128(h0) * r1 + u128(h1) * r0 + h2 * s1;
    std::uint64_t d2 = h2 * r0;
    d1 += static_cast<std::uint64_t>(d0 >> 64);
    d2 += static_cast<std::uint64_t>(d1 >> 64);
    // d2 holds bits 128 and up: fold all above bit 130 back in times 5
    std::uint64_t c = (d2 >> 2) + (d2 & ~std::uint64_t(3));
    t = u128(static_cast<std::uint64_t>(d0)) + c;
    a.h0 = static_cast<std::uint64_t>(t);
    t = u128(static_cast<std::uint64_t>(d1)) + static_cast<std::uint64_t>(t >> 64);
    a.h1 = static_cast<std::uint64_t>(t);
    a.h2 = (d2 & 3) + static_cast<std::uint64_t>(t >> 64);
}

#if defined(__x86_64__)
#define KW_AVX2 __attribute__((target("avx2")))
#define KW_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The AVX2 form: four accumulators in 26-bit limbs, one 64-bit lane each,
// take every fourth block and are multiplied by r^4; the last four blocks
// are multiplied by r^4, r^3, r^2 and r, and the lanes summed.
constexpr std::uint64_t mask26 = (1u << 26) - 1;

struct Limbs26 {
    std::uint64_t v[5];
};

inline Limbs26 toLimbs26(const Accumulator& a) {
    return {{a.h0 & mask26, (a.h0 >> 26) & mask26, ((a.h0 >> 52) | (a.h1 << 12)) & mask26,
             (a.h1 >> 14) & mask26, (a.h1 >> 40) | (a.h2 << 24)}};
}

// a * r, partly reduced (by absorbing a zero block).
inline Accumulator timesR(Accumulator a, std::uint64_t r0, std::uint64_t r1, std::uint64_t s1) {
    static constexpr std::uint8_t zero[16] = {};
    absorb(a, zero, 0, r0, r1, s1);
    return a;
}

struct Vec5 {
    __m256i v[5];
};

KW_AVX2_INLINE __m256i mul(__m256i a, __m256i b) { return _mm256_mul_epu32(a, b); }
KW_AVX2_INLINE __m256i add(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }

// Moves limb `from`'s bits above 26 into limb `to` (times 5 into limb 0).
KW_AVX2_INLINE void carry(__m256i* d, int from, int to, __m256i m) {
    __m256i c = _mm256_srli_epi64(d[from], 26);
    d[from] = _mm256_and_si256(d[from], m);
    d[to] = add(d[to], to == 0 ? add(c, _mm256_slli_epi64(c, 2)) : c);
}

// Lanes times the factors (each below 2^27, with fives the factors times 5),
// carried so that every limb is below 2^27 again.
KW_AVX2_INLINE Vec5 multiply(const Vec5& h, const Vec5& r, const Vec5& five) {
    const __m256i* x = h.v;
    const __m256i* y = r.v;
    const __m256i* z = five.v;
    __m256i d[5];
    d[0] = add(add(add(add(mul(x[0], y[0]), mul(x[1], z[4])), mul(x[2], z[3])), mul(x[3], z[2])),
               mul(x[4], z[1]));
    d[1] = add(add(add(add(mul(x[0], y[1]), mul(x[1], y[0])), mul(x[2], z[4])), mul(x[3], z[3])),
               mul(x[4], z[2]));
    d[2] = add(add(add(add(mul(x[0], y[2]), mul(x[1], y[1])), mul(x[2], y[0])), mul(x[3], z[4])),
               mul(x[4], z[3]));
    d[3] = add(add(add(add(mul(x[0], y[3]), mul(x[1], y[2])), mul(x[2], y[1])), mul(x[3], y[0])),
               mul(x[4], z[4]));
    d[4] = add(add(add(add(mul(x[0], y[4]), mul(x[1], y[3])), mul(x[2], y[2])), mul(x[3], y[1])),
               mul(x[4], y[0]));
    // two carry chains side by side: 0 -> 1 -> 2 -> 3 and 3 -> 4 -> 0 -> 1
    const __m256i m = _mm256_set1_epi64x(mask26);
    carry(d, 0, 1, m), carry(d, 3, 4, m);
    carry(d, 1, 2, m), carry(d, 4, 0, m);
    carry(d, 2, 3, m), carry(d, 0, 1, m);
    carry(d, 3, 4, m);
    return {{d[0], d[1], d[2], d[3], d[4]}};
}

// Four blocks as limbs, block k in lane k, added to h.
KW_AVX2_INLINE void addBlocks(Vec5& h, const std::uint8_t* data, __m256i hibit) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
    const __m256i lo = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
    const __m256i hi = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8);
    const __m256i m = _mm256_set1_epi64x(mask26);
    h.v[0] = _mm256_add_epi64(h.v[0], _mm256_and_si256(lo, m));
    h.v[1] = _mm256_add_epi64(h.v[1], _mm256_and_si256(_mm256_srli_epi64(lo, 26), m));
    h.v[2] = _mm256_add_epi64(
        h.v[2],
        _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), m));
    h.v[3] = _mm256_add_epi64(h.v[3], _mm256_and_si256(_mm256_srli_epi64(hi, 14), m));
    h.v[4] = _mm256_add_epi64(h.v[4], _mm256_or_si256(_mm256_srli_epi64(hi, 40), hibit));
}

// Limb i of each lane's factor from the scalars, and the same times 5.
KW_AVX2_INLINE void spread(const Limbs26 (&lanes)[4], Vec5& r, Vec5& five) {
    for (int i = 0; i < 5; ++i) {
        r.v[i] = _mm256_setr_epi64x(
            static_cast<long long>(lanes[0].v[i]), static_cast<long long>(lanes[1].v[i]),
            static_cast<long long>(lanes[2].v[i]), static_cast<long long>(lanes[3].v[i]));
        five.v[i] = _mm256_add_epi64(r.v[i], _mm256_slli_epi64(r.v[i], 2));
    }
}

// Absorbs groups * 4 blocks (groups >= 1) into a.
KW_AVX2 void absorbGroups(Accumulator& a, const std::uint8_t* data, std::size_t groups,
                          std::uint64_t finalBit, std::uint64_t r0, std::uint64_t r1,
                          std::uint64_t s1) {
    const Accumulator r{r0, r1, 0};
    const Accumulator r2 = timesR(r, r0, r1, s1), r3 = timesR(r2, r0, r1, s1),
                      r4 = timesR(r3, r0, r1, s1);
    const Limbs26 p1 = toLimbs26(r), p2 = toLimbs26(r2), p3 = toLimbs26(r3), p4 = toLimbs26(r4);
    Vec5 rr, rr5, last, last5;
    spread({p4, p4, p4, p4}, rr, rr5);
    spread({p4, p3, p2, p1}, last, last5);
    const Limbs26 start = toLimbs26(a);
    Vec5 h;
    for (int i = 0; i < 5; ++i)
        h.v[i] = _mm256_setr_epi64x(static_cast<long long>(start.v[i]), 0, 0, 0);
    const __m256i hibit = _mm256_set1_epi64x(static_cast<long long>(finalBit << 24));
    for (; groups > 1; --groups, data += 64) {
        addBlocks(h, data, hibit);
        h = multiply(h, rr, rr5);
    }
    addBlocks(h, data, hibit);
    h = multiply(h, last, last5);
    std::uint64_t l[5];
    for (int i = 0; i < 5; ++i) {
        alignas(32) std::uint64_t lane[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lane), h.v[i]);
        l[i] = lane[0] + lane[1] + lane[2] + lane[3];
    }
    std::uint64_t c;
    for (int i = 0; i < 4; ++i) c = l[i] >> 26, l[i] &= mask26, l[i + 1] += c;
    c = l[4] >> 26, l[4] &= mask26, l[0] += c * 5;
    for (int i = 0; i < 4; ++i) c = l[i] >> 26, l[i] &= mask26, l[i + 1] += c;
    a.h0 = l[0] | (l[1] << 26) | (l[2] << 52);
    a.h1 = (l[2] >> 12) | (l[3] << 14) | (l[4] << 40);
    a.h2 = l[4] >> 24;
}

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// Below this many blocks the powers of r cost more than the lanes save.
constexpr std::size_t vectorFrom = 16;
#endif

} // namespace

void poly1305Setup(Poly1305State& state, KeyView key) {
    state.r[0] = load64le(key.data()) & 0x0ffffffc0fffffff;
    state.r[1] = load64le(key.data() + 8) & 0x0ffffffc0ffffffc;
    state.h[0] = state.h[1] = state.h[2] = 0;
    state.pad[0] = load64le(key.data() + 16);
    state.pad[1] = load64le(key.data() + 24);
    state.fill = 0;
}

void poly1305Blocks(Poly1305State& state, const std::uint8_t* data, std::size_t blocks,
                    std::uint64_t finalBit) {
    const std::uint64_t r0 = state.r[0], r1 = state.r[1], s1 = r1 + (r1 >> 2);
    Accumulator a{state.h[0], state.h[1], state.h[2]};
#if defined(__x86_64__)
    if (blocks >= vectorFrom && hasAvx2()) {
        absorbGroups(a, data, blocks / 4, finalBit, r0, r1, s1);
        data += blocks / 4 * 64, blocks %= 4;
    }
#endif
    for (; blocks >= 4; blocks -= 4, data += 64) {
        absorb(a, data, finalBit, r0, r1, s1);
        absorb(a, data + 16, finalBit, r0, r1, s1);
        absorb(a, data + 32, finalBit, r0, r1, s1);
        absorb(a, data + 48, finalBit, r0, r1, s1);
    }
    for (; blocks > 0; --blocks, data += 16) absorb(a, data, finalBit, r0, r1, s1);
    state.h[0] = a.h0, state.h[1] = a.h1, state.h[2] = a.h2;
}

void poly1305Update(Poly1305State& state, ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    if (left == 0) return; // an empty view may carry a null pointer
    if (state.fill > 0) {
        std::size_t take = std::min(left, 16 - state.fill);
        std::memcpy(state.buffer + state.fill, p, take);
        state.fill += take, p += take, left -= take;
        if (state.fill < 16) return;
        poly1305Blocks(state, state.buffer, 1, 1);
        state.fill = 0;
    }
    poly1305Blocks(state, p, left / 16, 1);
    p += left / 16 * 16, left %= 16;
    if (left > 0) std::memcpy(state.buffer, p, left);
    state.fill = left;
}

Tag poly1305Finish(Poly1305State& state) {
    if (state.fill > 0) {
        state.buffer[state.fill] = 1;
        std::memset(state.buffer + state.fill + 1, 0, 15 - state.fill);
        poly1305Blocks(state, state.buffer, 1, 0);
    }
    // h < 2^131 here; fold the bits above 130 once more, then h - p is chosen
    // in constant time when h >= p
    std::uint64_t h0 = state.h[0], h1 = state.h[1], h2 = state.h[2];
    std::uint64_t c = (h2 >> 2) * 5;
    h2 &= 3;
    u128 t = u128(h0) + c;
    h0 = static_cast<std::uint64_t>(t);
    t = u128(h1) + static_cast<std::uint64_t>(t >> 64);
    h1 = static_cast<std::uint64_t>(t);
    h2 += static_cast<std::uint64_t>(t >> 64);
    t = u128(h0) + 5;
    std::uint64_t g0 = static_cast<std::uint64_t>(t);
    t = u128(h1) + static_cast<std::uint64_t>(t >> 64);
    std::uint64_t g1 = static_cast<std::uint64_t>(t);
    std::uint64_t g2 = h2 + static_cast<std::uint64_t>(t >> 64);
    std::uint64_t keep = 0 - (g2 >> 2); // all ones when h + 5 reaches 2^130
    h0 = (h0 & ~keep) | (g0 & keep);
    h1 = (h1 & ~keep) | (g1 & keep);
    // + s mod 2^128
    t = u128(h0) + state.pad[0];
    h0 = static_cast<std::uint64_t>(t);
    h1 += state.pad[1] + static_cast<std::uint64_t>(t >> 64);
    Tag tag;
    store64le(tag.data(), h0);
    store64le(tag.data() + 8, h1);
    crypto::wipe(&state, sizeof state);
    return tag;
}

Tag poly1305(KeyView key, ByteView bytes) {
    Poly1305State state;
    poly1305Setup(state, key);
    poly1305Update(state, bytes);
    return poly1305Finish(state);
}

} // namespace kw
