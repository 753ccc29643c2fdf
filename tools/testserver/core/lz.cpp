// LZ decoder and encoders of the test server.
#include "tools/testserver/core/lz.hpp"

#include <algorithm>

namespace kr::testserver {

bool lzUnpack(const std::uint8_t* data, std::size_t size, std::size_t limit, Bytes& out) {
    out.clear();
    In in(data, size);
    std::uint64_t n = in.num();
    // The declared size is held to the limit before memory is reserved for it.
    if (in.bad || n > limit) return false;
    out.reserve(n);
    while (out.size() < n) {
        std::uint64_t t = in.get(1);
        if (in.bad) return out.clear(), false;
        if (t < 0x80) {
            if (t + 1 > in.left() || out.size() + t + 1 > n) return out.clear(), false;
            out.insert(out.end(), in.p, in.p + t + 1);
            in.p += t + 1;
            continue;
        }
        // The short form ends at 0xFE, 126 + 3 = 129 bytes, so the long form counts from 130.
        // Token 0x85 means 5 + 3 = 8 bytes.
        std::uint64_t length = t == 0xFF ? in.num() + 130 : (t & 0x7F) + 3;
        std::uint64_t distance = in.get(2);
        if (in.bad || distance == 0 || distance > out.size() || out.size() + length > n)
            return out.clear(), false;
        // The copy goes byte by byte because a match may overlap its own output: after "A",
        // distance 1 and length 4 give "AAAAA".
        for (std::uint64_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    }
    if (in.left() != 0) return out.clear(), false;
    return true;
}

namespace {

// A token holds at most 128 literals, so 300 bytes become runs of 128, 128 and 44. Zero bytes
// write no token.
void literals(Out& o, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        std::size_t run = std::min<std::size_t>(n, 128);
        o.u8(run - 1).raw(p, run);
        p += run;
        n -= run;
    }
}

} // namespace

Bytes lzLiterals(const std::uint8_t* data, std::size_t size) {
    Out o;
    o.num(size);
    literals(o, data, size);
    return o.bytes;
}

Bytes lzPack(const std::uint8_t* data, std::size_t size) {
    Out o;
    o.num(size);
    std::size_t i = 0, pending = 0;
    while (i < size) {
        std::size_t best = 0, bestDistance = 0;
        // Distances are tried from the nearest out and only a longer match replaces the best, so
        // ties keep the shorter distance. A match may run past i into its own output, which
        // lzUnpack repeats correctly.
        for (std::size_t d = 1; d <= std::min<std::size_t>(i, 1024); ++d) {
            std::size_t len = 0;
            while (i + len < size && data[i + len] == data[i + len - d]) ++len;
            if (len > best) best = len, bestDistance = d;
        }
        // Bytes without a good match stay pending and go out as one stretch of literals before the
        // next match, or at the end.
        if (best < 4) {
            ++i;
            continue;
        }
        literals(o, data + pending, i - pending);
        if (best <= 129)
            o.u8(0x80 | (best - 3));
        else
            o.u8(0xFF).num(best - 130);
        o.u16(bestDistance);
        i += best;
        pending = i;
    }
    literals(o, data + pending, size - pending);
    return o.bytes;
}

} // namespace kr::testserver
