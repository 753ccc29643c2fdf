// LZ codec: the single-probe compressor and the bounded decoder.
//
// Compressed form: the plain size N as LEB128, then tokens until N bytes are
// produced, nothing after the last one.
//   token 0x00-0x7F  literal run of t+1 bytes, the bytes follow
//   token 0x80-0xFE  match of length (t & 0x7F) + 3, then distance u16 LE
//   token 0xFF       match of length L + 130: L as LEB128, then distance u16 LE
// A match copies from distance bytes back, byte after byte, so a distance
// shorter than the length repeats the last bytes.
#include "base/lz.hpp"

#include <cstring>
#include <memory>

namespace kw {

namespace {

constexpr unsigned kTableBits = 15;
constexpr std::size_t kMaxDistance = 65535;
constexpr std::size_t kMinMatch = 5;

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void copy8(std::uint8_t* to, const std::uint8_t* from) {
    std::uint64_t v = load64(from);
    std::memcpy(to, &v, 8);
}
inline void copy16(std::uint8_t* to, const std::uint8_t* from) {
    std::uint64_t a = load64(from), b = load64(from + 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + 8, &b, 8);
}

inline std::uint8_t* putLeb(std::uint8_t* op, std::uint64_t v) {
    while (v >= 0x80) {
        *op++ = static_cast<std::uint8_t>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    *op++ = static_cast<std::uint8_t>(v);
    return op;
}

std::uint8_t* putLiterals(std::uint8_t* op, const std::uint8_t* from, std::size_t count) {
    while (count > 0) {
        std::size_t run = count < 128 ? count : 128;
        *op++ = static_cast<std::uint8_t>(run - 1);
        std::memcpy(op, from, run);
        op += run;
        from += run;
        count -= run;
    }
    return op;
}

std::uint8_t* putMatch(std::uint8_t* op, std::size_t length, std::size_t distance) {
    if (length <= 129) {
        *op++ = static_cast<std::uint8_t>((length - 3) | 0x80);
    } else {
        *op++ = 0xFF;
        op = putLeb(op, length - 130);
    }
    *op++ = static_cast<std::uint8_t>(distance);
    *op++ = static_cast<std::uint8_t>(distance >> 8);
    return op;
}

inline std::uint32_t slotOf(const std::uint8_t* p) {
    std::uint32_t key = load32(p) & 0xFFFFFF;
    return (key * 0x9E3779B1u) >> (32 - kTableBits);
}

// A slot: the position plus 1 (0: empty) in its low half and the four bytes
// at that position in its high half, so that a candidate whose bytes differ
// is refused without reading the input again; the decisions, and so the
// output, are those of a table of positions alone.
inline std::uint64_t slotEntry(const std::uint8_t* in, std::size_t p) {
    return std::uint64_t(load32(in + p)) << 32 | static_cast<std::uint32_t>(p + 1);
}

// Tokens of in[0, n) for n >= 8, written from op; returns the new end.
std::uint8_t* compressTokens(const std::uint8_t* in, std::size_t n, std::uint8_t* op) {
    std::unique_ptr<std::uint64_t[]> table(new std::uint64_t[std::size_t(1) << kTableBits]());
    std::size_t i = 0, a = 0;
    while (i <= n - 4) {
        std::uint32_t bytes = load32(in + i);
        std::uint32_t slot = ((bytes & 0xFFFFFF) * 0x9E3779B1u) >> (32 - kTableBits);
        std::uint64_t entry = table[slot];
        table[slot] = std::uint64_t(bytes) << 32 | static_cast<std::uint32_t>(i + 1);
        std::size_t candidate = static_cast<std::uint32_t>(entry);
        std::size_t from = candidate - 1, distance = i - from;
        // Only lengths of kMinMatch and more count, so four unequal leading
        // bytes settle the probe without counting.
        if (candidate == 0 || static_cast<std::uint32_t>(entry >> 32) != bytes ||
            distance > kMaxDistance) {
            ++i;
            continue;
        }
        std::size_t length = lzMatchLength(in + from, in + i, in + n);
        if (length < kMinMatch) {
            ++i;
            continue;
        }
        op = putLiterals(op, in + a, i - a);
        op = putMatch(op, length, distance);
        for (std::size_t p = i + 1; p < i + length && p <= n - 4; p += 2)
            table[slotOf(in + p)] = slotEntry(in, p);
        i += length;
        a = i;
    }
    return putLiterals(op, in + a, n - a);
}

// Copies a match of `length` bytes from `distance` back (1 <= distance <=
// bytes before op). The copy is made in whole words that may spill up to 15
// bytes past the match; the caller guarantees that room, which later tokens
// overwrite.
inline void copyMatchWide(std::uint8_t* op, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = op - distance;
    std::uint8_t* end = op + length;
    if (distance >= 16) {
        do {
            copy16(op, from);
            op += 16;
            from += 16;
        } while (op < end);
        return;
    }
    if (distance == 4 || distance == 2 || distance == 1) {
        // Pixels and pairs: the 8-byte pattern in a register, stores only.
        std::uint64_t pattern = distance == 4   ? load32(from) * 0x0000000100000001ull
                                : distance == 2 ? (from[0] | from[1] << 8) * 0x0001000100010001ull
                                                : from[0] * 0x0101010101010101ull;
        for (; op < end; op += 8) std::memcpy(op, &pattern, 8);
        return;
    }
    if (distance < 8) {
        // Other periods below 8: write 8 bytes, the last four from a place a whole
        // number of periods back, then go on from 8 to 14 bytes back (again
        // whole periods), where word copies no longer overlap.
        static constexpr std::uint8_t kStep[8] = {0, 1, 2, 1, 0, 4, 4, 4};
        static constexpr std::int8_t kBack[8] = {0, 0, 0, -1, -4, 1, 2, 3};
        op[0] = from[0];
        op[1] = from[1];
        op[2] = from[2];
        op[3] = from[3];
        from += kStep[distance];
        std::memcpy(op + 4, from, 4);
        from -= kBack[distance];
        op += 8;
    }
    for (; op < end; op += 8, from += 8) copy8(op, from);
}

// Room on both sides for the largest short token: a 128-byte literal run or
// a 129-byte match, 16 bytes of spill and the longest length number.
constexpr std::ptrdiff_t kRoom = 160;

struct Tokens {
    const std::uint8_t* ip;
    const std::uint8_t* iend;
    std::uint8_t* op;
    std::uint8_t* const obegin;
    std::uint8_t* const oend;

    bool longLength(std::size_t& length) {
        Reader r(ip, iend);
        std::uint64_t extra = r.readLeb128();
        if (r.failed() || extra > static_cast<std::uint64_t>(oend - obegin)) return false;
        ip = r.cursor();
        length = static_cast<std::size_t>(extra) + 130;
        return true;
    }
    bool fast();
    bool careful();
};

// Tokens while both sides have kRoom bytes: no bound checks beyond the
// distance and long lengths. Most tokens are literal runs or matches of at
// most 16 bytes, the matches from 8 bytes back or more; those take one
// branch and two word copies. A distance of 0 wraps round in `distance - 1`, so one comparison
// refuses it and any distance beyond the output.
bool Tokens::fast() {
    while (iend - ip >= kRoom && oend - op >= kRoom) {
        unsigned token = ip[0];
        std::size_t distance = ip[1] | std::size_t(ip[2]) << 8;
        std::size_t produced = static_cast<std::size_t>(op - obegin);
        bool literal = token < 0x80;
        std::size_t length = literal ? token + 1 : (token & 0x7F) + 3;
        bool reachable = distance >= 8 && distance <= produced;
        const std::uint8_t* from = literal ? ip + 1 : op - (reachable ? distance : 0);
        if ((length <= 16) & (literal | reachable)) {
            copy8(op, from);
            copy8(op + 8, from + 8);
            op += length;
            ip += literal ? length + 1 : 3;
            continue;
        }
        ++ip;
        if (literal) {
            for (std::size_t k = 0; k < length; k += 16) copy16(op + k, ip + k);
            op += length;
            ip += length;
            continue;
        }
        if (token == 0xFF && !longLength(length)) return false;
        distance = ip[0] | std::size_t(ip[1]) << 8;
        ip += 2;
        if (__builtin_expect(distance - 1 >= produced, 0)) return false;
        if (token == 0xFF && length + 15 > static_cast<std::size_t>(oend - op)) {
            if (length > static_cast<std::size_t>(oend - op)) return false;
            lzCopyBack(op, distance, length);
        } else {
            copyMatchWide(op, distance, length);
        }
        op += length;
    }
    return true;
}

// Tokens with every bound checked, for the last bytes of either side.
bool Tokens::careful() {
    while (op < oend) {
        if (ip == iend) return false;
        unsigned token = *ip++;
        if (token < 0x80) {
            std::size_t run = token + 1;
            if (static_cast<std::size_t>(iend - ip) < run) return false;
            if (static_cast<std::size_t>(oend - op) < run) return false;
            std::memcpy(op, ip, run);
            op += run;
            ip += run;
            continue;
        }
        std::size_t length = (token & 0x7F) + 3;
        if (token == 0xFF && !longLength(length)) return false;
        if (iend - ip < 2) return false;
        std::size_t distance = ip[0] | std::size_t(ip[1]) << 8;
        ip += 2;
        if (distance == 0 || distance > static_cast<std::size_t>(op - obegin)) return false;
        if (length > static_cast<std::size_t>(oend - op)) return false;
        lzCopyBack(op, distance, length);
        op += length;
    }
    return ip == iend;
}

bool decodeTokens(const std::uint8_t* ip, const std::uint8_t* iend, std::uint8_t* op,
                  std::uint8_t* oend) {
    Tokens t{ip, iend, op, op, oend};
    return t.fast() && t.careful();
}

} // namespace

void lzEmitLiterals(Bytes& out, const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    std::size_t at = out.size();
    out.resize(at + count + (count + 127) / 128);
    putLiterals(out.data() + at, bytes, count);
}

Bytes lzCompress(ByteView input) {
    const std::size_t n = input.size();
    Bytes out(lzCompressBound(n));
    std::uint8_t* op = putLeb(out.data(), n);
    // Slots hold a position plus 1 in 32 bits; inputs beyond that (never a
    // block or a frame) are written as literals, which is still a valid form.
    if (n < 8 || n >= 0xFFFFFFFFu)
        op = putLiterals(op, input.data(), n);
    else
        op = compressTokens(input.data(), n, op);
    out.resize(static_cast<std::size_t>(op - out.data()));
    return out;
}

bool lzDecompressAppend(ByteView compressed, Bytes& out, std::uint64_t limit) {
    Reader r(compressed);
    std::uint64_t n = r.readLeb128();
    std::size_t at = out.size();
    if (r.failed() || n > limit || n > SIZE_MAX / 2 - at) return false;
    out.resize(at + static_cast<std::size_t>(n));
    if (!decodeTokens(r.cursor(), r.end(), out.data() + at, out.data() + out.size())) {
        out.resize(at);
        return false;
    }
    return true;
}

bool lzDecompress(ByteView compressed, Bytes& out, std::uint64_t limit) {
    out.clear();
    return lzDecompressAppend(compressed, out, limit);
}

} // namespace kw
