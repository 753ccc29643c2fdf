// The globe's motion and input: the eased hour, following the targets,
// timed moves (smootherstep, zoom in log space) that may land on the flat
// map, flings after a drag, zooming at the pointer, double clicks, the pick
// record and the hit test of pins; the veil and the weather cells.
#include "ui/globe.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

namespace {

// In radians, about 77 degrees. Drags, flings and turns toward the pointer stay within it, while
// moveGlobe takes its angles straight from anglesOf.
constexpr double kLatLimit = 1.35;
// A zoom set at once is held below this, so the planet's radius in pixels
// stays a finite number.
constexpr double kZoomLimit = 1e6;

double clampLat(double lat) { return std::clamp(lat, -kLatLimit, kLatLimit); }

// Leaves stepFollow nothing to ease. Callers then overwrite just the targets that should differ,
// often landTo.
void targetsOnView(Globe& g) {
    g.lonTo = g.lon, g.latTo = g.lat, g.zoomTo = g.zoom, g.landTo = g.land;
}

// With a land zoom of 100 the globe stops at 62, and zoomGlobeAt starts a landing past that.
double ceilingOf(const GlobeAttributes& a) { return a.land > 0 ? a.land * 0.62 : 8.0; }

// While this holds, drags and zooms are ignored, so a landing runs to its end.
bool landingRuns(const Globe& g) { return g.landing && g.moveMs > 0; }

// Turns the view (lon, lat) toward the map point under the pointer by the
// fraction f.
void turnToward(const GlobeProjection& p, double x, double y, double f, double& lon, double& lat) {
    const std::optional<MapSpot> spot = fromScreen(p, x, y);
    // A pointer off the map leaves the view as it was.
    if (!spot) return;
    const Angles a = anglesOf(p, spot->x, spot->y);
    lon += wrapAngle(a.lon - lon) * f;
    lat = clampLat(lat + (a.lat - lat) * f);
}

// Gives 0 at 0, 0.5 at 0.5 and 1 at 1, with no slope at either end, so moves start and stop
// softly.
double ease(double t) { return t * t * t * (t * (6 * t - 15) + 10); }

// Equal steps of t multiply the zoom by equal factors: halfway from 1 to 4 is 2. Both ends must be
// above zero for the logarithm.
double logLerp(double from, double to, double t) {
    return std::exp(std::log(from) + (std::log(to) - std::log(from)) * t);
}

void stepHour(Globe& g, const GlobeContext& c, double dt) {
    const double target = c.attributes.hour;
    if (!g.hourSet || c.reduceMotion) {
        g.hour = target, g.hourSet = true;
        return;
    }
    // The remainder lies within 12 hours either way, so the hour turns through midnight when that
    // is shorter: from 23 to 1 it is 2, not -22.
    double diff = std::remainder(target - g.hour, 24.0);
    // The exponential makes the pace independent of the frame rate; about 63 percent of the gap
    // closes in 0.18 seconds.
    g.hour += (1 - std::exp(-dt / 0.18)) * diff;
    // fmod keeps the sign of its argument, so a negative hour still needs the 24 added below.
    g.hour = std::fmod(g.hour, 24.0);
    if (g.hour < 0) g.hour += 24;
}

// True when the move ended with a landing.
bool stepTimedMove(Globe& g, const GlobeContext& c) {
    // The clock runs in seconds, moveMs in milliseconds.
    const double elapsed = (c.now - g.moveStart) * 1000;
    // Under reduced motion a move ends at the first frame it is stepped.
    if (elapsed >= g.moveMs || c.reduceMotion) {
        g.moveMs = 0;
        // The end values are copied rather than eased, so the view rests exactly on its targets.
        g.lon = g.lonTo, g.lat = g.latTo, g.zoom = g.zoomTo, g.land = g.landTo;
        // Read before it is cleared, so a landing is reported by one step only.
        const bool landed = g.landing;
        g.landing = false;
        return landed;
    }
    const double e = ease(std::clamp(elapsed / g.moveMs, 0.0, 1.0));
    g.lon = g.lonFrom + wrapAngle(g.lonTo - g.lonFrom) * e;
    g.lat = g.latFrom + (g.latTo - g.latFrom) * e;
    g.land = g.landFrom + (g.landTo - g.landFrom) * e;
    g.zoom = logLerp(g.zoomFrom, g.zoomTo, e);
    return false;
}

void stepFollow(Globe& g, double least, double dt) {
    // The least zoom can rise with the context, so an older target is lifted to it.
    g.zoomTo = std::max(g.zoomTo, least);
    // The 0.32 matches the factor in releaseGlobe: a fling of speed times 0.32, eased over 0.32
    // seconds, starts at the speed the drag had.
    const double a = std::exp(-dt / (g.flinging ? 0.32 : 0.11)), b = std::exp(-dt / 0.11);
    g.lon += wrapAngle(g.lonTo - g.lon) * (1 - a);
    g.lat += (g.latTo - g.lat) * (1 - a);
    g.zoom = logLerp(g.zoom, g.zoomTo, 1 - b);
    g.land += (g.landTo - g.land) * (1 - b);
}

bool finitePart(double a, double b = 0, double c = 0) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

} // namespace

