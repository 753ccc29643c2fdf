// World files as the world builder writes them, in the target's odd form: a
// first byte that stands for the magic, version and form, then the rest.
#include "fuzz/seeds/seeds.hpp"
#include "fuzz/world/world_seeds.hpp"

#include <algorithm>

namespace {

void putFile(kwfuzz::Seeds& seeds, const std::string& name, const kw::Bytes& file) {
    const std::uint8_t front[] = {'K', 'W', 'M', 'P', 1, 0, 5, 0};
    if (file.size() < 8 || !std::equal(front, front + 8, file.begin()))
        seeds.fail("the builder's world file has another front");
    kw::Bytes seed = {1};
    seed.insert(seed.end(), file.begin() + 8, file.end());
    seeds.put(name, seed);
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    using namespace kr::worldbuild;
    putFile(seeds, "world", kwfuzz::sampleWorld().worldFile());
    ChunkRecord c{1, 1, 7, {{3, 4, 0x10, {{100, 0, 0, 0}, {300, 9, 0x01, 0}, {301, 0, 0x10, 6}}}}};
    putFile(seeds, "texts", writeWorldFile({c}));
}
