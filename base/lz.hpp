// The LZ codec of pack blocks, frame bodies and chunk data: a byte-oriented
// LZ77 whose compressor probes one hash slot per position. The compressor is
// deterministic and its output length is part of the format, since stored
// pack blocks are rebuilt with it and must come out at their recorded size.
#pragma once

#include "base/bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kw {

// The compressed form of the input; never fails.
Bytes lzCompress(ByteView input);

// Decodes into out (resized to the plain size). Fails, with out empty, on any
// malformed stream or when the plain size is above limit.
bool lzDecompress(ByteView compressed, Bytes& out, std::uint64_t limit);

// The same, appending the plain bytes to out; on failure out keeps only what
// it held before.
bool lzDecompressAppend(ByteView compressed, Bytes& out, std::uint64_t limit);

// Appends count bytes as literal runs of at most 128 bytes each.
void lzEmitLiterals(Bytes& out, const std::uint8_t* bytes, std::size_t count);

// The number of equal bytes from `from` and `at` onwards, stopping at `end`;
// from < at, and the compared ranges may overlap. Shared by match finders.
inline std::size_t lzMatchLength(const std::uint8_t* from, const std::uint8_t* at,
                                 const std::uint8_t* end) {
    const std::uint8_t* start = at;
    while (end - at >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, at, 8);
        if (a != b) return static_cast<std::size_t>(at - start) + (__builtin_ctzll(a ^ b) >> 3);
        at += 8;
        from += 8;
    }
    while (at < end && *from == *at) ++at, ++from;
    return static_cast<std::size_t>(at - start);
}

// Copies length bytes from distance back (1 <= distance <= bytes before at),
// byte after byte where they overlap, so a short distance repeats the last
// bytes; writes nothing past the copy. Shared with the range decoder.
inline void lzCopyBack(std::uint8_t* at, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = at - distance;
    if (distance >= length) {
        std::memcpy(at, from, length);
        return;
    }
    for (std::size_t i = 0; i < length; ++i) at[i] = from[i];
}

// The largest compressed size of n input bytes.
inline std::size_t lzCompressBound(std::size_t n) { return n + n / 128 + 12; }

} // namespace kw
