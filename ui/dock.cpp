// Dragged windows keep their place relative to the anchor their "dock"
// names, so that they stay put when the screen or the scale changes.
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <algorithm>

namespace kr::ui {

namespace {

// The offset of a position along one axis: from the first edge when the
// dock names it ("left", "top"), else from the far edge when it names that,
// else from the centre. The first edge is looked for before any length
// rule, so a dock of "left" or "top" alone is never taken as centred.
float anchorOffset(const std::string& dock, std::string_view first, std::string_view second,
                   float screen, float size, float at) {
    if (dock.find(first) != std::string::npos) return at;
    if (dock.find(second) != std::string::npos) return screen - size - at;
    return at - (screen - size) / 2;
}

} // namespace

float View::moveWindow(Element& root, float ax, float ay) {
    root.placed = true;
    const float W = layoutWidth_, H = layoutHeight_;
    const float w = root.measuredWidth, h = root.measuredHeight;
    const float x = std::clamp(ax, 0.0f, std::max(W - w, 0.0f));
    const float y = std::clamp(ay, 0.0f, std::max(H - h, 0.0f));
    const std::string& dock = root.attribute("dock");
    root.windowX = float(roundHalfAway(anchorOffset(dock, "left", "right", W, w, x)));
    root.windowY = float(roundHalfAway(anchorOffset(dock, "top", "bottom", H, h, y)));
    dirty_ = true;
    return root.windowY;
}

} // namespace kr::ui
