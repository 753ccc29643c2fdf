// What the interface asks of the game through its hooks, in the parts that
// need no device: the animation phase of a thing shown in a slot, the item
// tooltip text, and the marker shapes drawn over a globe.
#pragma once

#include "assets/object_table.hpp"
#include "render/types.hpp"
#include "ui/canvas_shape.hpp"
#include "ui/thing.hpp"
#include "world/minimap.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::app {

// The phase to draw `thing` of type `info` at, from the thing's clock:
// always-animated creatures cycle once a second, walking creatures run
// through their walking phases, animated items step at their frame time (or
// one made from the phase count), standing creatures breathe through their
// idle phases twice a second.
int thingPhase(const assets::ObjectInfo& info, const ui::Thing& thing);

// The tooltip of an item: the name with its first ASCII letter raised, " (n)"
// for a count above 1, then "\n" and the description when there is one;
// empty without a name.
std::string itemTooltipText(std::string_view name, std::string_view description,
                            std::uint32_t count);

struct MarkerPin {
    ui::ShapeKind kind = ui::ShapeKind::Circle; // Circle or Ring
    float radius = 0;
    render::Color color = 0;
    float width = 1;
    float pulse = 0;
    float from = 0;
    std::string_view tip;
};

// Appends one marker at a tile; floors above ground (below 7) shift it one
// tile up and left per floor.
void addMarkerPin(std::vector<ui::CanvasShape>& list, std::int32_t x, std::int32_t y,
                  std::int32_t floor, const MarkerPin& pin);

// The shapes of the explored map's marks, in order, then the four of the
// player's tile.
void appendMarks(std::vector<ui::CanvasShape>& list, std::span<const world::Minimap::Mark> marks,
                 std::int32_t playerX, std::int32_t playerY, std::int32_t playerFloor);
// The same in place of the list's shapes, reusing their storage.
void replaceMarks(std::vector<ui::CanvasShape>& list, std::span<const world::Minimap::Mark> marks,
                  std::int32_t playerX, std::int32_t playerY, std::int32_t playerFloor);

} // namespace kr::app
