// A creature file as the world builder writes it.
#include "fuzz/seeds/seeds.hpp"
#include "tools/worldbuild/lib/world_writer.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    using namespace kr::worldbuild;
    seeds.put(
        "creatures",
        creatureFile({{1, "wild", 30, 0x01020304, 1, "Rat"}, {2, "tame", 31, 0, 0, "Old Dog"}},
                     {{1, 100, 100, 7, 2}, {1, 101, 100, 7, 0}, {2, 5, 6, 3, 3}}));
}
