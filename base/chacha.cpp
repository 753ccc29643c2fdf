// ChaCha20 (RFC 8439): the state set-up, the block function, and the key
// stream XOR that works on the caller's bytes in place. Long inputs go
// through 8-block AVX2 (chosen at run time) and 4-block SSE2 forms that keep
// one state word of several blocks in each vector register.
#include "base/crypto_bits.hpp"
#include "base/seal.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kw {
namespace {

using crypto::load32le;
using crypto::rotl32;
using crypto::store32le;

// The order of the steps matters: each one takes the word the step before has just changed.
// Additions wrap modulo 2^32, as the cipher requires.
inline void quarterRound(std::uint32_t* x, int a, int b, int c, int d) {
    x[a] += x[b], x[d] = rotl32(x[d] ^ x[a], 16);
    x[c] += x[d], x[b] = rotl32(x[b] ^ x[c], 12);
    x[a] += x[b], x[d] = rotl32(x[d] ^ x[a], 8);
    x[c] += x[d], x[b] = rotl32(x[b] ^ x[c], 7);
}

// x must not overlap in, because the untouched input is needed again after the rounds.
void blockWords(const std::uint32_t* in, std::uint32_t* x) {
    std::memcpy(x, in, 64);
    // Ten passes of two rounds make the 20 rounds: the first two lines mix the columns of the 4 by
    // 4 word matrix, the last two its diagonals.
    for (int i = 0; i < 10; ++i) {
        quarterRound(x, 0, 4, 8, 12), quarterRound(x, 1, 5, 9, 13);
        quarterRound(x, 2, 6, 10, 14), quarterRound(x, 3, 7, 11, 15);
        quarterRound(x, 0, 5, 10, 15), quarterRound(x, 1, 6, 11, 12);
        quarterRound(x, 2, 7, 8, 13), quarterRound(x, 3, 4, 9, 14);
    }
    // The rounds alone can be run backwards; adding the input stops a block of output from leading
    // back to the key words in the state.
    for (int i = 0; i < 16; ++i) x[i] += in[i];
}

#if defined(__x86_64__)

// Vector forms of the round operations: __m128i holds one word of four
// blocks (SSE2), __m256i one word of eight (AVX2).
inline __m128i vadd(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
inline __m128i vxor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
// Swapping the two 16-bit halves of a word rotates it by 16. SSE2 shuffles 16-bit units only
// within the low or the high 64 bits, hence the two shuffles.
inline __m128i vrot16(__m128i a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xB1), 0xB1); }
// SSE2 has no rotate instruction, so the bits shifted out on the left are brought back by a right
// shift of 32 - 12 = 20.
inline __m128i vrot12(__m128i a) {
    return _mm_or_si128(_mm_slli_epi32(a, 12), _mm_srli_epi32(a, 20));
}
inline __m128i vrot8(__m128i a) {
    return _mm_or_si128(_mm_slli_epi32(a, 8), _mm_srli_epi32(a, 24));
}
inline __m128i vrot7(__m128i a) {
    return _mm_or_si128(_mm_slli_epi32(a, 7), _mm_srli_epi32(a, 25));
}

// Lets a single function use AVX2 while the rest of the file stays at the baseline, so such code
// may run only after hasAvx2 has returned true.
#define KW_AVX2 __attribute__((target("avx2")))
KW_AVX2 inline __m256i vadd(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
KW_AVX2 inline __m256i vxor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
// The byte shuffle works within each 128-bit half, so the 16 indices are given twice.
KW_AVX2 inline __m256i vrot16(__m256i a) {
    return _mm256_shuffle_epi8(a, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12,
                                                   13, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15,
                                                   12, 13));
}
KW_AVX2 inline __m256i vrot12(__m256i a) {
    return _mm256_or_si256(_mm256_slli_epi32(a, 12), _mm256_srli_epi32(a, 20));
}
// Each word's top byte moves to the bottom: 0x11223344 becomes 0x22334411.
KW_AVX2 inline __m256i vrot8(__m256i a) {
    return _mm256_shuffle_epi8(a, _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13,
                                                   14, 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12,
                                                   13, 14));
}
KW_AVX2 inline __m256i vrot7(__m256i a) {
    return _mm256_or_si256(_mm256_slli_epi32(a, 7), _mm256_srli_epi32(a, 25));
}

// A macro rather than a template so that the overloads above are resolved,
// and inlined, inside functions compiled for the matching instruction set.
#define KW_CHACHA_QR(x, a, b, c, d)                                                                \
    x[a] = vadd(x[a], x[b]), x[d] = vrot16(vxor(x[d], x[a]));                                      \
    x[c] = vadd(x[c], x[d]), x[b] = vrot12(vxor(x[b], x[c]));                                      \
    x[a] = vadd(x[a], x[b]), x[d] = vrot8(vxor(x[d], x[a]));                                       \
    x[c] = vadd(x[c], x[d]), x[b] = vrot7(vxor(x[b], x[c]))
