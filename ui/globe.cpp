// The globe's attributes and projection: map positions to the unit sphere
// (azimuthal equidistant about the middle, `unitsPerRadian` map units to a
// radian), the sphere to the screen (orthographic at roundness 1, bent
// toward the flat map as it lands) and back, and the least zoom.
#include "ui/globe.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kr::ui {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

// The first `count` numbers of a list separated by spaces or commas; false
// unless all of them are there and finite.
bool numberList(std::string_view text, double* out, int count) {
    int found = 0;
    std::size_t at = 0;
    // Reading stops after the wanted count, so "1 2 3 4 5" still passes as a list of four.
    while (found < count) {
        while (at < text.size() && isSeparator(text[at])) ++at;
        if (at == text.size()) return false;
        std::size_t end = at;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        double v = 0;
        const char* first = text.data() + at;
        const auto [ptr, ec] = std::from_chars(first, text.data() + end, v);
        // The whole token has to be a number: "12px" fails, and so do "inf" and "nan", which
        // from_chars itself accepts. Numbers before the bad one are already in `out`, so callers
        // use it only after true.
        if (ec != std::errc{} || ptr != text.data() + end || !std::isfinite(v)) return false;
        out[found++] = v;
        at = end;
    }
    return true;
}

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

} // namespace

GlobeAttributes readGlobeAttributes(const Element& element) {
    GlobeAttributes a;
    auto number = [&](std::string_view name, double fallback) {
        return element.decimal(name, fallback);
    };
    auto attribute = [&](std::string_view name) { return element.attributes.find(name); };
    double list[4];
    if (const std::string* area = attribute("area"); area && numberList(*area, list, 4)) {
        a.areaX = list[0], a.areaY = list[1];
        a.areaWidth = std::max(list[2], 1.0), a.areaHeight = std::max(list[3], 1.0);
    }
    // The centre of the area stands in until a complete "middle" replaces it; a malformed one
    // leaves both coordinates alone.
    a.middleX = a.areaX + a.areaWidth / 2, a.middleY = a.areaY + a.areaHeight / 2;
    if (const std::string* middle = attribute("middle"); middle && numberList(*middle, list, 2))
        a.middleX = list[0], a.middleY = list[1];
    // Held in degrees first, then turned into radians, the unit of all later angles.
    a.edge = std::clamp(number("edge", 75), 20.0, 150.0) * kPi / 180;
    // Half the diagonal by default: an area of 300 by 400 gives 250, so its corners lie right at
    // `edge` when the middle is the centre.
    a.reach = number("reach", std::hypot(a.areaWidth, a.areaHeight) / 2);
    a.land = number("land", 0);
    a.landTarget = number("land", 1);
    // fmod keeps the sign of its first argument: -3 stays -3 and becomes 21 below, while 24
    // becomes 0.
    const double hour = std::fmod(number("hour", 12), 24.0);
    a.hour = hour < 0 ? hour + 24 : hour;
    a.width = number("width", 480);
    a.height = number("height", 320);
    return a;
}

