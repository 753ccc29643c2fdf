// Chunk data of world files as the world builder writes it, behind the
// target's tile count hint.
#include "fuzz/seeds/seeds.hpp"
#include "fuzz/world/world_seeds.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    int n = 0;
    for (const kr::worldbuild::ChunkRecord& c : kwfuzz::sampleWorld().chunks()) {
        kw::Bytes seed = {std::uint8_t(c.tiles.size() / 256 + 1)};
        kw::Bytes data = kr::worldbuild::chunkData(c);
        seed.insert(seed.end(), data.begin(), data.end());
        seeds.put("chunk-" + std::to_string(n++), seed);
    }
}
