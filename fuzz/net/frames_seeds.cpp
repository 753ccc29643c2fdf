// Inputs of the frames target in its sealing form (first byte odd): frame
// bodies behind one-byte sizes, plain or LZ-packed, each a tick delta and a
// run of server messages from the test server's encoders.
#include "base/lz.hpp"
#include "fuzz/net/server_runs.hpp"
#include "fuzz/seeds/seeds.hpp"

namespace {

// A frame body: the flag byte (bit 0: LZ), then the tick delta and messages.
kw::Bytes body(kw::ByteView messages, std::uint64_t delta, bool packed) {
    kw::Bytes plain;
    kw::appendVarint(plain, delta);
    plain.insert(plain.end(), messages.begin(), messages.end());
    kw::Bytes out = {std::uint8_t(packed ? 1 : 0)};
    kw::Bytes rest = packed ? kw::lzCompress(plain) : plain;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    const auto runs = kwfuzz::serverRuns();
    for (int packed = 0; packed < 2; ++packed) {
        // The low bits above the form pick the piece size the stream is fed in.
        kw::Bytes input = {std::uint8_t(1 | (packed ? 0x20 : 0x02))};
        std::uint64_t delta = 1;
        for (const auto& run : runs) {
            kw::Bytes b = body(run, delta, packed != 0);
            if (b.size() > 255) continue;
            input.push_back(static_cast<std::uint8_t>(b.size()));
            input.insert(input.end(), b.begin(), b.end());
            delta *= 3;
        }
        seeds.put(packed ? "packed" : "plain", input);
    }
}
