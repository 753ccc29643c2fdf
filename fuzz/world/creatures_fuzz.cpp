// The creature file reader on arbitrary text: every placement kept lies in
// the world, is found on its tile, and its name is a view into the reader's
// own names.
#include "world/file_source.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kr::world::FileSource s;
    s.parseCreatures({reinterpret_cast<const char*>(data), size});
    s.creatures = true;
    std::vector<kr::world::CreatureView> views;
    for (const auto& p : s.placements()) {
        if (p.floor > 15 || p.facing > 3) std::abort();
        auto here = s.placementsAt(p.x, p.y, p.floor);
        if (here.empty() || &p < here.data() || &p >= here.data() + here.size()) std::abort();
        views.clear();
        s.creaturesAt(p.x, p.y, p.floor, views);
        if (views.size() != here.size()) std::abort();
        if (views[0].name.size() > size) std::abort();
    }
    return 0;
}
