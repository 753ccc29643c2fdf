// kr.map and kr.minimap over a small context (the host, the map scene, the
// explored map, the followed entity and the picture counters): the camera,
// zoom and upper floors, screen points and tiles, doors, following, walkable
// tiles, minimap colours, the modules' own marks and the minimap's counters.
// The application keeps the context alive as long as its host.
#pragma once

#include "scene/map_scene.hpp"
#include "script/host.hpp"
#include "world/minimap.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kr::script {

// What kr.minimap.stats reports beside the explored map's own counters.
struct MapCounters {
    std::uint64_t uploads = 0;      // minimap picture writes
    std::uint64_t worldUploads = 0; // world-map picture writes
    std::uint64_t worldPieces = 0;  // world-map blocks read from its pack
    std::uint64_t fromDisk = 0;     // chunks the game connection read from its cache file
};

struct MapContext {
    Host& host;
    kr::MapScene& scene;
    kr::world::Minimap* minimap = nullptr;
    std::uint32_t& followId;               // the entity the view follows; 0 the player
    std::function<MapCounters()> counters; // empty: all 0
};

// Offers the fifteen functions in their order; mark, unmark and marks are
// bound to the calling module, which owns its marks.
void offerMap(MapContext& context);

// A mark's options as kr.minimap.mark reads them.
struct MarkOptions {
    std::uint8_t color = 210;
    bool edge = false;
    std::string label;
};
inline constexpr std::size_t kMarkLabelBytes = 64;
inline constexpr std::uint8_t kPaletteColors = 216;

// Reads the options table (an empty reference keeps the defaults); false with
// the call's failure text in `error`.
bool readMarkOptions(kw::script::Engine& engine, const kw::script::Ref& table, MarkOptions& out,
                     std::string& error);

} // namespace kr::script
