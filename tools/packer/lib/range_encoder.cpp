// Range encoder of the small block form: the bit coder, the packet writer
// that mirrors every context of kw::rangeDecompress, and the match search.
#include "tools/packer/lib/range_encoder.hpp"

#include "base/lz.hpp"

#include <algorithm>
#include <vector>

namespace kw::packer {

using namespace rangeLayout;

// Turns plain bytes into a range-coded stream. Parser walks the input, compares earlier copies
// from MatchFinder with the writer's recent distances, and picks a literal, a match or a repeat.
// RangePacketWriter codes that packet as bits under adaptive probabilities, and RangeBitWriter
// narrows an interval for each bit and emits bytes as the interval shrinks. Position, recent
// distances and the after-match flag choose the contexts, so each changes only once the bits that
// depend on it are coded. Positions must be searched in rising order and at most once, and finish
// comes last.
void RangeBitWriter::shiftLow() {
    // A top byte of 0xFF with no carry cannot be written yet, since a later carry would turn it
    // into 0x00 and raise the byte before it. Such bytes are only counted in pending_.
    if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
        std::uint8_t carry = static_cast<std::uint8_t>(low_ >> 32);
        std::uint8_t byte = cache_;
        // Writes the cached byte, then the held 0xFF bytes, each with the carry added. With cache_
        // 0x12, pending_ 3 and a carry, the output is 0x13, 0x00, 0x00.
        do {
            if (!first_) out_.push_back(static_cast<std::uint8_t>(byte + carry));
            first_ = false;
            byte = 0xFF;
        } while (--pending_ != 0);
        cache_ = static_cast<std::uint8_t>(low_ >> 24);
    }
    ++pending_;
    // Drops the byte just cached or counted, and the carry with it, so low_ fits 32 bits again
    // before the next addition.
    low_ = (low_ & 0x00FFFFFF) << 8;
}

void RangeBitWriter::bit(RangeProb& p, unsigned bit) {
    // p is the share of the range given to a 0 bit, in 2048ths. Both updates move it by a 32nd of
    // the remaining way: 1024 becomes 1056 after a 0 and 992 after a 1. The rounded-down shifts
    // stop at 2017 and 31, so neither bit value ever loses its whole part of the range.
    std::uint32_t bound = (range_ >> 11) * p;
    if (bit == 0) {
        range_ = bound;
        p = static_cast<RangeProb>(p + ((2048 - p) >> 5));
    } else {
        low_ += bound;
        range_ -= bound;
        p = static_cast<RangeProb>(p - (p >> 5));
    }
    while (range_ < kRangeTop) {
        range_ <<= 8;
        shiftLow();
    }
}

void RangeBitWriter::direct(std::uint32_t value, unsigned bits) {
    while (bits-- > 0) {
        // No probability here: each bit, highest first, halves the range, and a 1 takes the upper
        // half.
        range_ >>= 1;
        if ((value >> bits) & 1) low_ += range_;
        while (range_ < kRangeTop) {
            range_ <<= 8;
            shiftLow();
        }
    }
}

void RangeBitWriter::tree(RangeProb* tree, unsigned value, unsigned bits) {
    // The leading 1 in m gives each prefix of bits its own node, so entry 0 is not used. The value
    // 5 in 3 bits visits nodes 1, 3 and 6.
    unsigned m = 1;
    while (bits-- > 0) {
        unsigned b = (value >> bits) & 1;
        bit(tree[m], b);
        m = (m << 1) | b;
    }
}

void RangeBitWriter::reverseTree(RangeProb* tree, unsigned value, unsigned bits) {
    unsigned m = 1;
    for (unsigned i = 0; i < bits; ++i) {
        // Lowest bit first, while m still grows as in tree: the value 6 in 3 bits codes 0, 1, 1 at
        // nodes 1, 2 and 5.
        unsigned b = (value >> i) & 1;
        bit(tree[m], b);
        m = (m << 1) | b;
    }
}

