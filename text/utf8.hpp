// Strict UTF-8 decoding for measuring and drawing text: every byte that does
// not begin a valid sequence stands for one U+FFFD and moves one byte on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kr::text {

constexpr std::uint32_t kReplacement = 0xFFFD;

// The code point at `cursor` (which must lie before the end), moving the
// cursor past it: past the whole sequence when it is valid, else past its
// first byte only, answering U+FFFD.
std::uint32_t nextCodePoint(std::string_view text, std::size_t& cursor);

inline bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

} // namespace kr::text
