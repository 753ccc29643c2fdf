// A world source over another that adds creatures walking back and forth on
// straight routes, missiles and floating texts, all moved by an injected
// clock; for frames and benchmarks of a busy map.
#pragma once

#include "world/source.hpp"

#include <string>
#include <utility>
#include <vector>

namespace scenetest {

class Crowd : public kr::world::Source {
  public:
    struct Member {
        int x = 0, y = 0, z = 7; // where the route begins
        int dx = 1, dy = 0;      // one step of the route
        int steps = 4;           // steps out before it turns back
        double stepSeconds = 0.5;
        kr::world::CreatureView view;
    };

    explicit Crowd(kr::world::Source& inner) : inner_(inner) {}

    // Adds a walker; its name is kept by the crowd.
    void add(Member m, std::string name);
    // Moves every walker to where it is at `now`.
    void tick(double now);

    std::vector<kr::world::Missile> missileList;
    std::vector<kr::world::FloatingText> textList;

    bool chunk(int cx, int cy, int z, kr::world::Chunk& out) override;
    bool loadChunk(int cx, int cy, int z, kr::world::Chunk& out) override;
    std::uint64_t chunkRevision() override { return inner_.chunkRevision(); }
    std::uint64_t tileRevision() override { return inner_.tileRevision(); }
    void creaturesAt(int x, int y, int z, std::vector<kr::world::CreatureView>& out) override;
    void effectsAt(int x, int y, int z, std::vector<kr::world::TileEffect>& out) override;
    void effectsIn(int z, int x0, int y0, int x1, int y1,
                   std::vector<kr::world::PlacedEffect>& out) override;
    const std::vector<kr::world::Missile>* missiles() override { return &missileList; }
    const std::vector<kr::world::FloatingText>* texts() override { return &textList; }

  private:
    kr::world::Source& inner_;
    std::vector<Member> members_;
    std::vector<std::string> names_;
    std::vector<std::pair<std::uint64_t, std::size_t>> where_; // tile key, member; sorted
};

} // namespace scenetest
