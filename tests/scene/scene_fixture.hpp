// Fixtures of the map scene suites: an object table of hand-made types whose
// every sprite is a flat square of its own colour, written as an asset pack;
// a world source held in memory whose chunks, creatures, effects, missiles
// and texts a test sets and whose chunk reads it counts; and a scene over
// both.
#pragma once

#include "assets/object_table.hpp"
#include "assets/sprites.hpp"
#include "scene/map_scene.hpp"
#include "world/keys.hpp"
#include "world/source.hpp"

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace scenetest {

using kr::assets::ObjectFlag;
using kr::assets::ObjectInfo;
using kr::assets::ObjectKind;

// Object types by kind and id; ids left out below the largest become blank
// types with one empty sprite. Sprite k is a 32 x 32 square in the
// bottom-right corner of its box, coloured spriteColor(k).
class Objects {
  public:
    ObjectInfo& add(ObjectKind kind, std::uint32_t id, std::uint32_t flags = 0);
    // The table as the reader gives it back, and the pack holding it.
    kr::assets::ObjectTable table() const;
    std::string writePack(const std::string& name) const;

  private:
    std::map<std::uint32_t, ObjectInfo> kinds_[4];
};

kr::render::Color spriteColor(std::uint32_t sprite);

// A world held in memory.
class TestWorld : public kr::world::Source {
  public:
    struct Item {
        std::uint16_t id;
        std::uint16_t value = 0;
    };
    // Replaces the tile's stack (an empty list makes a tile without items).
    void put(int x, int y, int z, std::initializer_list<Item> items);
    void put(int x, int y, int z, const std::vector<Item>& items);
    void fill(int x0, int y0, int x1, int y1, int z, std::uint16_t ground);
    void removeChunk(int cx, int cy, int z);

    std::vector<kr::world::CreatureView> creatures; // with their tiles below
    std::vector<std::array<int, 3>> creatureTiles;
    void addCreature(int x, int y, int z, const kr::world::CreatureView& v);
    std::vector<kr::world::PlacedEffect> effects; // with floors below
    std::vector<int> effectFloors;
    void addEffect(int x, int y, int z, const kr::world::TileEffect& e);
    std::vector<kr::world::Missile> missileList;
    std::vector<kr::world::FloatingText> textList;
    std::uint32_t target = 0, followed = 0;

    std::uint64_t chunkRev = 0, tileRev = 0;
    int chunkReads = 0;

    bool chunk(int cx, int cy, int z, kr::world::Chunk& out) override;
    std::uint64_t chunkRevision() override { return chunkRev; }
    std::uint64_t tileRevision() override { return tileRev; }
    void creaturesAt(int x, int y, int z, std::vector<kr::world::CreatureView>& out) override;
    void effectsIn(int z, int x0, int y0, int x1, int y1,
                   std::vector<kr::world::PlacedEffect>& out) override;
    const std::vector<kr::world::Missile>* missiles() override { return &missileList; }
    const std::vector<kr::world::FloatingText>* texts() override { return &textList; }
    std::uint32_t targetId() override { return target; }
    std::uint32_t followId() override { return followed; }

  private:
    // Tiles by tile key, stacks bottom first.
    std::map<std::uint64_t, std::vector<Item>> tiles_;
};

// A path under the build folder for files the suites write.
std::string outputPath(const std::string& name);

// Sprites opened on a pack; fails the test when it cannot be opened.
std::unique_ptr<kr::assets::Sprites> openSprites(const std::string& pack);

} // namespace scenetest

namespace scenetest {

// The first place where a frame's draw calls break the drawing order of the
// floors (deepest first), the passes of a floor (ground, effects under,
// flat items, the tiles row by row, effects over, pictures over, heat,
// missiles) and the layers within a tile; empty when there is none.
std::string orderFault(const std::vector<kr::MapScene::DrawCall>& calls);

// How many calls of a kind (and of a floor, unless floor is -1).
std::size_t countCalls(const std::vector<kr::MapScene::DrawCall>& calls,
                       kr::MapScene::DrawCall::What what, int floor = -1);

} // namespace scenetest

namespace kr {

// Writes into a scene's sky state around its setters, for tests that show
// the frames hold it to its ranges again.
struct MapSceneProbe {
    static MapScene::Sky& sky(MapScene& scene) { return scene.sky_; }
    static MapScene::Sky& skyTarget(MapScene& scene) { return scene.skyTarget_; }
    static float& flash(MapScene& scene) { return scene.flash_; }
};

} // namespace kr
