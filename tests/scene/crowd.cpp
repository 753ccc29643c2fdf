// The walking crowd: routes walked out and back at a fixed pace, each
// walker reported on the tile it is stepping into with its walking offset.
#include "tests/scene/crowd.hpp"

#include "world/keys.hpp"

#include <algorithm>
#include <cmath>

namespace scenetest {

// Gives every member its name again, not just the new one: growing names_ can move the strings,
// which would break a view that refers to them. The walker shows up on no tile until the next tick
// fills where_.
void Crowd::add(Member m, std::string name) {
    names_.push_back(std::move(name));
    members_.push_back(m);
    for (std::size_t i = 0; i < members_.size(); ++i) members_[i].view.name = names_[i];
    where_.reserve(members_.size());
}

void Crowd::tick(double now) {
    where_.clear();
    for (std::size_t i = 0; i < members_.size(); ++i) {
        Member& m = members_[i];
        // Times before zero count as the start of the route. stepSeconds must not be zero and
        // steps must be at least 1, since both end up as divisors.
        const double t = std::max(now, 0.0) / m.stepSeconds;
        const long k = long(std::floor(t)) % (2 * m.steps);
        const float p = float(t - std::floor(t));
        const bool out = k < m.steps;
        // With steps = 4, k runs from 0 to 7: k = 3 goes from 3 to 4, k = 4 turns back from 4 to
        // 3, and k = 7 ends at 0.
        const int from = out ? int(k) : int(2 * m.steps - k);
        const int to = out ? from + 1 : from - 1;
        const int sx = out ? m.dx : -m.dx, sy = out ? m.dy : -m.dy;
        const int tx = m.x + to * m.dx, ty = m.y + to * m.dy;
        // The offset is the part of the step still to go, since the walker already counts as on
        // the target tile: 0.75 of a tile when p is 0.25.
        m.view.offsetX = float(sx) * (1 - p);
        m.view.offsetY = float(sy) * (1 - p);
        m.view.stepProgress = p;
        m.view.facing = sy < 0 ? 0 : sy > 0 ? 2 : sx > 0 ? 1 : 3;
        where_.push_back({kr::world::tileKey(tx, ty, m.z), i});
    }
    // creaturesAt searches where_ by bisection, so it must be sorted before any lookup.
    std::sort(where_.begin(), where_.end());
}

bool Crowd::chunk(int cx, int cy, int z, kr::world::Chunk& out) {
    return inner_.chunk(cx, cy, z, out);
}

bool Crowd::loadChunk(int cx, int cy, int z, kr::world::Chunk& out) {
    return inner_.loadChunk(cx, cy, z, out);
}

void Crowd::creaturesAt(int x, int y, int z, std::vector<kr::world::CreatureView>& out) {
    inner_.creaturesAt(x, y, z, out);
    const std::uint64_t key = kr::world::tileKey(x, y, z);
    // Index 0 makes the smallest pair for this key, so the search lands on the tile's first
    // walker.
    auto it = std::lower_bound(where_.begin(), where_.end(), std::pair{key, std::size_t(0)});
    for (; it != where_.end() && it->first == key; ++it) out.push_back(members_[it->second].view);
}

void Crowd::effectsAt(int x, int y, int z, std::vector<kr::world::TileEffect>& out) {
    inner_.effectsAt(x, y, z, out);
}

void Crowd::effectsIn(int z, int x0, int y0, int x1, int y1,
                      std::vector<kr::world::PlacedEffect>& out) {
    inner_.effectsIn(z, x0, y0, x1, y1, out);
}

} // namespace scenetest