Globe::~Globe() {
    // The texture is passed on, not freed here; whoever drains the queue has to free it.
    if (veilTexture.id != 0 && releaseQueue) releaseQueue->push_back(veilTexture);
}

void startGlobe(Globe& g, const GlobeContext& c) {
    if (g.started) return;
    g.started = true;
    g.zoom = leastZoom(c);
    targetsOnView(g);
    // Without this the first step would measure its time from whatever lastStep held before.
    g.lastStep = c.now;
}

bool stepGlobe(Globe& g, const GlobeContext& c) {
    // After a stall of two seconds the easing advances by 0.1 only. Timed moves are not slowed by
    // this, since they measure from moveStart.
    const double dt = std::clamp(c.now - g.lastStep, 0.0, 0.1);
    g.lastStep = c.now;
    stepHour(g, c, dt);
    const double least = leastZoom(c);
    // A globe resting at its least zoom keeps to it when that changes. A landing is left out
    // because its target is the land zoom.
    if (g.followLeast && !g.landing) g.zoomTo = least;
    // A timed move sets the whole view itself, so following must not run in the same step; nor
    // does it during a drag, which writes the view directly.
    if (g.moveMs > 0) return stepTimedMove(g, c);
    if (!g.dragging) stepFollow(g, least, dt);
    return false;
}

void moveGlobe(Globe& g, const GlobeContext& c, const GlobeMove& m) {
    // Taken before the start values change the view, and used for both the start and the end
    // place.
    const GlobeProjection p = globeProjection(c, &g);
    const double least = leastZoom(c);
    if (m.from) {
        if (m.fromPlace && finitePart(m.fromX, m.fromY)) {
            const Angles a = anglesOf(p, m.fromX, m.fromY);
            g.lon = a.lon, g.lat = a.lat;
        }
        // Zero leaves the zoom alone, a negative value means the least zoom and keeps following
        // it.
        if (m.fromZoom != 0 && std::isfinite(m.fromZoom)) {
            g.followLeast = m.fromZoom < 0;
            g.zoom = m.fromZoom > 0 ? std::min(m.fromZoom, kZoomLimit) : least;
        }
        g.land = m.fromFlat ? 1 : 0;
        targetsOnView(g);
    }
    if (!m.to) return;
    g.lonFrom = g.lon, g.latFrom = g.lat, g.zoomFrom = g.zoom, g.landFrom = g.land;
    // Whatever the move does not name then stays put: one with a zoom alone keeps its longitude
    // and latitude.
    targetsOnView(g);
    g.landTo = m.toLand ? 1 : 0;
    if (m.toPlace && finitePart(m.toX, m.toY)) {
        const Angles a = anglesOf(p, m.toX, m.toY);
        g.lonTo = a.lon, g.latTo = a.lat;
    }
    const double ceiling = ceilingOf(c.attributes);
    if (m.toLand) {
        g.followLeast = false;
        // The floor keeps the logarithm in logLerp finite if the attribute is zero or negative.
        g.zoomTo = std::max(c.attributes.landTarget, 0.0001);
    } else if (m.toZoom != 0 && std::isfinite(m.toZoom)) {
        g.followLeast = m.toZoom < 0;
        // With a least zoom of 1 and a ceiling of 62, a request for 80 gives 62 and one for 0.5
        // gives 1.
        g.zoomTo = m.toZoom < 0 ? least : m.toZoom > ceiling ? ceiling : std::max(least, m.toZoom);
    }
    g.landing = m.toLand;
    g.flinging = g.dragging = false;
    g.moveStart = c.now;
    g.restartMove = true;
    const double ms = std::isfinite(m.ms) ? m.ms : 900;
    // At least 1, because moveMs above zero is what marks a running move. Under reduced motion the
    // next step ends it.
    g.moveMs = c.reduceMotion ? 1 : std::max(ms, 1.0);
}

