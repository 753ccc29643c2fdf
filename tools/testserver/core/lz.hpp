// The test server's own LZ form of frame bodies and chunk data: a decoder
// written from the format's token table, and a small greedy encoder.
#pragma once

#include "tools/testserver/core/wire.hpp"

namespace kr::testserver {

// Token table: LEB128 plain size N, then tokens until N bytes are made:
// 0x00-0x7F literal run of t+1 bytes; 0x80-0xFE match of (t&0x7F)+3 bytes and
// a u16 distance; 0xFF match of L+130 bytes, L as LEB128, then the distance.
bool lzUnpack(const std::uint8_t* data, std::size_t size, std::size_t limit, Bytes& out);
// Greedy matches of 4 bytes or more within the last 1024 bytes.
Bytes lzPack(const std::uint8_t* data, std::size_t size);
// Literal runs only; always valid and never smaller than the input.
Bytes lzLiterals(const std::uint8_t* data, std::size_t size);

} // namespace kr::testserver