// Any value in [low, low + range) decodes the same; the one with the most
// zero bytes at its end lets those bytes be left off the stream, since the
// decoder reads up to four missing bytes as zeros.
void RangeBitWriter::flush() {
    std::uint64_t end = low_ + range_;
    for (std::uint64_t mask : {0xFFFFFFFFull, 0xFFFFFFull, 0xFFFFull, 0xFFull}) {
        // Rounds low_ up to a multiple of mask + 1, trying the widest mask first. For low_
        // 0x12345678 and range_ 0x01000000 the first try passes the end, and the second gives
        // 0x13000000, which fits.
        std::uint64_t value = (low_ + mask) & ~mask;
        if (value < end) {
            low_ = value;
            break;
        }
    }
    // Five shifts are needed to push out cache_ and the four bytes of low_; by the last one low_
    // is zero, so held 0xFF bytes are released too.
    for (int i = 0; i < 5; ++i) shiftLow();
}

RangePacketWriter::RangePacketWriter(std::uint64_t size)
    : bits_(out_), probs_(new RangeProb[rangeLayout::count]) {
    // The size goes straight into out_ ahead of any coded byte; the coder's skipped first byte is
    // its own, not part of this number.
    appendVarint(out_, size);
    rangeInit(probs_.get(), rangeLayout::count);
    // A larger declared size reserves nothing, so plain_ then grows only with the packets really
    // written.
    if (size <= (std::uint64_t(1) << 26)) plain_.reserve(static_cast<std::size_t>(size));
}

void RangePacketWriter::literal(std::uint8_t byte) {
    RangeProb* probs = probs_.get();
    bits_.bit(probs[isMatch + (pos_ & 3) + 4 * afterMatch_], 0);
    // One of 64 contexts: the position modulo 4 and the high half of the byte four back. At
    // position 6 with plain_[2] equal to 0xAB this is 2 * 16 + 10 = 42.
    unsigned context = (pos_ & 3) * 16 + (pos_ >= 4 ? plain_[pos_ - 4] >> 4 : 0);
    RangeProb* coder = probs + rangeLayout::literal + 768 * context;
    if (!afterMatch_) {
        bits_.tree(coder, byte, 8);
    } else {
        // The byte the last distance would have copied next. It serves as a prediction, and is 0
        // when that distance reaches before the start.
        unsigned matchByte = reps_[0] < pos_ ? plain_[pos_ - reps_[0] - 1] : 0;
        unsigned symbol = 1;
        bool matching = true;
        for (int i = 7; i >= 0; --i) {
            unsigned b = (byte >> i) & 1;
            if (matching) {
                unsigned matchBit = (matchByte >> i) & 1;
                // Entries 256 to 511 serve a predicted 0 bit and 512 to 767 a predicted 1, until
                // the first bit that differs; the rest use the plain tree. For 0x61 against 0x41
                // the third bit differs, is coded at entry 261, and five plain bits follow.
                bits_.bit(coder[((1 + matchBit) << 8) + symbol], b);
                matching = b == matchBit;
            } else {
                bits_.bit(coder[symbol], b);
            }
            symbol = (symbol << 1) | b;
        }
    }
    plain_.push_back(byte);
    ++pos_;
    afterMatch_ = false;
}

void RangePacketWriter::length(RangeProb* coder, unsigned length) {
    unsigned posState = pos_ & 3;
    // Lengths 2 to 9, 10 to 17 and 18 to 273 take separate trees. Length 12 gives v = 10, so the
    // bits 1, 0 and then the value 2 in the middle tree. pos_ must still be the packet's start
    // here.
    unsigned v = length - 2;
    if (v < 8) {
        bits_.bit(coder[choice], 0);
        bits_.tree(coder + low + 8 * posState, v, 3);
    } else if (v < 16) {
        bits_.bit(coder[choice], 1);
        bits_.bit(coder[choice2], 0);
        bits_.tree(coder + middle + 8 * posState, v - 8, 3);
    } else {
        bits_.bit(coder[choice], 1);
        bits_.bit(coder[choice2], 1);
        bits_.tree(coder + high, v - 16, 8);
    }
}

