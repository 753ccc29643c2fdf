// The server chunk decoder on arbitrary bytes: no read outside the input, a
// refusal leaves the chunk empty, and an accepted chunk is consistent. No
// tile appears twice in an accepted chunk.
#include "chunk_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kr::world::Chunk c;
    bool ok = kr::world::Chunk::readWire({data, size}, c);
    kr::world::fuzz::check(ok, c);
    if (ok) {
        int held = 0;
        for (std::int16_t cell : c.grid) held += cell >= 0;
        if (std::size_t(held) != c.tiles.size()) std::abort();
    }
    return 0;
}