// Each vector lane belongs to a different block, so the diagonal rounds need only other indices
// and no shuffling inside a register.
#define KW_CHACHA_DOUBLE_ROUNDS(x)                                                                 \
    for (int round = 0; round < 10; ++round) {                                                     \
        KW_CHACHA_QR(x, 0, 4, 8, 12), KW_CHACHA_QR(x, 1, 5, 9, 13);                                \
        KW_CHACHA_QR(x, 2, 6, 10, 14), KW_CHACHA_QR(x, 3, 7, 11, 15);                              \
        KW_CHACHA_QR(x, 0, 5, 10, 15), KW_CHACHA_QR(x, 1, 6, 11, 12);                              \
        KW_CHACHA_QR(x, 2, 7, 8, 13), KW_CHACHA_QR(x, 3, 4, 9, 14);                                \
    }

// XORs four blocks of key stream into data (256 bytes) and advances the counter.
void xorBlocks4(std::uint32_t* state, std::uint8_t* data) {
    __m128i x[16], in[16];
    for (int i = 0; i < 16; ++i) in[i] = _mm_set1_epi32(static_cast<int>(state[i]));
    // The lanes differ only in the block counter: with state[12] at 5 they compute blocks 5, 6, 7
    // and 8.
    in[12] = _mm_add_epi32(in[12], _mm_setr_epi32(0, 1, 2, 3));
    std::memcpy(x, in, sizeof x);
    KW_CHACHA_DOUBLE_ROUNDS(x);
    for (int g = 0; g < 4; ++g) { // words 4g..4g+3 of the four blocks
        __m128i a = _mm_add_epi32(x[4 * g], in[4 * g]),
                b = _mm_add_epi32(x[4 * g + 1], in[4 * g + 1]);
        __m128i c = _mm_add_epi32(x[4 * g + 2], in[4 * g + 2]),
                d = _mm_add_epi32(x[4 * g + 3], in[4 * g + 3]);
        // Transposes from one word of four blocks per register to four words of one block. With a0
        // for block 0's word in a, ab0 is a0 b0 a1 b1 and cd0 is c0 d0 c1 d1, so rows[0] becomes
        // a0 b0 c0 d0 and rows[1] the same words of block 1.
        __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
        __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
        __m128i rows[4] = {_mm_unpacklo_epi64(ab0, cd0), _mm_unpackhi_epi64(ab0, cd0),
                           _mm_unpacklo_epi64(ab1, cd1), _mm_unpackhi_epi64(ab1, cd1)};
        for (int k = 0; k < 4; ++k) {
            // Row k belongs to block k, 16 bytes for each g: k = 2 and g = 3 land at 128 + 48 =
            // 176. The loads and stores are the unaligned kind, since data may start at any
            // address.
            auto* p = reinterpret_cast<__m128i*>(data + 64 * k + 16 * g);
            _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), rows[k]));
        }
    }
    state[12] += 4;
}

// XORs eight blocks of key stream into data (512 bytes) per group and
// advances the counter; groups counts 512-byte groups.
KW_AVX2 void xorBlocks8(std::uint32_t* state, std::uint8_t* data, std::size_t groups) {
    // The counter moves on after each group, so the next pass broadcasts a state that is already
    // eight blocks further.
    for (; groups > 0; --groups, data += 512, state[12] += 8) {
        __m256i x[16], in[16];
        for (int i = 0; i < 16; ++i) in[i] = _mm256_set1_epi32(static_cast<int>(state[i]));
        in[12] = _mm256_add_epi32(in[12], _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        for (int i = 0; i < 16; ++i) x[i] = in[i];
        KW_CHACHA_DOUBLE_ROUNDS(x);
        __m256i rows[4][4]; // [word group][k]: block k in the low half, block k + 4 in the high
        for (int g = 0; g < 4; ++g) {
            __m256i a = _mm256_add_epi32(x[4 * g], in[4 * g]);
            __m256i b = _mm256_add_epi32(x[4 * g + 1], in[4 * g + 1]);
            __m256i c = _mm256_add_epi32(x[4 * g + 2], in[4 * g + 2]);
            __m256i d = _mm256_add_epi32(x[4 * g + 3], in[4 * g + 3]);
            // The unpack instructions work within each 128-bit half, so the transpose runs twice
            // side by side, for blocks 0 to 3 and for blocks 4 to 7.
            __m256i ab0 = _mm256_unpacklo_epi32(a, b), ab1 = _mm256_unpackhi_epi32(a, b);
            __m256i cd0 = _mm256_unpacklo_epi32(c, d), cd1 = _mm256_unpackhi_epi32(c, d);
            rows[g][0] = _mm256_unpacklo_epi64(ab0, cd0),
            rows[g][1] = _mm256_unpackhi_epi64(ab0, cd0);
            rows[g][2] = _mm256_unpacklo_epi64(ab1, cd1),
            rows[g][3] = _mm256_unpackhi_epi64(ab1, cd1);
        }
        for (int k = 0; k < 4; ++k) {
            // Selector 0x20 joins the two low halves, giving words 0 to 7 and then 8 to 15 of
            // block k; 0x31 joins the high halves for block k + 4.
            const __m256i out[4] = {_mm256_permute2x128_si256(rows[0][k], rows[1][k], 0x20),
                                    _mm256_permute2x128_si256(rows[2][k], rows[3][k], 0x20),
                                    _mm256_permute2x128_si256(rows[0][k], rows[1][k], 0x31),
                                    _mm256_permute2x128_si256(rows[2][k], rows[3][k], 0x31)};
            // In the order of out: for k = 1 the offsets are 64, 96, 320 and 352.
            std::uint8_t* at[4] = {data + 64 * k, data + 64 * k + 32, data + 64 * (k + 4),
                                   data + 64 * (k + 4) + 32};
            for (int j = 0; j < 4; ++j) {
                auto* p = reinterpret_cast<__m256i*>(at[j]);
                _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), out[j]));
            }
        }
    }
}