void RangePacketWriter::distance(std::uint32_t value, unsigned length) {
    RangeProb* probs = probs_.get();
    // Lengths 2, 3 and 4 each have their own slot tree, and all longer ones share the fourth.
    unsigned lengthState = std::min(length - 2, 3u);
    unsigned slot = value;
    if (value >= 4) {
        unsigned top = 31 - static_cast<unsigned>(__builtin_clz(value));
        // The slot holds the position of the top bit and the bit below it. Value 100 has top bit 6
        // and a 1 after it, so slot 13; its base is 96 and the rest, 4, takes 5 bits. Values under
        // 4 are their own slot, which also keeps zero away from __builtin_clz.
        slot = 2 * top + ((value >> (top - 1)) & 1);
    }
    bits_.tree(probs + distSlot + 64 * lengthState, slot, 6);
    if (slot < 4) return;
    unsigned count = (slot >> 1) - 1;
    std::uint32_t base = (2u | (slot & 1)) << count;
    std::uint32_t rest = value - base;
    if (slot < 14) {
        // Subtracting slot packs the small trees end to end: slot 4 uses entry 1, slot 5 entry 2
        // and slot 6 entries 3 to 5.
        bits_.reverseTree(probs + special + base - slot, rest, count);
        return;
    }
    // For far distances only the lowest four bits are modelled. Value 200 is slot 15 with rest 8:
    // two direct zero bits, then 8 through the align tree.
    bits_.direct(rest >> 4, count - 4);
    bits_.reverseTree(probs + align, rest & 15, 4);
}

void RangePacketWriter::copy(unsigned length) {
    // Widened before adding, so a stored 0xFFFFFFFF does not wrap to 0. Bytes are appended singly
    // because a copy may read what it has just written: distance 1 repeats the last byte.
    std::uint64_t distance = std::uint64_t(reps_[0]) + 1;
    for (unsigned i = 0; i < length; ++i, ++pos_)
        plain_.push_back(distance <= pos_ ? plain_[pos_ - distance] : 0);
    afterMatch_ = true;
}

void RangePacketWriter::match(std::uint32_t distanceMinus1, unsigned length) {
    RangeProb* probs = probs_.get();
    bits_.bit(probs[isMatch + (pos_ & 3) + 4 * afterMatch_], 1);
    bits_.bit(probs[isRep + afterMatch_], 0);
    this->length(probs + matchLength, length);
    distance(distanceMinus1, length);
    // The oldest distance falls out. This must precede copy, which reads its distance from
    // reps_[0].
    reps_[2] = reps_[1];
    reps_[1] = reps_[0];
    reps_[0] = distanceMinus1;
    copy(length);
}

void RangePacketWriter::repeat(unsigned index, unsigned length) {
    RangeProb* probs = probs_.get();
    bits_.bit(probs[isMatch + (pos_ & 3) + 4 * afterMatch_], 1);
    bits_.bit(probs[isRep + afterMatch_], 1);
    bits_.bit(probs[isRep0], index > 0);
    if (index > 0) {
        bits_.bit(probs[isRep1], index > 1);
        std::uint32_t taken = reps_[index];
        // Moves the chosen distance to the front and keeps the others in order: from a, b, c,
        // index 2 gives c, a, b and index 1 gives b, a, c.
        if (index == 2) reps_[2] = reps_[1];
        reps_[1] = reps_[0];
        reps_[0] = taken;
    }
    this->length(probs + repeatLength, length);
    copy(length);
}

Bytes RangePacketWriter::finish() {
    bits_.flush();
    // The flush adds at least four bytes after the size, so removing at most four never touches
    // it. With no packets all four are zero and only the size remains.
    for (int i = 0; i < 4 && !out_.empty() && out_.back() == 0; ++i) out_.pop_back();
    return std::move(out_);
}

namespace {

// The longest length the high tree can hold: 2 + 16 + 255.
constexpr unsigned kMaxLength = 273;
// At this length the chain search stops and choose takes the packet without look-ahead.
constexpr unsigned kNiceLength = 64;
constexpr unsigned kChainDepth = 48;
constexpr std::uint32_t kShortReach = 128; // farthest two-byte match worth a packet

struct Found {
    unsigned length = 0; // 0: none
    std::uint32_t distance = 0;
    unsigned shorterLength = 0; // the pair found before the longest, if any
    std::uint32_t shorterDistance = 0;
    // Tells run that choose has already searched the next position, which must not be searched
    // twice.
    bool searched = false;
};

// Hash chains over three bytes, and the last place of every two-byte key.
// Positions are inserted in order, each once; slots hold position + 1.
class MatchFinder {
  public:
    explicit MatchFinder(ByteView data)
        : data_(data.data()), n_(data.size()), head2_(1 << 16), head3_(1 << 16), chain_(n_) {}

