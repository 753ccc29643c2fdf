// Chunks in the server's encoding, as the world builder writes them.
#include "fuzz/seeds/seeds.hpp"
#include "fuzz/world/world_seeds.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    kr::worldbuild::World w = kwfuzz::sampleWorld();
    int n = 0;
    for (const kr::worldbuild::ChunkRecord& c : w.chunks())
        seeds.put("wire-" + std::to_string(n++),
                  kr::worldbuild::encodeWire(w.chunk(c.cx, c.cy, c.floor)));
    seeds.put("large-value", kr::worldbuild::encodeWire({{2, 3, 0, {{100, 0}, {200, 1u << 20}}}}));
}
