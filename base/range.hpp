// The range-coded LZ decoder of the small block form that updates download.
// Its bit coder, trees, literal, length and distance coders are LZMA's; its
// framing (LEB128 size, four initial code bytes, no end mark), its single
// previous-was-match flag, its three repeat distances and its contexts by
// position modulo 4 and by the byte four back are its own. The probability
// layout below is shared with the encoder of the pack builder.
#pragma once

#include "base/bytes.hpp"

#include <cstddef>
#include <cstdint>

namespace kw {

using RangeProb = std::uint16_t;

// First probability of each coder; the order and counts are the format.
namespace rangeLayout {
constexpr std::size_t isMatch = 0;          // 8: (pos & 3) + 4 * previous-was-match
constexpr std::size_t isRep = 8;            // 2: previous-was-match
constexpr std::size_t isRep0 = 10;          // 1
constexpr std::size_t isRep1 = 11;          // 1
constexpr std::size_t literal = 12;         // 64 coders of 768
constexpr std::size_t matchLength = 49164;  // 322
constexpr std::size_t repeatLength = 49486; // 322
constexpr std::size_t distSlot = 49808;     // 4 trees of 64: min(length - 2, 3)
constexpr std::size_t special = 50064;      // 128: base - slot + node
constexpr std::size_t align = 50192;        // 16: nodes 1 to 15
constexpr std::size_t count = 50208;
// Inside a length coder.
constexpr std::size_t choice = 0, choice2 = 1, low = 2, middle = 34, high = 66;
} // namespace rangeLayout

constexpr unsigned kRangeTop = 1u << 24;
constexpr unsigned kRangeMaxPastEnd = 4;

// Decoder of single bits over the input; bytes past the end read as 0 and
// are counted in pastEnd.
struct RangeDecoder {
    std::uint32_t range = 0xFFFFFFFF;
    std::uint32_t code = 0;
    const std::uint8_t* next = nullptr;
    const std::uint8_t* end = nullptr;
    std::uint32_t pastEnd = 0;

    std::uint8_t nextByte() {
        if (next < end) return *next++;
        ++pastEnd;
        return 0;
    }
    void normalize() {
        if (range < kRangeTop) {
            range <<= 8;
            code = code << 8 | nextByte();
        }
    }
};

// All probabilities to 1024 (one half).
void rangeInit(RangeProb* probs, std::size_t count);

// One adaptive decision on p.
[[gnu::always_inline]] inline unsigned rangeBit(RangeDecoder& rc, RangeProb& p) {
    std::uint32_t bound = (rc.range >> 11) * p;
    unsigned bit;
    if (rc.code < bound) {
        rc.range = bound;
        p = static_cast<RangeProb>(p + ((2048 - p) >> 5));
        bit = 0;
    } else {
        rc.code -= bound;
        rc.range -= bound;
        p = static_cast<RangeProb>(p - (p >> 5));
        bit = 1;
    }
    rc.normalize();
    return bit;
}

// An n-bit tree with nodes from 1, most significant bit first.
[[gnu::always_inline]] inline unsigned rangeTree(RangeDecoder& rc, RangeProb* tree, unsigned bits) {
    unsigned m = 1;
    for (unsigned i = 0; i < bits; ++i) m = (m << 1) | rangeBit(rc, tree[m]);
    return m - (1u << bits);
}

// The same tree read from the lowest bit up.
[[gnu::always_inline]] inline unsigned rangeReverseTree(RangeDecoder& rc, RangeProb* tree,
                                                        unsigned bits) {
    unsigned m = 1, value = 0;
    for (unsigned i = 0; i < bits; ++i) {
        unsigned bit = rangeBit(rc, tree[m]);
        m = (m << 1) | bit;
        value |= bit << i;
    }
    return value;
}

// Bits without a model, most significant first.
[[gnu::always_inline]] inline std::uint32_t rangeDirect(RangeDecoder& rc, unsigned bits) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bits; ++i) {
        rc.range >>= 1;
        std::uint32_t bit = rc.code >= rc.range;
        rc.code -= rc.range & (0u - bit);
        value = (value << 1) | bit;
        rc.normalize();
    }
    return value;
}

// A distance minus one for a match of the given length (2 to 273); probs is
// the whole probability array. Slots 0 to 3 are the value itself; above,
// d = slot / 2 - 1 low bits follow a base of (2 | slot & 1) << d, from the
// special-position trees below slot 14, else as direct bits and 4 align bits.
[[gnu::always_inline]] inline std::uint32_t rangeDistance(RangeDecoder& rc, RangeProb* probs,
                                                          unsigned length) {
    unsigned lengthState = length - 2 < 3 ? length - 2 : 3;
    unsigned slot = rangeTree(rc, probs + rangeLayout::distSlot + 64 * lengthState, 6);
    if (slot < 4) return slot;
    unsigned bits = (slot >> 1) - 1;
    std::uint32_t base = (2u | (slot & 1)) << bits;
    if (slot < 14)
        return base + rangeReverseTree(rc, probs + rangeLayout::special + base - slot, bits);
    std::uint32_t high = rangeDirect(rc, bits - 4) << 4;
    return base + high + rangeReverseTree(rc, probs + rangeLayout::align, 4);
}

// Decodes the stream into out (resized to its size N). Fails, with out empty,
// on a bad size, N above limit, a match beyond the output's start or past N,
// or more than four bytes read past the input.
bool rangeDecompress(ByteView stream, Bytes& out, std::uint64_t limit);

} // namespace kw