GlobeState globeState(const Globe& g, const GlobeContext& c) {
    const GlobeProjection p = globeProjection(c, &g);
    // Following nears its target without quite reaching it, so small gaps count as arrived. The
    // logarithm makes the zoom tolerance relative, about 0.1 percent.
    const bool apart = std::abs(wrapAngle(g.lon - g.lonTo)) > 0.001 ||
                       std::abs(g.lat - g.latTo) > 0.001 ||
                       std::abs(std::log(g.zoom / g.zoomTo)) > 0.001;
    return {p.lookX,
            p.lookY,
            g.zoom,
            g.zoomTo,
            leastZoom(c),
            p.flatness,
            g.moveMs > 0 || g.dragging || apart,
            g.ready};
}

void setGlobeVeil(Globe& g, std::int32_t wide, std::int32_t high, double square,
                  std::string_view seen) {
    // A size out of range removes the veil instead of keeping the old one.
    if (wide < 1 || wide > 2048 || high < 1 || high > 2048) {
        g.veilPixels.clear();
        g.veilWide = g.veilHigh = 0;
        return;
    }
    const std::size_t cells = std::size_t(wide) * std::size_t(high);
    g.veilPixels.assign(cells * 4, 0);
    // Cells past the end of a short string stay 0, and surplus characters are ignored.
    const std::size_t marked = std::min(cells, seen.size());
    // Each cell takes four bytes, of which the first carries the mark.
    for (std::size_t i = 0; i < marked; ++i) g.veilPixels[i * 4] = seen[i] == '1' ? 255 : 0;
    g.veilWide = wide, g.veilHigh = high;
    // A square that is not a finite positive size keeps one map unit a cell.
    g.veilSquare = std::isfinite(square) && square > 0 ? square : 1;
    g.veilDirty = true;
}

void setGlobeWeather(Globe& g, std::vector<GlobeCell> cells) {
    // One cell with a non-finite number is dropped without losing the rest.
    std::erase_if(cells, [](const GlobeCell& cell) {
        return !finitePart(cell.x, cell.y, cell.radius) || !std::isfinite(cell.strength);
    });
    g.weather = std::move(cells);
}

void startGlobeDrag(Globe& g, const GlobeContext& c, double x, double y) {
    if (landingRuns(g) || !finitePart(x, y)) return;
    g.flinging = false;
    g.dragging = true;
    g.moveMs = 0;
    g.landing = false;
    // A timed move that was running is abandoned where the view stands now.
    targetsOnView(g);
    g.landTo = 0;
    g.dragX = x, g.dragY = y, g.dragTime = c.now;
    // A press released without dragging then flings nowhere.
    g.lonSpeed = g.latSpeed = 0;
}

void dragGlobe(Globe& g, const GlobeContext& c, double x, double y) {
    if (!g.dragging || !finitePart(x, y)) return;
    const double dx = x - g.dragX, dy = y - g.dragY;
    // Returning before dragTime is renewed lets a pointer held still age past the limit in
    // releaseGlobe.
    if (dx == 0 && dy == 0) return;
    const GlobeProjection p = globeProjection(c, &g);
    const double oldLon = g.lon, oldLat = g.lat;
    if (p.flatness > 0.5) {
        // Pixels over the radius give radians, then map units; the look point moves against the
        // pointer so the map goes with it.
        const Angles a = anglesOf(p, p.lookX - dx / p.radius * p.unitsPerRadian,
                                  p.lookY - dy / p.radius * p.unitsPerRadian);
        g.lon = a.lon, g.lat = a.lat;
    } else {
        // Meridians crowd together toward the poles, so longitude turns faster there; the floor of
        // 0.3 limits that beyond about 1.27 radians.
        g.lon -= dx / (std::max(std::cos(g.lat), 0.3) * p.radius);
        g.lat += dy / p.radius;
    }
    g.lat = clampLat(g.lat);
    targetsOnView(g);
    g.landTo = 0;
    // Two events at the same clock time would otherwise divide by zero.
    const double span = std::max(c.now - g.dragTime, 0.004);
    g.lonSpeed = wrapAngle(g.lon - oldLon) / span;
    g.latSpeed = (g.lat - oldLat) / span;
    g.dragX = x, g.dragY = y, g.dragTime = c.now;
}

