// Encoder of the range-coded small block form read by kw::rangeDecompress.
// RangePacketWriter writes packets as given (literals, new matches, repeats)
// with every context choice of the decoder; rangeCompress finds the packets
// with hash chains and a greedy parse with one step of look-ahead.
#pragma once

#include "base/bytes.hpp"
#include "base/range.hpp"

#include <cstdint>
#include <memory>

namespace kw::packer {

// The bit coder: LZMA's carry-propagating encoder, whose first output byte
// (always 0) the four-byte code start of the decoder leaves out.
class RangeBitWriter {
  public:
    explicit RangeBitWriter(Bytes& out) : out_(out) {}
    void bit(RangeProb& p, unsigned bit);
    void direct(std::uint32_t value, unsigned bits);
    void tree(RangeProb* tree, unsigned value, unsigned bits);
    void reverseTree(RangeProb* tree, unsigned value, unsigned bits);
    void flush();

  private:
    void shiftLow();
    Bytes& out_;
    std::uint64_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFF;
    std::uint8_t cache_ = 0;
    std::uint64_t pending_ = 1;
    bool first_ = true;
};

// Writes a stream of a declared size packet by packet. It keeps the plain
// bytes the packets make, which the literal contexts read. It does not check
// the packets: a repeat or match that reaches before the start or past the
// size is written as asked (its missing bytes count as 0), so that tests can
// make streams the decoder must refuse.
class RangePacketWriter {
  public:
    explicit RangePacketWriter(std::uint64_t size);
    void literal(std::uint8_t byte);
    void match(std::uint32_t distanceMinus1, unsigned length); // length 2 to 273
    void repeat(unsigned index, unsigned length);              // index 0, 1 or 2
    // The stream; trailing zero bytes the decoder may read past the end (at
    // most four) are left off.
    Bytes finish();

    std::uint64_t position() const { return pos_; }
    std::uint32_t rep(unsigned index) const { return reps_[index]; }
    const Bytes& plain() const { return plain_; }

  private:
    void length(RangeProb* coder, unsigned length);
    void distance(std::uint32_t value, unsigned length);
    void copy(unsigned length);

    Bytes out_;
    RangeBitWriter bits_;
    std::unique_ptr<RangeProb[]> probs_;
    Bytes plain_;
    std::uint64_t pos_ = 0;
    bool afterMatch_ = false;
    std::uint32_t reps_[3] = {3, 0, 7};
};

// The small form of the plain bytes; kw::rangeDecompress gives them back.
Bytes rangeCompress(ByteView plain);

} // namespace kw::packer
