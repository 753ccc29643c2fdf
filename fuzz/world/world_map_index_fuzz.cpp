// The world map's index reader on arbitrary bytes: an accepted index has 1 to
// 8 levels, and a refused one leaves the map as it was.
#include "world/world_map.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kr::world::WorldMap map(1);
    bool ok = map.readIndex({data, size});
    if (ok && (map.levels() < 1 || map.levels() > 8)) std::abort();
    if (!ok && (map.levels() != 4 || !map.entries().empty())) std::abort();
    std::vector<std::uint8_t> out;
    map.copyRect(0, size ? data[0] : 0, -3, -3, 9, 9, out); // not loaded: all 255
    for (std::uint8_t c : out)
        if (c != 255) std::abort();
    return 0;
}
