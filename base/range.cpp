// Range-coded LZ decoder of the small block form.
//
// Stream: the plain size N as LEB128, then the range-coded data, whose first
// four bytes are the initial code value, big-endian. Decoding stops after N
// bytes; up to four bytes may be read past the input (as zeros), and input
// left over is ignored. Packets: is-match 0 is a literal; 1 then is-rep 0 is
// a new match (length, distance), is-rep 1 a repeat of rep0, rep1 or rep2.
#include "base/range.hpp"

#include "base/lz.hpp"

#include <memory>

namespace kw {

void rangeInit(RangeProb* probs, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) probs[i] = 1024;
}

namespace {

using namespace rangeLayout;

[[gnu::always_inline]] inline unsigned decodeLength(RangeDecoder& rc, RangeProb* coder,
                                                    unsigned posState) {
    if (!rangeBit(rc, coder[choice])) return 2 + rangeTree(rc, coder + low + 8 * posState, 3);
    if (!rangeBit(rc, coder[choice2])) return 10 + rangeTree(rc, coder + middle + 8 * posState, 3);
    return 18 + rangeTree(rc, coder + high, 8);
}

// A literal bit decided without a branch on its value: the bits of
// incompressible bytes are a coin toss to the branch predictor, and each
// miss costs more than the masks. Same arithmetic as rangeBit; prob is the
// value at p, loaded ahead by the caller.
[[gnu::always_inline]] inline unsigned literalBit(RangeDecoder& rc, std::uint32_t prob,
                                                  RangeProb& p) {
    const std::uint32_t bound = (rc.range >> 11) * prob;
    const std::uint32_t one = 0u - std::uint32_t(rc.code >= bound);
    rc.code -= bound & one;
    rc.range = (bound & ~one) | ((rc.range - bound) & one);
    p = static_cast<RangeProb>(prob + (((2048 - prob) >> 5) & ~one) - ((prob >> 5) & one));
    rc.normalize();
    return one & 1;
}

// LZMA's matched mode: while the bits agree with the match byte's, the
// probabilities are chosen by the match bit as well. `matching` is 0x100
// until the first disagreement and 0 after it, so that the coder index is
// ((1 + match bit) << 8) + symbol, then symbol, without a branch. The next
// node's index for either outcome is known before the bit, so both load
// while it is decided (the last turn's may lie past this coder, inside the
// probability array).
[[gnu::always_inline]] inline unsigned decodeMatchedLiteral(RangeDecoder& rc, RangeProb* coder,
                                                            unsigned matchByte) {
    unsigned symbol = 1;
    matchByte <<= 1;
    unsigned index = 0x100 + (matchByte & 0x100) + symbol;
    std::uint32_t prob = coder[index];
    // After a 0 bit, `matching` stays on when the match bit was 0; after a
    // 1 bit, when it was 1.
    unsigned onZero = 0x100 & ~matchByte, onOne = 0x100 & matchByte;
    do {
        const unsigned next = matchByte << 1;
        const unsigned zeroAt = onZero + (onZero & next) + 2 * symbol;
        const unsigned oneAt = onOne + (onOne & next) + 2 * symbol + 1;
        const std::uint32_t zero = coder[zeroAt], one = coder[oneAt];
        const unsigned bit = literalBit(rc, prob, coder[index]);
        symbol = (symbol << 1) | bit;
        const unsigned matching = bit ? onOne : onZero;
        index = bit ? oneAt : zeroAt;
        prob = bit ? one : zero;
        matchByte = next;
        onZero = matching & ~matchByte;
        onOne = matching & matchByte;
    } while (symbol < 0x100);
    return symbol - 0x100;
}

// Both children of a node are loaded while its bit is decided, so the next
// decision does not wait for a load that depends on this one's outcome.
[[gnu::always_inline]] inline unsigned decodePlainLiteral(RangeDecoder& rc, RangeProb* coder) {
    unsigned symbol = 1;
    std::uint32_t prob = coder[1];
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t zero = coder[2 * symbol], one = coder[2 * symbol + 1];
        const unsigned bit = literalBit(rc, prob, coder[symbol]);
        symbol = (symbol << 1) | bit;
        prob = bit ? one : zero;
    }
    return symbol - 0x100;
}

struct Body {
    RangeProb* probs;
    std::uint8_t* out;
    std::size_t n;
};

[[gnu::always_inline]] inline std::uint8_t decodeLiteral(RangeDecoder& rc, const Body& b,
                                                         std::size_t pos, bool afterMatch,
                                                         std::uint32_t rep0) {
    unsigned context = (pos & 3) * 16 + (pos >= 4 ? b.out[pos - 4] >> 4 : 0);
    RangeProb* coder = b.probs + literal + 768 * context;
    if (afterMatch)
        return static_cast<std::uint8_t>(decodeMatchedLiteral(rc, coder, b.out[pos - rep0 - 1]));
    return static_cast<std::uint8_t>(decodePlainLiteral(rc, coder));
}

[[gnu::always_inline]] inline bool decodeBody(RangeDecoder& rc, const Body& b) {
    RangeProb* probs = b.probs;
    std::size_t pos = 0;
    bool afterMatch = false;
    std::uint32_t rep0 = 3, rep1 = 0, rep2 = 7;
    while (pos < b.n) {
        if (rc.pastEnd > kRangeMaxPastEnd) return false;
        unsigned posState = pos & 3;
        if (!rangeBit(rc, probs[isMatch + posState + 4 * afterMatch])) {
            b.out[pos] = decodeLiteral(rc, b, pos, afterMatch, rep0);
            ++pos;
            afterMatch = false;
            continue;
        }
        unsigned length;
        if (!rangeBit(rc, probs[isRep + afterMatch])) {
            length = decodeLength(rc, probs + matchLength, posState);
            std::uint32_t distance = rangeDistance(rc, probs, length);
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance;
        } else {
            if (rangeBit(rc, probs[isRep0])) {
                std::uint32_t taken;
                if (!rangeBit(rc, probs[isRep1])) {
                    taken = rep1;
                } else {
                    taken = rep2;
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = taken;
            }
            length = decodeLength(rc, probs + repeatLength, posState);
        }
        if (rep0 >= pos || length > b.n - pos) return false;
        lzCopyBack(b.out + pos, std::size_t(rep0) + 1, length);
        pos += length;
        afterMatch = true;
    }
    return rc.pastEnd <= kRangeMaxPastEnd;
}

} // namespace

bool rangeDecompress(ByteView stream, Bytes& out, std::uint64_t limit) {
    out.clear();
    Reader r(stream);
    std::uint64_t n = r.readLeb128();
    if (r.failed() || n > limit || n > SIZE_MAX / 2) return false;
    if (n == 0) return r.atEnd();
    std::unique_ptr<RangeProb[]> probs(new RangeProb[rangeLayout::count]);
    rangeInit(probs.get(), rangeLayout::count);
    out.resize(static_cast<std::size_t>(n));
    RangeDecoder rc;
    rc.next = r.cursor();
    rc.end = r.end();
    for (int i = 0; i < 4; ++i) rc.code = (rc.code << 8) | rc.nextByte();
    if (!decodeBody(rc, Body{probs.get(), out.data(), out.size()})) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace kw
