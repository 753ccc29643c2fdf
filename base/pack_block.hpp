// Pack blocks for updates: the plan of a pack as the update site gives it
// (its ".index" file), the small form of a block (its ".small" file holds
// them back to back) and the nonce that seals it. The conversion of a small
// form to the stored form is kw::PackBlock::fromSmall (pack.hpp).
#pragma once

#include "base/pack.hpp"

#include <cstdint>
#include <vector>

namespace kw {

constexpr std::uint32_t kSmallFormMax = 2u << 20; // bytes of one small form

// Every byte of the small form's nonce is the stored form's nonce XOR this,
// so the two never coincide; the site builder uses the same constant.
constexpr std::uint8_t kSmallNonceXor = 0x5A;

// The updater's words when a plan fails to parse and when a downloaded block
// fails to convert; the functions below return only false.
constexpr const char* kPlanDamagedText = "the pack on the site is damaged";
constexpr const char* kNotABlockText = "what came is not a block of the pack";

// The nonce that seals the small form of a block with this content hash.
Nonce smallFormNonce(std::uint64_t hash);

struct PackPlan {
    PackIndex index;
    Bytes header;                          // the new pack's 32 bytes, as received
    Bytes indexBytes;                      // the new pack's index, as it will stand in the file
    std::vector<std::uint32_t> smallSizes; // one a block, in block order

    // False on any fault; the plan must then not be used.
    bool parse(ByteView plan);
};

} // namespace kw
