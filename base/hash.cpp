// BLAKE2b (RFC 7693), the content hash and SHA-512 (FIPS 180-4). Both hashes
// read whole blocks straight from the caller's bytes and copy only a final
// partial block; BLAKE2b's long inputs go through an AVX2 form chosen at run
// time. Ed25519 verification is in ed25519.cpp.
#include "base/hash.hpp"

#include "base/crypto_bits.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kw {
namespace {

using crypto::load64be;
using crypto::load64le;
using crypto::rotr64;
using crypto::store64be;
using crypto::store64le;

// Serves twice in each digest: as the starting chaining words, and as the lower half of the
// working state of each compression.
constexpr std::uint64_t blake2bIv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                        0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                        0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// Row R gives the order in which round R takes the sixteen message words. Rows 10 and 11 repeat
// rows 0 and 1, so all twelve rounds can index the table directly, without a modulo.
constexpr std::uint8_t sigma[12][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                        {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
                                        {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
                                        {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
                                        {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
                                        {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
                                        {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
                                        {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
                                        {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
                                        {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
                                        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                        {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

constexpr std::uint64_t sha512Init[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                         0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                         0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

constexpr std::uint64_t sha512K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// Additions wrap modulo 2^64, and each step uses the result of the one before, so the order is
// fixed. mix4 does the same steps on four lanes; a change to one must be made in the other, or the
// digest would depend on the processor.
__attribute__((always_inline)) inline void mix(std::uint64_t* v, int a, int b, int c, int d,
                                               std::uint64_t x, std::uint64_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = rotr64(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = rotr64(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = rotr64(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = rotr64(v[b] ^ v[c], 63);
}

// One round with its message schedule known at compile time, so that the
// word indices become constants once the rounds are unrolled.
template <int R>
__attribute__((always_inline)) inline void blake2bRound(std::uint64_t* v, const std::uint64_t* m) {
    constexpr const std::uint8_t* s = sigma[R];
    mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
    mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
    mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
    mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
    // The first four calls mix the columns of the 4x4 state, these four its diagonals. Calls
    // within a group touch disjoint words, so their order is free, but the diagonals need the
    // finished columns.
    mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
    mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
    mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
    mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
}

// The comma fold runs the rounds strictly from left to right, each on the state left by the one
// before.
template <int... R>
__attribute__((always_inline)) inline void blake2bRounds(std::uint64_t* v, const std::uint64_t* m,
                                                         std::integer_sequence<int, R...>) {
    (blake2bRound<R>(v, m), ...);
}

#if defined(__x86_64__)
// The attribute allows AVX2 instructions in these functions alone, so the rest of the file still
// runs on processors without them. Such code may only be reached after hasAvx2 has returned true.
#define KW_AVX2 __attribute__((target("avx2")))
#define KW_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The AVX2 form keeps the four rows of the working state in four registers,
// so that the four column mixes (then the four diagonal ones) run side by
// side; the diagonals are lined up by rotating rows b, c and d.
KW_AVX2_INLINE __m256i add(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }
// Swapping the 32-bit halves of each 64-bit lane is a rotation by 32.
KW_AVX2_INLINE __m256i rotr32(__m256i x) { return _mm256_shuffle_epi32(x, 0xB1); }
// 24 bits are three whole bytes, so a byte shuffle does the rotation: result byte 0 takes byte 3,
// and byte 5 wraps round to byte 0. The pattern appears twice because the shuffle works on each
// 128-bit half separately.
KW_AVX2_INLINE __m256i rotr24(__m256i x) {
    return _mm256_shuffle_epi8(x, _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9,
                                                   10, 3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15,
                                                   8, 9, 10));
}
KW_AVX2_INLINE __m256i rotr16(__m256i x) {
    return _mm256_shuffle_epi8(x, _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15,
                                                   8, 9, 2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14,
                                                   15, 8, 9));
}
// Rotating right by 63 is rotating left by 1: x + x shifts left by one bit, and the old top bit
// comes back in at the bottom.
KW_AVX2_INLINE __m256i rotr63(__m256i x) {
    return _mm256_or_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

// a + x is formed while b is still being computed, which shortens the chain.
KW_AVX2_INLINE void mix4(__m256i& a, __m256i& b, __m256i& c, __m256i& d, __m256i x, __m256i y) {
    a = add(add(a, x), b);
    d = rotr32(_mm256_xor_si256(d, a));
    c = add(c, d);
    b = rotr24(_mm256_xor_si256(b, c));
    a = add(add(a, y), b);
    d = rotr16(_mm256_xor_si256(d, a));
    c = add(c, d);
    b = rotr63(_mm256_xor_si256(b, c));
}

// Words i, j, k, l of the message, word i in the lowest lane.
KW_AVX2_INLINE __m256i words(const std::uint64_t* m, int i, int j, int k, int l) {
    return _mm256_setr_epi64x(static_cast<long long>(m[i]), static_cast<long long>(m[j]),
                              static_cast<long long>(m[k]), static_cast<long long>(m[l]));
}

template <int R>
KW_AVX2_INLINE void roundAvx2(__m256i& a, __m256i& b, __m256i& c, __m256i& d,
                              const std::uint64_t* m) {
    constexpr const std::uint8_t* s = sigma[R];
    // Lane j mixes column j, which takes schedule entries 2j and 2j + 1: the even entries form x,
    // the odd ones y.
    mix4(a, b, c, d, words(m, s[0], s[2], s[4], s[6]), words(m, s[1], s[3], s[5], s[7]));
    // Row b, computed last, stays put; a, c and d turn so that lane j holds
    // the diagonal through word 4 + j (the fourth diagonal mix comes first).
    a = _mm256_permute4x64_epi64(a, 0x93); // lanes 3 0 1 2
    c = _mm256_permute4x64_epi64(c, 0x39); // lanes 1 2 3 0
    d = _mm256_permute4x64_epi64(d, 0x4E); // lanes 2 3 0 1
    // Lane 0 now holds words 3, 4, 9 and 14, the last diagonal of blake2bRound, hence entries 14
    // and 15 come first. Lanes 1 to 3 hold the diagonals that start at words 0, 1 and 2 and take
    // entries 8 to 13.
    mix4(a, b, c, d, words(m, s[14], s[8], s[10], s[12]), words(m, s[15], s[9], s[11], s[13]));
    // Undoes the turns: 0x39 and 0x93 are inverses of each other, and 0x4E is its own. The next
    // round, and the final XOR, expect the words back in their columns.
    a = _mm256_permute4x64_epi64(a, 0x39);
    c = _mm256_permute4x64_epi64(c, 0x93);
    d = _mm256_permute4x64_epi64(d, 0x4E);
}

template <int... R>
KW_AVX2_INLINE void roundsAvx2(__m256i& a, __m256i& b, __m256i& c, __m256i& d,
                               const std::uint64_t* m, std::integer_sequence<int, R...>) {
    (roundAvx2<R>(a, b, c, d, m), ...);
}

// One block into the chaining words h0 (words 0-3) and h1 (4-7); flag is
// all ones for the last block.
KW_AVX2_INLINE void compressAvx2(__m256i& h0, __m256i& h1, const std::uint8_t* p,
                                 std::uint64_t counter, std::uint64_t flag) {
    std::uint64_t m[16];
    std::memcpy(m, p, sizeof m); // little-endian host
    __m256i a = h0, b = h1;
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blake2bIv));
    // The counter goes into word 12 and the flag into word 14. XOR with all ones inverts word 14,
    // just as the scalar form does with ~.
    __m256i d = _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blake2bIv + 4)),
        _mm256_setr_epi64x(static_cast<long long>(counter), 0, static_cast<long long>(flag), 0));
    roundsAvx2(a, b, c, d, m, std::make_integer_sequence<int, 12>{});
    // Both halves of the working state are folded into the old chaining words, which is why a and
    // b started as copies of h0 and h1.
    h0 = _mm256_xor_si256(h0, _mm256_xor_si256(a, c));
    h1 = _mm256_xor_si256(h1, _mm256_xor_si256(b, d));
}

// Blocks, each counted into the state before it is mixed; flag as above,
// for the last of them.
KW_AVX2 void compressBlocksAvx2(Blake2bState& state, const std::uint8_t* p, std::size_t blocks,
                                std::uint64_t lastFlag, std::uint64_t lastCount) {
    // The chaining words stay in registers across all the blocks and are stored once at the end;
    // only the counter is updated in the state as the loop runs.
    __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state.h));
    __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state.h + 4));
    for (; blocks > 1; --blocks, p += 128) compressAvx2(h0, h1, p, state.counter += 128, 0);
    // The last block adds lastCount rather than 128, because blake2bCompress passes 0 for a block
    // its caller has already counted.
    if (blocks == 1) compressAvx2(h0, h1, p, state.counter += lastCount, lastFlag);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state.h), h0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state.h + 4), h1);
}

// The processor is asked once, on the first call; later calls read the stored answer.
bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// Whole blocks that are not the last, counted into the state.
void compressBlocks(Blake2bState& state, const std::uint8_t* p, std::size_t blocks) {
#if defined(__x86_64__)
    // The flag is 0 even for the last block of this run, since more of the message always follows.
    if (hasAvx2()) return compressBlocksAvx2(state, p, blocks, 0, 128);
#endif
    for (; blocks > 0; --blocks, p += 128) {
        state.counter += 128;
        blake2bCompress(state, p, false);
    }
}

// Fills out (1 to 64 bytes) with the digest; lengths are checked by callers.
void blake2bInto(std::uint8_t* out, std::size_t outLength, ByteView message, ByteView key) {
    Blake2bState s;
    std::memcpy(s.h, blake2bIv, sizeof s.h);
    // The first word also takes in the parameters: digest length in the lowest byte, key length in
    // the next, then two ones. A 64-byte digest under a 32-byte key gives 0x01012040. A short
    // digest is therefore not a prefix of a longer one.
    s.h[0] ^= 0x01010000 ^ (key.size() << 8) ^ outLength;
    s.counter = 0;
    // The key, padded with zeros to a full block, is hashed ahead of the message and counts as 128
    // bytes whatever its length. With an empty message it is itself the final block.
    if (!key.empty()) {
        std::memset(s.buffer, 0, sizeof s.buffer);
        std::memcpy(s.buffer, key.data(), key.size());
        s.counter = 128;
        blake2bCompress(s, s.buffer, message.empty());
    }
    const std::uint8_t* p = message.data();
    std::size_t left = message.size();
    if (left > 128) {
        // For 256 bytes this is 255 / 128 = 1, leaving a whole block of 128 for the final call;
        // for 300 bytes it is 2, leaving 44. The final block has to be held back because it alone
        // carries the last flag.
        const std::size_t blocks = (left - 1) / 128; // the last block, even if whole, waits
        compressBlocks(s, p, blocks);
        p += blocks * 128, left -= blocks * 128;
    }
    // An empty message without a key still needs one block, all zeros with a count of 0. With a
    // key and no message, the key block has already finished the hash.
    if (left > 0 || key.empty()) {
        std::memset(s.buffer, 0, sizeof s.buffer);
        if (left > 0) std::memcpy(s.buffer, p, left);
        // Only real bytes are counted, not the padding, so a message and the same message with
        // zeros appended give different final counts.
        s.counter += left;
        blake2bCompress(s, s.buffer, true);
    }
    std::uint8_t digest[64];
    for (int i = 0; i < 8; ++i) store64le(digest + 8 * i, s.h[i]);
    std::memcpy(out, digest, outLength);
    crypto::wipe(&s, sizeof s); // the key block may sit in the buffer
}

} // namespace

// The caller must add the block's bytes to state.counter first; neither path changes it here. The
// block may be the state's own buffer, since it is copied out before the chaining words change.
void blake2bCompress(Blake2bState& state, const std::uint8_t* block, bool last) {
#if defined(__x86_64__)
    if (hasAvx2()) return compressBlocksAvx2(state, block, 1, last ? ~std::uint64_t(0) : 0, 0);
#endif
    std::uint64_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load64le(block + 8 * i);
    std::uint64_t v[16];
    for (int i = 0; i < 8; ++i) v[i] = state.h[i];
    for (int i = 0; i < 8; ++i) v[i + 8] = blake2bIv[i];
    v[12] ^= state.counter; // the counter's upper word is always zero
    if (last) v[14] = ~v[14];
    blake2bRounds(v, m, std::make_integer_sequence<int, 12>{});
    for (int i = 0; i < 8; ++i) state.h[i] ^= v[i] ^ v[i + 8];
}

Bytes blake2b(ByteView message, std::size_t outLength, ByteView key) {
    // blake2bInto relies on these limits: the key is copied into a 128-byte buffer and the output
    // is cut from a 64-byte digest.
    if (outLength < 1 || outLength > 64 || key.size() > 64) return {};
    Bytes out(outLength);
    blake2bInto(out.data(), outLength, message, key);
    return out;
}

// Not the same as blake2b with outLength 8, because the digest length is part of the starting
// state.
std::uint64_t contentHash(ByteView bytes) {
    std::uint8_t digest[64];
    blake2bInto(digest, 64, bytes, {});
    return load64le(digest);
}

// The buffer needs no clearing, as fill_ says how many of its bytes count.
void sha512::init() {
    std::memcpy(h_, sha512Init, sizeof h_);
    fill_ = 0;
    length_ = 0;
}

void sha512::compress(const std::uint8_t* block) {
    std::uint64_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load64be(block + 8 * i);
    // Each word depends on those 2, 7, 15 and 16 places before it, so the schedule must be filled
    // in ascending order.
    for (int i = 16; i < 80; ++i) {
        std::uint64_t s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
        std::uint64_t s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint64_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
    std::uint64_t e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 80; ++i) {
        std::uint64_t t1 = h + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) +
                           ((e & f) ^ (~e & g)) + sha512K[i] + w[i];
        std::uint64_t t2 =
            (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order of these assignments matters: each variable takes its neighbour's old value
        // before that neighbour is overwritten, and e must read d before d takes c.
        h = g, g = f, f = e, e = d + t1;
        d = c, c = b, b = a, a = t1 + t2;
    }
    h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d;
    h_[4] += e, h_[5] += f, h_[6] += g, h_[7] += h;
}

// However the input is split between calls, the digest is the same. Between calls fill_ stays
// below 128, because a full buffer is compressed at once; final relies on this.
void sha512::update(ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    if (left == 0) return; // an empty view may carry a null pointer
    length_ += left;
    // A waiting partial block is topped up first to keep the bytes in order. With 100 bytes
    // waiting and 200 arriving, 28 complete the block, 128 are compressed in place and 44 go into
    // the buffer.
    if (fill_ > 0) {
        std::size_t take = std::min(left, sizeof buffer_ - fill_);
        std::memcpy(buffer_ + fill_, p, take);
        fill_ += take, p += take, left -= take;
        if (fill_ < sizeof buffer_) return;
        compress(buffer_);
        fill_ = 0;
    }
    // No whole block has to be held back here, unlike in BLAKE2b: the end of the message is marked
    // by the padding that final adds.
    for (; left >= 128; left -= 128, p += 128) compress(p);
    if (left > 0) std::memcpy(buffer_, p, left);
    fill_ = left;
}

std::array<std::uint8_t, 64> sha512::final() {
    std::uint64_t bits = length_ << 3; // inputs stay below 2^61 bytes
    // There is always room for this byte, since fill_ is below 128 here.
    buffer_[fill_++] = 0x80;
    // The last 16 bytes of the final block hold the length. With 111 bytes waiting, the marker
    // makes 112 and the length still fits; with 112 it makes 113, so this block is filled with
    // zeros and the length goes into another.
    if (fill_ > 112) {
        std::memset(buffer_ + fill_, 0, sizeof buffer_ - fill_);
        compress(buffer_);
        fill_ = 0;
    }
    std::memset(buffer_ + fill_, 0, 120 - fill_); // the length's upper 64 bits stay zero
    store64be(buffer_ + 120, bits);
    compress(buffer_);
    std::array<std::uint8_t, 64> digest;
    for (int i = 0; i < 8; ++i) store64be(digest.data() + 8 * i, h_[i]);
    // The digest has already been copied out, so the object can take a new message straight away.
    init();
    return digest;
}

} // namespace kw
