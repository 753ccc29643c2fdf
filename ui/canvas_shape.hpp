// The shapes of canvas and globe elements: one record per rectangle, line,
// path, disc, ring, arc, text, picture or creature, in the element's
// unscaled units, and the globe options a shape may carry.
#pragma once

#include "render/types.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kr::ui {

enum class ShapeKind : std::uint8_t {
    Rect = 0,
    Line = 1,
    Path = 2,
    Circle = 3,
    Ring = 4,
    Arc = 5,
    Text = 6,
    Image = 7,
    Creature = 8,
};

// The least count of numbers a shape of the kind needs to draw anything.
std::size_t leastNumbers(ShapeKind kind);

// How a shape sits on a globe: zooms it shows between (0 no limit), screen
// offset (unscaled pixels), radius in map units of dots and rings, their
// outline, a ring's pulse, the seconds of a path's running light, whether a
// label ignores the others, direction frames of a picture, and the texts of
// picking, tooltip and label font ("name size").
struct GlobePin {
    float from = 0, to = 0;
    float dx = 0, dy = 0;
    float area = 0;
    render::Color edge = 0;
    float pulse = 0;
    float run = 0;
    bool free = false;
    std::int32_t frames = 0;
    std::string key, tip, font;
};

struct CanvasShape {
    ShapeKind kind = ShapeKind::Rect;
    std::vector<float> numbers;
    render::Color color = 0;
    float width = 0;  // stroke width; a creature's direction
    std::string text; // text, picture name, or a globe shape's label
    std::shared_ptr<GlobePin> pin;
};

// Whether a shape holds only finite numbers and width.
bool finiteShape(const CanvasShape& shape);

} // namespace kr::ui
