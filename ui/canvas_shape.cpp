// The least number counts of canvas shapes and their finiteness check.
#include "ui/canvas_shape.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

// Drawing code indexes numbers up to these counts without further checks. An arc needs its centre,
// radius and two angles; a path needs two points for one segment.
std::size_t leastNumbers(ShapeKind kind) {
    switch (kind) {
    case ShapeKind::Rect:
    case ShapeKind::Line:
    case ShapeKind::Path:
    case ShapeKind::Creature:
        return 4;
    case ShapeKind::Circle:
    case ShapeKind::Ring:
        return 3;
    case ShapeKind::Arc:
        return 5;
    case ShapeKind::Text:
    case ShapeKind::Image:
        return 2;
    }
    return 0;
}

bool finiteShape(const CanvasShape& shape) {
    // An empty number list passes; the count is checked separately when drawing.
    return std::isfinite(shape.width) && std::all_of(shape.numbers.begin(), shape.numbers.end(),
                                                     [](float v) { return std::isfinite(v); });
}

} // namespace kr::ui
