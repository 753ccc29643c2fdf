// Shared pieces of the crypto suites: hex literals, a deterministic byte
// generator and the lengths around block boundaries that the cross-checks use.
#pragma once

#include "base/bytes.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace cryptotest {

inline kw::Bytes hex(std::string_view s) { return kw::hexDecode(s); }
inline std::string hexOf(kw::ByteView b) { return kw::hexEncode(b); }

// splitmix64: the same seed always gives the same bytes.
class Stream {
  public:
    explicit Stream(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    kw::Bytes bytes(std::size_t n) {
        kw::Bytes out(n);
        for (auto& b : out) b = static_cast<std::uint8_t>(next());
        return out;
    }
    template <std::size_t N>
    std::array<std::uint8_t, N> array() {
        std::array<std::uint8_t, N> out;
        for (auto& b : out) b = static_cast<std::uint8_t>(next());
        return out;
    }

  private:
    std::uint64_t state_;
};

// Message lengths around 16-, 64- and 128-byte block edges.
inline constexpr std::size_t edgeLengths[] = {0,   1,   15,  16,  17,  63,  64,  65,  111, 112,
                                              113, 127, 128, 129, 255, 256, 257, 383, 384, 1025};

} // namespace cryptotest
