// kr::app::ViewMap, the application object's map input and map elements:
// kr.map and kr.minimap over the scene and the explored map, the minimap and
// world-map pictures, the map's buttons with their world clicks, the item
// picked up from a tile for a drag and its drop, and the player's turn. A
// part of View, made with it and reaching its scene, host, interface and
// world link.
#pragma once

#include "app/input_names.hpp"
#include "app/map_buttons.hpp"
#include "app/map_picture.hpp"
#include "base/script/call.hpp"
#include "net/world_link.hpp"
#include "render/device.hpp"
#include "ui/view.hpp"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kr::script {
struct MapContext;
} // namespace kr::script

namespace kr::app {

class View;
class Window;

class ViewMap {
  public:
    explicit ViewMap(View& view);
    ~ViewMap();
    ViewMap(const ViewMap&) = delete;
    ViewMap& operator=(const ViewMap&) = delete;

    // kr.map and kr.minimap, with a map scene.
    void provideMap();
    // The minimap's colours from the palette and the data's "mapcolor".
    void mapColors();
    // The interface's minimap drawing and the host's minimap spot, mark and
    // module release hooks.
    void hookMapElements();
    // The player's tile (the predicted one during a step), or the element's
    // whole decimal attributes x and y (both) and z; false without a scene.
    bool pickAt(const ui::Element& element, std::int32_t& x, std::int32_t& y,
                std::int32_t& z) const;
    // The newest mark near a minimap element's point; 0 for none.
    std::int32_t markUnder(const ui::Element& element, std::int32_t x, std::int32_t y,
                           std::int32_t z) const;
    // What an unloading module leaves in the map: its marks, ground effects,
    // beside pictures and tags.
    void releaseMapModule(std::int32_t module);
    void minimapPicture(render::Device& device, const ui::Element& element, const ui::Rect& rect,
                        const ui::View::MinimapGrid& grid);
    // The tile under the pointer on the shown floor and the first creature
    // of the link standing on it (kr.lang's pointer); nothing offline, off
    // the map or over the interface.
    void mapPointer(kw::script::Call& call);

    // The interface's drops: a thing dragged from the map is recognised by
    // the drag ghost; everything else goes to the host as it came.
    void routeDrop(ui::Element& source, ui::Element& target);
    void routeDropOutside(ui::Element& source, float x, float y);
    // A button event the interface did not take: clicks, the middle click
    // and the left press on the map; true when taken.
    bool mapButton(const InputEvent& event);
    // A button released over the interface ends its map click.
    void releasedElsewhere(std::int32_t button) { mapButtons.releasedElsewhere(button); }
    // Map input: a click raises "world.click" (false outside the scene), a
    // left press may pick up the tile's top item for a drag, which dropped
    // outside every element raises "world.drop".
    bool clickWorld(const InputEvent& event, std::string_view button);
    void pressWorld(const InputEvent& event);
    void dropOnWorld(float x, float y);
    // The picked-up item {type, count, tag, place}, place the tile it left.
    kw::script::Ref stackTable();
    // Sends the turn, faces the walker and raises "self.turn"; directions
    // above 3 do nothing.
    void turnSelf(std::int32_t direction);

    // The item picked up from the map and the tile it left.
    struct WorldDrag {
        std::uint32_t item = 0; // number | count << 16
        std::int32_t x = 0, y = 0, floor = 0;
    };
    const WorldDrag& worldDrag() const { return worldDrag_; }
    const MapPicture& minimapPlace() const { return minimapPlace_; }

  private:
    void itemsOn(std::int32_t x, std::int32_t y, std::int32_t floor,
                 std::vector<std::uint32_t>& out) const;
    void drawMapMarks(render::Device& device, const ui::Rect& rect, const ui::View::MinimapGrid& g,
                      const ui::Element& element, std::int32_t cx, std::int32_t cy,
                      std::int32_t floor);
    void drawPlayerArrow(render::Device& device, const ui::View::MinimapGrid& g, std::int32_t cx,
                         std::int32_t cy, std::int32_t floor);

    View& view_;
    WorldDrag worldDrag_;
    MapButtons mapButtons;
    std::vector<render::Color> minimapColors; // from mapColors
    MapPicture minimapPlace_{256}, worldMapPlace{1024};
    std::unique_ptr<script::MapContext> mapContext; // over the host: goes before it
    std::vector<PixelRun> mapRuns_;                 // reused by the marks and the arrow each frame
    std::vector<net::WorldLink::EntitySummary> pointerEntities; // reused by mapPointer
};

} // namespace kr::app
