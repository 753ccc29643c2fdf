// The test server's own byte writer and reader. They are written apart from
// the client's so that an encoding mistake made on one side shows up against
// the other instead of cancelling out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::testserver {

using Bytes = std::vector<std::uint8_t>;

// Writes and reads the byte forms that the transport and the records share: little-endian integers
// of fixed width, LEB128 numbers, and texts with their length in front. Out grows its buffer and
// returns itself, so calls chain in wire order. In walks over bytes it doesn't own, which must
// outlive it, and a caller may read several fields and test `bad` once at the end.
struct Out {
    Bytes bytes;

    Out& u8(std::uint64_t v) { return put(v, 1); }
    Out& u16(std::uint64_t v) { return put(v, 2); }
    Out& u32(std::uint64_t v) { return put(v, 4); }
    Out& u64(std::uint64_t v) { return put(v, 8); }
    Out& put(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // The do loop writes one byte even for 0. 300 becomes AC 02.
    Out& num(std::uint64_t v) { // LEB128
        do {
            std::uint8_t b = v & 0x7F;
            v >>= 7;
            bytes.push_back(v ? (b | 0x80) : b);
        } while (v);
        return *this;
    }
    Out& raw(const void* p, std::size_t n) {
        auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    Out& text(std::string_view s) { return num(s.size()).raw(s.data(), s.size()); }
    Out& blob(const Bytes& b) { return num(b.size()).raw(b.data(), b.size()); }
};

// Reads with a sticky `bad` flag; every failed read yields 0.
struct In {
    const std::uint8_t* p;
    const std::uint8_t* end;
    bool bad = false;

    In(const std::uint8_t* data, std::size_t n) : p(data), end(data + n) {}
    explicit In(const Bytes& b) : In(b.data(), b.size()) {}
    std::size_t left() const { return static_cast<std::size_t>(end - p); }
    std::uint64_t get(int width) {
        // Checked before the first byte, so a short field is not read in part.
        if (bad || left() < static_cast<std::size_t>(width)) return fail();
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) v |= std::uint64_t(*p++) << (8 * i);
        return v;
    }
    std::uint64_t num() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (bad || p == end) return fail();
            std::uint8_t b = *p++;
            // The tenth byte has room for one bit of the 64, so only 0 or 1 can stand there.
            if (shift == 63 && b > 1) return fail();
            v |= std::uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        return fail();
    }
    std::string text() {
        std::uint64_t n = num();
        // Compared before allocating, so a huge length can't ask for memory.
        if (bad || n > left()) return fail(), std::string();
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        return s;
    }
    std::uint64_t fail() {
        bad = true;
        // Leaves nothing to read, so later reads fail as well.
        p = end;
        return 0;
    }
};

} // namespace kr::testserver
