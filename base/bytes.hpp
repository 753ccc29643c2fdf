// Byte-level vocabulary of every decoder and encoder: a bounded little-endian
// reader with a sticky failure flag, functions that append the same encodings
// to a byte vector, and lower-case hexadecimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view asText(ByteView b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Reads never pass the end. A read that cannot be satisfied yields zero or an
// empty result, sets the flag for good and moves the cursor to the end, so a
// decoder reads a whole structure and checks `failed()` once.
class Reader {
  public:
    Reader() = default;
    Reader(const void* data, std::size_t size)
        : cursor_(static_cast<const std::uint8_t*>(data)), end_(cursor_ + size) {}
    Reader(const std::uint8_t* begin, const std::uint8_t* end) : cursor_(begin), end_(end) {}
    explicit Reader(ByteView bytes) : Reader(bytes.data(), bytes.size()) {}

    const std::uint8_t* cursor() const { return cursor_; }
    const std::uint8_t* end() const { return end_; }
    bool failed() const { return failed_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - cursor_); }
    bool atEnd() const { return cursor_ == end_; }

    // Marks the read as failed; returns 0 so callers can `return fail();`.
    std::uint64_t fail() {
        failed_ = true;
        cursor_ = end_;
        return 0;
    }

    std::uint8_t readU8() { return left() >= 1 ? *cursor_++ : static_cast<std::uint8_t>(fail()); }
    std::uint16_t readU16() { return static_cast<std::uint16_t>(readUnsigned(2)); }
    std::uint32_t readU32() { return static_cast<std::uint32_t>(readUnsigned(4)); }
    std::uint64_t readU64() { return readUnsigned(8); }

    // n bytes (1 to 8), little-endian, zero-extended.
    std::uint64_t readUnsigned(unsigned n) {
        if (n == 0 || n > 8 || left() < n) return fail();
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) v |= std::uint64_t(cursor_[i]) << (8 * i);
        cursor_ += n;
        return v;
    }

    // An unsigned LEB128 number of at most 10 bytes; not bounded.
    std::uint64_t readLeb128() {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            if (cursor_ == end_) return fail();
            std::uint8_t b = *cursor_++;
            if (shift == 63 && b > 1) return fail();
            value |= std::uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return value;
        }
    }

    // A count of elements: at most eight times the bytes left after it.
    std::uint64_t readVarint() {
        std::uint64_t v = readLeb128();
        std::uint64_t rest = left();
        if (rest <= UINT64_MAX / 8 && v > rest * 8) return fail();
        return v;
    }

    // A length in bytes: at most the bytes left after it.
    std::uint64_t readLength() {
        std::uint64_t v = readLeb128();
        if (v > left()) return fail();
        return v;
    }

    // The next n bytes as a view into the reader's bytes (no copy).
    ByteView readSpan(std::uint64_t n) {
        if (n > left()) {
            fail();
            return {};
        }
        ByteView s(cursor_, static_cast<std::size_t>(n));
        cursor_ += n;
        return s;
    }
    bool skip(std::uint64_t n) { return n <= left() ? (cursor_ += n, true) : (fail(), false); }

    // Length-prefixed byte strings; any byte allowed, UTF-8 not checked.
    std::string_view readTextView() { return asText(readSpan(readLength())); }
    std::string readText() { return std::string(readTextView()); }
    Bytes readBytes() {
        ByteView s = readSpan(readLength());
        return Bytes(s.begin(), s.end());
    }

  private:
    const std::uint8_t* cursor_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    bool failed_ = false;
};

inline void appendByte(Bytes& out, std::uint8_t b) { out.push_back(b); }

// The low n bytes (0 to 8) of value, least significant first.
inline void appendLE(Bytes& out, std::uint64_t value, unsigned n) {
    for (unsigned i = 0; i < n && i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Shortest LEB128 form, 1 to 10 bytes.
inline void appendVarint(Bytes& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// A length-prefixed byte string, as `Reader::readText` reads it.
inline void appendText(Bytes& out, std::string_view text) {
    appendVarint(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Two lower-case digits a byte, high nibble first.
std::string hexEncode(ByteView bytes);
// Either case accepted; empty on an odd length or any non-digit (never partial).
Bytes hexDecode(std::string_view text);

} // namespace kw
