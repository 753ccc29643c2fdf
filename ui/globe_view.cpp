// The view's globe operations: the globe state of an element made on first
// need, its context (attributes, boxes, scale, clock), the script-facing
// moves, state, spot, veil and weather, and the pointer operations the
// input handling calls, with landings queued for "on:land".
#include "ui/view.hpp"

#include <cmath>

namespace kr::ui {

// Indexes from 0 name the element's own shapes and -1 means none. From -2 down they name marker
// shapes: -2 is marker 0, -3 is marker 1. The pointer is borrowed from the shape and lasts no
// longer than its pin.
const GlobePin* Element::globePin(std::int32_t index) const {
    if (!globe || index == -1) return nullptr;
    if (index >= 0)
        return std::size_t(index) < shapes.size() ? shapes[std::size_t(index)].pin.get() : nullptr;
    const std::size_t marker = std::size_t(-(std::int64_t(index) + 2));
    return marker < globe->markerShapes.size() ? globe->markerShapes[marker].pin.get() : nullptr;
}

namespace {

// The lookup holds a reference to the element, so it must not outlive it; here it is passed
// straight into a call.
PinLookup pinsOf(const Element& e) {
    return [&e](std::int32_t index) { return e.globePin(index); };
}

// A box with a coordinate outside the float range counts as empty, so that
// the globe's projection, drags and zooms keep finite angles.
Rect finiteBox(const Rect& r) {
    const bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
                        std::isfinite(r.height);
    return finite ? r : Rect{};
}

} // namespace

// Built anew for each operation, so attribute, box and scale changes take effect at the next call.
GlobeContext View::globeContext(const Element& e) const {
    GlobeContext c;
    c.attributes = readGlobeAttributes(e);
    c.box = finiteBox(e.box);
    const Style& s = e.style;
    // Padding wider than the box gives an empty content box, not a negative one. The second check
    // is needed because sums of finite floats can still overflow.
    c.content = finiteBox({c.box.x + s.paddingLeft, c.box.y + s.paddingTop,
                           std::max(c.box.width - s.paddingX(), 0.0f),
                           std::max(c.box.height - s.paddingY(), 0.0f)});
    c.scale = scale_;
    c.now = now_;
    c.reduceMotion = reduceMotion_;
    return c;
}

Globe& View::globeOf(Element& e) {
    if (!e.globe) {
        e.globe = std::make_shared<Globe>();
        // Set at creation so that the globe's destructor can hand over its veil texture.
        e.globe->releaseQueue = releaseList;
    }
    // The start values depend on the context, which is built here only for a globe not yet
    // started.
    if (!e.globe->started) startGlobe(*e.globe, globeContext(e));
    return *e.globe;
}

// Being const, it cannot make the globe, so the pointer passed on may be null.
GlobeProjection View::globeProjection(const Element& e) const {
    return kr::ui::globeProjection(globeContext(e), e.globe.get());
}

double View::leastZoom(const Element& e) const { return kr::ui::leastZoom(globeContext(e)); }

void View::stepGlobe(Element& e) {
    Globe& g = globeOf(e);
    // The landing is queued by id and module rather than by pointer, so the entry does not depend
    // on the element staying alive.
    if (kr::ui::stepGlobe(g, globeContext(e))) landings.push_back({e.id, e.root().module});
}

// False means no globe element has this id. Numbers that are not finite are passed over in the
// move itself and still give true.
bool View::moveGlobe(std::int32_t module, std::string_view id, const GlobeMove& move) {
    Element* e = find(id, module);
    if (!e || e->kind != "globe") return false;
    kr::ui::moveGlobe(globeOf(*e), globeContext(*e), move);
    return true;
}

// Not const, since asking for the state makes and starts the globe if need be.
std::optional<GlobeState> View::globeState(std::int32_t module, std::string_view id) {
    Element* e = find(id, module);
    if (!e || e->kind != "globe") return std::nullopt;
    return kr::ui::globeState(globeOf(*e), globeContext(*e));
}

std::optional<ScreenSpot> View::globeSpot(std::int32_t module, std::string_view id, double x,
                                          double y) const {
    const Element* e = find(id, module);
    if (!e || e->kind != "globe") return std::nullopt;
    // Uses the projection alone, so asking for a spot does not create the globe state.
    return toScreen(globeProjection(*e), x, y);
}

bool View::setGlobeVeil(std::int32_t module, std::string_view id, std::int32_t wide,
                        std::int32_t high, double square, std::string_view seen) {
    Element* e = find(id, module);
    if (!e || e->kind != "globe") return false;
    // A size out of range clears the veil, and the result is still true.
    kr::ui::setGlobeVeil(globeOf(*e), wide, high, square, seen);
    return true;
}

bool View::setGlobeWeather(std::int32_t module, std::string_view id, std::vector<GlobeCell> cells) {
    Element* e = find(id, module);
    if (!e || e->kind != "globe") return false;
    // The list replaces the previous weather whole; an empty one clears it.
    kr::ui::setGlobeWeather(globeOf(*e), std::move(cells));
    return true;
}

void View::startGlobeDrag(Element& e, float x, float y) {
    kr::ui::startGlobeDrag(globeOf(e), globeContext(e), x, y);
}

void View::dragGlobe(Element& e, float x, float y) {
    kr::ui::dragGlobe(globeOf(e), globeContext(e), x, y);
}

void View::releaseGlobe(Element& e) { kr::ui::releaseGlobe(globeOf(e), globeContext(e)); }

// A zoom in past the ceiling may start a landing here, which a later stepGlobe queues when the
// move ends.
void View::zoomGlobeAt(Element& e, float x, float y, double factor) {
    kr::ui::zoomGlobeAt(globeOf(e), globeContext(e), x, y, factor);
}

// True for the second click of a double click, even when it fell off the globe and zoomed nothing.
bool View::clickGlobe(Element& e, float x, float y) {
    return kr::ui::clickGlobe(globeOf(e), globeContext(e), x, y, pinsOf(e));
}

void View::pointGlobe(Element& e, float x, float y) {
    kr::ui::pointGlobe(globeOf(e), globeContext(e), x, y, pinsOf(e));
}

// Returns an index in the numbering of globePin, with -1 when no pin is near enough.
std::int32_t View::globeHitAt(Element& e, float x, float y) {
    return kr::ui::globeHitAt(globeOf(e), scale_, x, y, pinsOf(e));
}

} // namespace kr::ui