double smoothstep01(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double wrapAngle(double a) {
    if (!std::isfinite(a)) return 0;
    // remainder takes off the nearest whole number of turns, so 3π/2 becomes -π/2.
    a = std::remainder(a, 2 * kPi);
    return a;
}

// Map distances are far from overflow: a plain square root does.
Vec3 toSphere(const GlobeProjection& p, double x, double y) {
    const double dx = x - p.middleX, dy = y - p.middleY;
    const double d = std::sqrt(dx * dx + dy * dy);
    // The middle has no direction to divide out; it is the pole facing +z.
    if (d < 1e-9) return {0, 0, 1};
    const double a = d / p.unitsPerRadian;
    // Map distance becomes the angle from +z, and the direction is kept. The sign of y flips
    // because map y grows downward and sphere y upward.
    return {std::sin(a) * dx / d, -std::sin(a) * dy / d, std::cos(a)};
}

MapSpot toMap(const GlobeProjection& p, const Vec3& v) {
    const double s = std::hypot(v.x, v.y);
    // Directions along the z axis, either way, have no sideways part to divide by and answer the
    // middle.
    if (s <= 1e-12) return {p.middleX, p.middleY};
    // atan2 gives the full range 0..π and does not need `v` to be exactly of unit length.
    const double a = std::atan2(s, v.z);
    return {p.middleX + v.x / s * a * p.unitsPerRadian, p.middleY - v.y / s * a * p.unitsPerRadian};
}

void turn(GlobeProjection& p, double lon, double lat) {
    const double sl = std::sin(lon), cl = std::cos(lon), sa = std::sin(lat), ca = std::cos(lat);
    // Three perpendicular unit axes, with `forward` the sphere point facing the viewer. `right`
    // has no y part, so the view never rolls. At 0, 0 they are the plain x, y and z axes.
    p.forward = {sl * ca, sa, cl * ca};
    p.right = {cl, 0, -sl};
    p.up = {-sl * sa, ca, -cl * sa};
    // toMap reads the middle and unitsPerRadian, so both must be set before a turn.
    const MapSpot look = toMap(p, p.forward);
    p.lookX = look.x, p.lookY = look.y;
}

double leastZoom(const GlobeContext& c) {
    const GlobeAttributes& a = c.attributes;
    double g = std::min(a.height, a.width);
    if (c.content.width > 1 && c.content.height > 1)
        g = std::min(c.content.width, c.content.height) / std::max(c.scale, 1e-9);
    // The zoom whose radius is 0.9 of half the shorter side. With 480 by 320, reach 250 and edge
    // 1.25, a radian is 200 units: 160 * 0.9 / 200 = 0.72.
    return std::max(g / 2, 1.0) * 0.9 / (std::max(a.reach, 1.0) / a.edge);
}

GlobeProjection globeProjection(const GlobeContext& c, const Globe* globe) {
    const GlobeAttributes& a = c.attributes;
    GlobeProjection p;
    p.areaX = a.areaX, p.areaY = a.areaY, p.areaWidth = a.areaWidth, p.areaHeight = a.areaHeight;
    p.middleX = a.middleX, p.middleY = a.middleY;
    p.edge = a.edge;
    // Must match the quotient in leastZoom; the floor of 1 keeps later divisions by it defined.
    p.unitsPerRadian = std::max(a.reach, 1.0) / a.edge;
    p.box = c.box;
    p.room = std::max(std::min(c.content.width, c.content.height) / 2.0, 1.0);
    p.centreX = c.content.x + c.content.width / 2.0,
    p.centreY = c.content.y + c.content.height / 2.0;
    if (!globe) {
        turn(p, 0, 0);
        return p;
    }
    p.radius = std::max(globe->zoom * p.unitsPerRadian * c.scale, 1.0);
    const double size = p.radius / p.room;
    // The stronger of landing and size bends the sphere. By size it is whole up to 1.8 rooms, half
    // bent at 3.4 and fully bent at 5; by landing it is gone at 0.75.
    p.roundness =
        std::min(1 - smoothstep01(globe->land / 0.75), 1 - smoothstep01((size - 1.8) / 3.2));
    // Flattening starts at land 0.6 or size 5 and is complete at land 1 or size 6.5, so by size it
    // begins just where the bending ends.
    p.flatness = std::max(smoothstep01((globe->land - 0.6) / 0.4), smoothstep01((size - 5) / 1.5));
    const double boxX = c.box.x + c.box.width / 2.0, boxY = c.box.y + c.box.height / 2.0;
    // The globe sits in the content box, the flat map in the whole box; the centre slides between
    // them.
    p.centreX += (boxX - p.centreX) * p.flatness;
    p.centreY += (boxY - p.centreY) * p.flatness;
    turn(p, globe->lon, globe->lat);
    return p;
}

// A whole sphere is the plain orthographic view (the bent one's sines and
// arc cosine give the same), and a whole flat map needs no sphere at all.
std::optional<ScreenSpot> toScreen(const GlobeProjection& p, double x, double y) {
    const double fx = (x - p.lookX) / p.unitsPerRadian * p.radius;
    const double fy = (y - p.lookY) / p.unitsPerRadian * p.radius;
    if (p.flatness >= 1) return ScreenSpot{p.centreX + fx, p.centreY + fy, 1};
    const Vec3 v = toSphere(p, x, y);
    // Rounding may carry the product just past 1, where acos would give not a number.
    const double c = std::clamp(dot(v, p.forward), -1.0, 1.0);
    double ox = 0, oy = 0, weight = 0;
    bool front = false;
    if (p.roundness == 1) {
        front = c > 0;
        ox = dot(v, p.right) * p.radius, oy = -dot(v, p.up) * p.radius;
        weight = c;
    } else {
        // At k = 1 the distance sin(alpha * k) / k is the orthographic one; toward 0 it nears
        // alpha itself, the evenly spaced flat map. The least k avoids dividing by 0, and the
        // margin below π keeps off the far point, which has no direction.
        const double alpha = std::acos(c), k = std::max(p.roundness, 0.0005);
        front = alpha * k < kPi / 2 && alpha < kPi - 0.01;
        if (front) {
            const double pr = dot(v, p.right), qu = dot(v, p.up);
            const double length = std::sqrt(pr * pr + qu * qu);
            const double h = length > 1e-9 ? std::sin(alpha * k) / k / length : 0;
            ox = h * pr * p.radius, oy = -h * qu * p.radius;
            weight = std::cos(alpha * k);
        }
    }
    // Points over the horizon vanish on a sphere, but once flattening has begun they come in from
    // their flat place, with a weight that grows from 0.
    if (!front) {
        if (p.flatness <= 0) return std::nullopt;
        ox = fx, oy = fy, weight = 0;
    }
    if (p.flatness > 0) {
        ox += (fx - ox) * p.flatness, oy += (fy - oy) * p.flatness;
        weight += (1 - weight) * p.flatness;
    }
    return ScreenSpot{p.centreX + ox, p.centreY + oy, weight};
}

std::optional<MapSpot> fromScreen(const GlobeProjection& p, double x, double y) {
    const double c = (x - p.centreX) / p.radius, d = -(y - p.centreY) / p.radius;
    const double e = std::hypot(c, d);
    const MapSpot flat{p.lookX + c * p.unitsPerRadian, p.lookY - d * p.unitsPerRadian};
    const double k = std::max(p.roundness, 0.0005);
    if (k * e < 1) {
        // Undoes the bend of toScreen: at k = 1, half a radius from the centre is 30 degrees.
        const double a = std::asin(k * e) / k;
        if (a <= kPi) {
            // Gives the sideways part the length sin(a); at the very centre the ratio tends to 1.
            const double h = e <= 1e-9 ? 1 : std::sin(a) / e;
            const double ca = std::cos(a);
            const Vec3 v{p.right.x * h * c + p.up.x * h * d + p.forward.x * ca,
                         p.right.y * h * c + p.up.y * h * d + p.forward.y * ca,
                         p.right.z * h * c + p.up.z * h * d + p.forward.z * ca};
            MapSpot m = toMap(p, v);
            m.x += (flat.x - m.x) * p.flatness, m.y += (flat.y - m.y) * p.flatness;
            return m;
        }
    }
    // Off the sphere, the flat map answers only once it makes up at least half of the view.
    if (p.flatness >= 0.5) return flat;
    return std::nullopt;
}

Angles anglesOf(const GlobeProjection& p, double x, double y) {
    const Vec3 v = toSphere(p, x, y);
    // The inverse of `forward` in turn: these angles bring the point to the centre. Latitude stops
    // at 1.35, about 77 degrees, so points nearer a pole stay off centre.
    return {std::atan2(v.x, v.z), std::clamp(std::asin(std::clamp(v.y, -1.0, 1.0)), -1.35, 1.35)};
}

} // namespace kr::ui
