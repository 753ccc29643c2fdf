// The small world the world targets' seed makers write in their forms: two
// floors, stacked items with values, a tile with flags, items with text.
#pragma once

#include "tools/worldbuild/lib/world_writer.hpp"

namespace kwfuzz {

inline kr::worldbuild::World sampleWorld() {
    kr::worldbuild::World w;
    for (int y = 30; y < 36; ++y)
        for (int x = 30; x < 70; ++x) w.put(x, y, 7, std::uint16_t(100 + (x + y) % 3));
    w.put(31, 31, 7, 205, 3);
    w.put(31, 31, 7, 206);
    w.at(40, 32, 7).flags = 0x04;
    w.put(64, 64, 6, 101);
    return w;
}

} // namespace kwfuzz
