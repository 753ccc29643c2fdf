// The world source of an offline world: tiles from a world file, creatures
// from a creature file of types and placements. Nothing moves or changes
// after loading, so both revisions stay 0 for ever.
#pragma once

#include "world/keys.hpp"
#include "world/source.hpp"
#include "world/world_file.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kr::world {

class FileSource : public Source {
  public:
    struct Placement {
        std::uint16_t look = 0;
        std::uint32_t colors = 0;
        std::uint8_t addons = 0;
        std::uint16_t x = 0, y = 0;
        std::uint8_t floor = 0;
        std::uint8_t facing = 0;
        std::uint32_t name = 0; // index in the name list
    };

    WorldFile& worldFile() { return world_; }
    const WorldFile& worldFile() const { return world_; }

    // Opens the world file, then, when creaturesPath is not empty, the
    // creature file; sets the creature flag from whether a path was given.
    bool load(std::string_view mapPath, std::string_view creaturesPath, std::string& error);
    // Reads a creature file, replacing the creature data read before.
    bool readCreatures(std::string_view path, std::string& error);
    // Reads creature file text; malformed lines are skipped.
    void parseCreatures(std::string_view text);

    // Whether a creature file was named; creaturesAt answers only when set.
    bool creatures = false;

    std::span<const Placement> placementsAt(int x, int y, int z) const;
    std::span<const Placement> placements() const { return placements_; }
    std::string_view name(std::uint32_t index) const;

    bool chunk(int cx, int cy, int z, Chunk& out) override;
    void creaturesAt(int x, int y, int z, std::vector<CreatureView>& out) override;

  private:
    void index();

    WorldFile world_;
    std::vector<Placement> placements_; // sorted by placement key
    std::string nameText_;              // every name, back to back
    std::vector<std::uint32_t> nameEnds_;
    std::unordered_map<std::uint64_t, std::uint32_t, KeyHash> first_;
};

} // namespace kr::world