// The processor is asked once, on the first call; later calls read the stored answer.
bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

#endif

// XORs the key stream into n bytes in place, advancing the state's counter.
void xorStream(ChachaState& s, std::uint8_t* data, std::size_t n) {
#if defined(__x86_64__)
    // The widest form goes first and leaves the rest to the narrower ones. Of 1000 bytes, 512 are
    // done here, 256 by xorBlocks4 and the last 232 by four single blocks.
    if (n >= 512 && hasAvx2()) {
        xorBlocks8(s.words, data, n / 512);
        data += n / 512 * 512, n %= 512;
    }
    for (; n >= 256; data += 256, n -= 256) xorBlocks4(s.words, data);
#endif
    std::uint8_t block[64];
    for (; n > 0;) {
        // A block is used up even when only part of it is needed, and the rest of its key stream
        // is dropped. A message split over several calls therefore matches a single call only if
        // every piece but the last is a multiple of 64 bytes.
        chachaBlock(s, block);
        std::size_t take = n < 64 ? n : 64;
        for (std::size_t i = 0; i < take; ++i) data[i] ^= block[i];
        data += take, n -= take;
    }
    // Key stream XORed with the output gives back the input, so it is treated as secret too.
    crypto::wipe(block, sizeof block);
}

} // namespace

// Lays out the 16 words: four fixed constants, eight of key, the block counter, then three of
// nonce. It reads 32 bytes of key and 12 of nonce.
void chachaSetup(ChachaState& state, KeyView key, NonceView nonce, std::uint32_t counter) {
    std::uint32_t* w = state.words;
    w[0] = 0x61707865, w[1] = 0x3320646e, w[2] = 0x79622d32, w[3] = 0x6b206574;
    for (int i = 0; i < 8; ++i) w[4 + i] = load32le(key.data() + 4 * i);
    w[12] = counter;
    for (int i = 0; i < 3; ++i) w[13 + i] = load32le(nonce.data() + 4 * i);
}

// The counter moves on after the block is made, so the first block uses the value given to
// chachaSetup. It is a single 32-bit word with no carry into the nonce, so the key stream would
// repeat after 2^32 blocks, which is 256 GiB.
void chachaBlock(ChachaState& state, std::uint8_t out[64]) {
    std::uint32_t x[16];
    blockWords(state.words, x);
    for (int i = 0; i < 16; ++i) store32le(out + 4 * i, x[i]);
    crypto::wipe(x, sizeof x);
    ++state.words[12];
}

// Carries on from the counter left in state, so successive calls take successive blocks.
void chachaXor(ChachaState& state, std::span<std::uint8_t> bytes) {
    xorStream(state, bytes.data(), bytes.size());
}

// XOR undoes itself, so the same call with the same key, nonce and counter both encrypts and
// decrypts. Different messages must not share those three, or XORing their outputs would cancel
// the key stream. The local state holds the key words, hence the wipe.
void chacha20(KeyView key, NonceView nonce, std::uint32_t counter, std::span<std::uint8_t> bytes) {
    ChachaState s;
    chachaSetup(s, key, nonce, counter);
    xorStream(s, bytes.data(), bytes.size());
    crypto::wipe(&s, sizeof s);
}

} // namespace kw
