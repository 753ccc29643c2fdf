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

// Tokens of in[0, n) for n >= 8, written from op; returns the new end.
std::uint8_t* compressTokens(const std::uint8_t* in, std::size_t n, std::uint8_t* op) {
    std::unique_ptr<std::uint32_t[]> table(new std::uint32_t[std::size_t(1) << kTableBits]());
    std::size_t i = 0, a = 0;
    while (i <= n - 4) {
        std::uint32_t slot = slotOf(in + i);
        std::size_t candidate = table[slot];
        table[slot] = static_cast<std::uint32_t>(i + 1);
        std::size_t from = candidate - 1, distance = i - from;
        // Only lengths of kMinMatch and more count, so four unequal leading
        // bytes settle the probe without counting.
        if (candidate == 0 || distance > kMaxDistance || load32(in + from) != load32(in + i)) {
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
            table[slotOf(in + p)] = static_cast<std::uint32_t>(p + 1);
        i += length;
        a = i;
    }
    return putLiterals(op, in + a, n - a);
}

// Copies a match of `length` bytes from `distance` back (1 <= distance <=
// bytes before op, length <= oend - op). Where 15 bytes of room follow the
// match, whole words are copied and may spill into that room, which later
// tokens overwrite.
void copyMatch(std::uint8_t* op, std::size_t distance, std::size_t length, std::uint8_t* oend) {
    const std::uint8_t* from = op - distance;
    if (distance >= length) {
        std::memcpy(op, from, length);
        return;
    }
    if (distance == 1) {
        std::memset(op, *from, length);
        return;
    }
    std::uint8_t* end = op + length;
    if (static_cast<std::size_t>(oend - end) < 15) {
        while (op < end) *op++ = *from++;
        return;
    }
    if (distance >= 16) {
        for (; op < end; op += 16, from += 16) copy16(op, from);
        return;
    }
    if (distance < 8) {
        // Repeat the period until a multiple of it reaches 8 bytes.
        for (int j = 0; j < 8; ++j) op[j] = from[j];
        op += 8;
        distance *= (8 + distance) / distance;
        from = op - distance;
    }
    for (; op < end; op += 8, from += 8) copy8(op, from);
}

bool decodeTokens(const std::uint8_t* ip, const std::uint8_t* iend, std::uint8_t* op,
                  std::uint8_t* oend) {
    std::uint8_t* const obegin = op;
    const std::uint64_t n = static_cast<std::uint64_t>(oend - op);
    while (op < oend) {
        if (ip == iend) return false;
        unsigned token = *ip++;
        if (token < 0x80) {
            std::size_t run = token + 1;
            if (static_cast<std::size_t>(iend - ip) < run) return false;
            if (static_cast<std::size_t>(oend - op) < run) return false;
            if (iend - ip >= 16 && oend - op >= 16) {
                copy16(op, ip);
                if (run > 16) std::memcpy(op + 16, ip + 16, run - 16);
            } else {
                std::memcpy(op, ip, run);
            }
            op += run;
            ip += run;
            continue;
        }
        std::size_t length = (token & 0x7F) + 3;
        if (token == 0xFF) {
            Reader r(ip, iend);
            std::uint64_t extra = r.readLeb128();
            if (r.failed() || extra > n) return false;
            ip = r.cursor();
            length = static_cast<std::size_t>(extra) + 130;
        }
        if (iend - ip < 2) return false;
        std::size_t distance = ip[0] | std::size_t(ip[1]) << 8;
        ip += 2;
        if (distance == 0 || distance > static_cast<std::size_t>(op - obegin)) return false;
        if (length > static_cast<std::size_t>(oend - op)) return false;
        copyMatch(op, distance, length, oend);
        op += length;
    }
    return ip == iend;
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

bool lzDecompress(ByteView compressed, Bytes& out, std::uint64_t limit) {
    out.clear();
    Reader r(compressed);
    std::uint64_t n = r.readLeb128();
    if (r.failed() || n > limit || n > SIZE_MAX / 2) return false;
    out.resize(static_cast<std::size_t>(n));
    if (!decodeTokens(r.cursor(), r.end(), out.data(), out.data() + out.size())) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace kw
