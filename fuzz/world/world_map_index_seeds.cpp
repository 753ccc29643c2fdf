// World-map indexes as the world builder writes them: one floor at one
// level, and several floors at four and eight levels with blocks spread out.
#include "fuzz/seeds/seeds.hpp"
#include "tools/worldbuild/lib/world_map_builder.hpp"

namespace {

kr::worldbuild::WorldMapFloor floorWith(int floor, int levels,
                                        std::vector<std::pair<int, int>> blocks) {
    kr::worldbuild::WorldMapFloor f;
    f.floor = floor;
    f.levels.resize(std::size_t(levels));
    for (auto [bx, by] : blocks) f.levels[0][{bx, by}] = std::vector<std::uint8_t>(16, 7);
    return f;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    using kr::worldbuild::worldMapIndex;
    seeds.put("one", worldMapIndex(1, {floorWith(7, 1, {{0, 0}})}));
    seeds.put("four", worldMapIndex(4, {floorWith(7, 4, {{3, 4}, {5, 9}}),
                                        floorWith(6, 4, {{4, 4}}), floorWith(0, 4, {{1, 2}})}));
    seeds.put("eight", worldMapIndex(8, {floorWith(15, 8, {{0, 0}, {31, 31}})}));
}