void releaseGlobe(Globe& g, const GlobeContext& c) {
    g.dragging = false;
    // A pointer that rested for more than 0.08 seconds before release does not fling.
    if (c.reduceMotion || c.now - g.dragTime > 0.08) return;
    g.flinging = true;
    // The capped speed limits a fling to 2.6 * 0.32, about 0.83 radians.
    g.lonTo = g.lon + std::clamp(g.lonSpeed, -2.6, 2.6) * 0.32;
    g.latTo = clampLat(g.lat + std::clamp(g.latSpeed, -2.6, 2.6) * 0.32);
}

void zoomGlobeAt(Globe& g, const GlobeContext& c, double x, double y, double factor) {
    if (landingRuns(g) || !finitePart(x, y, factor) || factor <= 0) return;
    if (g.moveMs > 0) {
        g.moveMs = 0;
        targetsOnView(g);
        g.landTo = 0;
    }
    g.flinging = false;
    const GlobeAttributes& a = c.attributes;
    // Built on the target, not the current zoom, so quick wheel steps add up before the view
    // catches up.
    const double z = g.zoomTo * factor;
    const GlobeProjection p = globeProjection(c, &g);
    // With land at 100 and a target of 50, a factor of 1.25 gives 62.5, above 62, and lands.
    if (a.land > 0 && factor > 1 && z > a.land * 0.62) {
        double lon = g.lon, lat = g.lat;
        turnToward(p, x, y, 1 - g.zoom / a.land, lon, lat);
        GlobeProjection turned = p;
        turn(turned, lon, lat);
        GlobeMove m;
        m.to = m.toPlace = m.toLand = true;
        // The middle of the map cell looked at: 12.3 becomes 12.5.
        m.toX = std::floor(turned.lookX) + 0.5, m.toY = std::floor(turned.lookY) + 0.5;
        m.ms = 620;
        moveGlobe(g, c, m);
        return;
    }
    const double least = leastZoom(c), old = g.zoomTo;
    // The slack of 0.1 percent lets a zoom out to the bottom resume following the least zoom.
    g.followLeast = least * 1.001 >= z;
    g.zoomTo = z > ceilingOf(a) ? ceilingOf(a) : std::max(least, z);
    // Only zooming in turns the globe. From 2 to 4 it goes half the way to the pointer, and
    // through the targets, so stepFollow eases it.
    if (g.zoomTo > old) turnToward(p, x, y, 1 - old / g.zoomTo, g.lonTo, g.latTo);
}

bool clickGlobe(Globe& g, const GlobeContext& c, double x, double y, const PinLookup& pins) {
    if (!finitePart(x, y)) return false;
    pointGlobe(g, c, x, y, pins);
    const double near = std::round(6 * c.scale);
    if (c.now - g.clickTime <= 0.4 && std::hypot(x - g.clickX, y - g.clickY) < near) {
        // Puts the last click far back, so a third quick click begins a new pair.
        g.clickTime = -10;
        if (g.pointerOn) zoomGlobeAt(g, c, x, y, 1.9);
        return true;
    }
    g.clickTime = c.now, g.clickX = x, g.clickY = y;
    return false;
}

void pointGlobe(Globe& g, const GlobeContext& c, double x, double y, const PinLookup& pins) {
    const std::optional<MapSpot> spot = fromScreen(globeProjection(c, &g), x, y);
    g.pointerOn = spot.has_value();
    // Off the globe the last map point is kept; pointerOn tells whether it is current.
    if (spot) g.pointerX = spot->x, g.pointerY = spot->y;
    const std::int32_t hit = globeHitAt(g, c.scale, x, y, pins);
    const GlobePin* pin = hit != -1 ? pins(hit) : nullptr;
    g.pickedKey = pin ? pin->key : std::string();
}

std::int32_t globeHitAt(const Globe& g, double scale, double x, double y, const PinLookup& pins) {
    const double limit = std::round(13 * scale);
    std::int32_t best = -1;
    double bestDistance = 0;
    for (const GlobeHit& h : g.hits) {
        if (h.index == -1 || !pins(h.index)) continue;
        const bool inside =
            h.label && x >= h.x && x < h.x + h.width && y >= h.y && y < h.y + h.height;
        // Inside a label the distance is 0, so it beats pins that are merely near; elsewhere it
        // runs to the middle of the hit's box.
        const double d =
            inside ? 0 : std::hypot(x - (h.x + h.width / 2.0), y - (h.y + h.height / 2.0));
        // On a tie the later hit wins, as with two overlapping labels.
        if (d <= limit && (best == -1 || d <= bestDistance)) best = h.index, bestDistance = d;
    }
    return best;
}

} // namespace kr::ui