    Found find(std::size_t pos);
    void skipTo(std::size_t pos) {
        while (next_ < pos) insert(next_++);
    }

  private:
    static std::uint32_t hash3(const std::uint8_t* p) {
        // Different keys can share a slot, so a chain entry is only a candidate until its bytes
        // are compared.
        std::uint32_t k = p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        return (k * 2654435761u) >> 16;
    }
    static std::uint32_t key2(const std::uint8_t* p) { return p[0] | std::uint32_t(p[1]) << 8; }
    void insert(std::size_t pos) {
        if (pos + 2 > n_) return;
        head2_[key2(data_ + pos)] = static_cast<std::uint32_t>(pos + 1);
        if (pos + 3 > n_) return;
        std::uint32_t& head = head3_[hash3(data_ + pos)];
        // Links to the previous holder of the slot before replacing it, so a chain runs from the
        // newest position to the oldest, and 0 ends it.
        chain_[pos] = head;
        head = static_cast<std::uint32_t>(pos + 1);
    }
    void offer(Found& f, std::size_t from, std::size_t pos, std::size_t avail);

    const std::uint8_t* data_;
    // Must stay declared before chain_, whose size is taken from it during construction.
    std::size_t n_;
    std::vector<std::uint32_t> head2_, head3_, chain_;
    std::size_t next_ = 0;
};

void MatchFinder::offer(Found& f, std::size_t from, std::size_t pos, std::size_t avail) {
    // A candidate can only be longer if it also agrees at this byte, so most are dropped cheaply.
    // The read stays in the data because callers offer only while f.length is below avail.
    if (f.length > 0 && data_[from + f.length] != data_[pos + f.length]) return;
    unsigned length =
        static_cast<unsigned>(lzMatchLength(data_ + from, data_ + pos, data_ + pos + avail));
    // Equal lengths do not replace, which keeps the nearest, as candidates come newest first.
    if (length <= f.length || length < 2) return;
    f.shorterLength = f.length;
    f.shorterDistance = f.distance;
    f.length = length;
    f.distance = static_cast<std::uint32_t>(pos - from);
}

// The longest match at pos (the nearest of equal length) and the pair found
// before it; inserts every position up to and including pos.
Found MatchFinder::find(std::size_t pos) {
    // Catches up on positions covered by the last packet but leaves pos out, or the search would
    // meet pos itself at distance 0.
    skipTo(pos);
    Found f;
    f.searched = true;
    std::size_t avail = std::min<std::size_t>(n_ - pos, kMaxLength);
    if (avail >= 2) {
        std::uint32_t c2 = head2_[key2(data_ + pos)];
        if (c2 != 0 && pos - (c2 - 1) <= kShortReach) offer(f, c2 - 1, pos, avail);
    }
    if (avail >= 3) {
        std::uint32_t c = head3_[hash3(data_ + pos)];
        for (unsigned depth = 0; c != 0 && depth < kChainDepth; ++depth) {
            std::size_t from = c - 1;
            if (f.length < avail) offer(f, from, pos, avail);
            if (f.length >= kNiceLength || f.length == avail) break;
            c = chain_[from];
        }
    }
    skipTo(pos + 1);
    return f;
}

// A much nearer match one byte shorter is worth more than the far one.
bool nearerWins(std::uint32_t nearDistance, std::uint32_t farDistance) {
    // True when the far distance is at least 128 * (near + 1): against a near distance of 10 it
    // must be 1408 or more.
    return (farDistance >> 7) > nearDistance;
}

class Parser {
  public:
    explicit Parser(ByteView plain)
        : data_(plain.data()), n_(plain.size()), finder_(plain), writer_(n_) {}
    Bytes run();

  private:
    struct Rep {
        unsigned length = 0;
        unsigned index = 0;
    };
    struct Choice {
        enum Kind { Literal, Match, Repeat } kind;
        unsigned length;
        std::uint32_t value; // the distance of a match, the index of a repeat
    };
    Rep bestRep(std::size_t pos) const;
    Choice choose(std::size_t pos, const Found& found, Found& later);
    bool betterLater(const Found& now, const Found& later, std::size_t pos) const;

    const std::uint8_t* data_;
    std::size_t n_;
    MatchFinder finder_;
    RangePacketWriter writer_;
};

Parser::Rep Parser::bestRep(std::size_t pos) const {
    Rep best;
    std::size_t avail = std::min<std::size_t>(n_ - pos, kMaxLength);
    for (unsigned i = 0; i < 3; ++i) {
        std::size_t distance = std::size_t(writer_.rep(i)) + 1;
        // The starting distances 4, 1 and 8 may reach before the first byte and are passed over
        // until enough bytes exist.
        if (distance > pos) continue;
        auto length = static_cast<unsigned>(
            lzMatchLength(data_ + pos - distance, data_ + pos, data_ + pos + avail));
        // On a tie the lower index stays, which takes no more index bits.
        if (length > best.length) best = {length, i};
    }
    return best;
}

// Whether a literal now and the match one byte later beat the match now.
bool Parser::betterLater(const Found& now, const Found& later, std::size_t pos) const {
    if (later.length >= 2) {
        if (later.length >= now.length && later.distance < now.distance) return true;
        // One byte longer wins unless its distance is far greater: length 6 at 2000 does not beat
        // length 5 at 10 by this rule, as 2000 >> 7 is 15.
        if (later.length == now.length + 1 && !nearerWins(now.distance, later.distance))
            return true;
        if (later.length > now.length + 1) return true;
        if (later.length + 1 >= now.length && now.length >= 3 &&
            nearerWins(later.distance, now.distance))
            return true;
    }
    // The writer still stands at pos, but a literal leaves its distances unchanged, so they hold
    // for pos + 1. A literal and a repeat one byte shorter cover the same bytes without coding a
    // new distance.
    Rep rep = bestRep(pos + 1);
    return rep.length >= std::max(now.length - 1, 2u);
}

// LZMA's fast choice: a long repeat or match at once, a repeat nearly as
// long as the match, else the match unless the next byte starts a better one.
Parser::Choice Parser::choose(std::size_t pos, const Found& found, Found& later) {
    Rep rep = bestRep(pos);
    Found m = found;
    if (m.shorterLength + 1 == m.length && m.shorterLength >= 2 &&
        nearerWins(m.shorterDistance, m.distance)) {
        m.length = m.shorterLength;
        m.distance = m.shorterDistance;
    }
    if (m.length == 2 && m.distance >= kShortReach) m.length = 0;
    if (rep.length >= kNiceLength) return {Choice::Repeat, rep.length, rep.index};
    if (m.length >= kNiceLength) return {Choice::Match, m.length, m.distance};
    // The farther the match, the more length a repeat may give up. A repeat of 5 beats a match of
    // 7 at distance 600, but not at 500.
    if (rep.length >= 2 &&
        (rep.length + 1 >= m.length || (rep.length + 2 >= m.length && m.distance >= (1u << 9)) ||
         (rep.length + 3 >= m.length && m.distance >= (1u << 15))))
        return {Choice::Repeat, rep.length, rep.index};
    if (m.length < 2 || pos + 1 >= n_) return {Choice::Literal, 1, 0};
    later = finder_.find(pos + 1);
    if (betterLater(m, later, pos)) return {Choice::Literal, 1, 0};
    return {Choice::Match, m.length, m.distance};
}

Bytes Parser::run() {
    std::size_t pos = 0;
    Found now = n_ > 0 ? finder_.find(0) : Found{};
    while (pos < n_) {
        Found later;
        Choice c = choose(pos, now, later);
        if (c.kind == Choice::Literal) {
            writer_.literal(data_[pos]);
            pos += 1;
            // Reuses the look-ahead result: its search has already inserted this position, and a
            // second one would find the position itself.
            now = later.searched ? later : pos < n_ ? finder_.find(pos) : Found{};
            continue;
        }
        // value is an index for a repeat but a distance counted from 1 for a match, while the
        // writer takes the distance less one.
        if (c.kind == Choice::Repeat)
            writer_.repeat(c.value, c.length);
        else
            writer_.match(c.value - 1, c.length);
        pos += c.length;
        now = pos < n_ ? finder_.find(pos) : Found{};
    }
    return writer_.finish();
}

} // namespace

Bytes rangeCompress(ByteView plain) { return Parser(plain).run(); }

} // namespace kw::packer
