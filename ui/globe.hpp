// The globe element's state and its mathematics: the map laid on a sphere
// by an azimuthal equidistant projection about the map's middle, the sphere
// shown orthographically (bent toward a flat map as it lands), the motion of
// the view over time (eased following, timed moves, flings, landing) and the
// pointer operations. Everything works over `GlobeContext`, the inputs the
// view hands over (attributes, boxes, scale, clock), so it needs no tree.
#pragma once

#include "render/types.hpp"
#include "ui/canvas_shape.hpp"
#include "ui/element.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::ui {

// The globe element's attributes, read once per use.
struct GlobeAttributes {
    double areaX = 0, areaY = 0, areaWidth = 1, areaHeight = 1;
    double middleX = 0.5, middleY = 0.5;
    double edge = 75 * 3.14159265358979323846 / 180; // radians, 20..150 degrees
    double reach = 0.7071067811865476;
    double land = 0;                  // zoom that lands on the flat map; 0 never
    double hour = 12;                 // 0..24
    double width = 480, height = 320; // room while the element has no size
    double landTarget = 1;            // "land" read with default 1: a landing's zoom
};

GlobeAttributes readGlobeAttributes(const Element& element);

// What a globe operation needs of its element and the view.
struct GlobeContext {
    GlobeAttributes attributes;
    Rect box;     // the element's laid-out box
    Rect content; // its content box
    double scale = 1;
    double now = 0;
    bool reduceMotion = false;
};

// One weather cell: map position, radius, strength; kind 1 plain, 2 rain, 3 storm.
struct GlobeCell {
    double x = 0, y = 0, radius = 0, strength = 0;
    std::int32_t kind = 1;
};

// A request to move the view: a "from" part set at once, a "to" part
// reached by a timed move. A zoom of 0 leaves it; below 0 is the least zoom.
struct GlobeMove {
    bool from = false;
    bool fromPlace = false;
    bool fromFlat = false;
    double fromX = 0, fromY = 0;
    double fromZoom = 0;
    bool to = false;
    bool toPlace = false;
    bool toLand = false;
    double toX = 0, toY = 0;
    double toZoom = 0;
    double ms = 900;
};

struct GlobeState {
    double x, y, zoom, aim, least, flat;
    bool moving, ready;
};

struct GlobeHit {
    std::int32_t index = -1;
    float x = 0, y = 0, width = 0, height = 0;
    bool label = false;
};

using ReleaseList = std::vector<render::Texture>;

// Reused by the globe drawing from frame to frame: the placed label
// rectangles in a grid of cells, and the samples of a path.
struct GlobeScratch {
    struct Sample {
        float x, y, weight;
        bool visible;
    };
    std::vector<Rect> placed;
    std::vector<std::vector<std::uint32_t>> cells;
    std::int32_t columns = 0, rows = 0;
    float cellSide = 32;
    std::vector<Sample> samples;
};

// The colour with its alpha times the factor held in 0..1, rounded.
render::Color scaleAlpha(render::Color color, double factor);

// The state of one globe element, made on first need.
struct Globe {
    Globe() = default;
    Globe(const Globe&) = delete;
    Globe& operator=(const Globe&) = delete;
    ~Globe(); // hands a veil texture to the release list

    double lon = 0, lat = 0, zoom = 1, land = 0;
    double lonTo = 0, latTo = 0, zoomTo = 1, landTo = 0;
    double lonFrom = 0, latFrom = 0, zoomFrom = 1, landFrom = 0;
    bool followLeast = true;
    bool started = false;
    bool ready = false;
    bool restartMove = false;
    bool landing = false;
    bool flinging = false;
    bool dragging = false;
    double moveStart = 0;
    double moveMs = 0;
    double lastStep = 0;
    double lastShapes = 0;
    double hour = 12;
    bool hourSet = false;
    double lonSpeed = 0, latSpeed = 0;
    double dragX = 0, dragY = 0, dragTime = 0;
    double clickTime = -10, clickX = 0, clickY = 0;
    // The pick record: the map point under the pointer and the pin's key there.
    bool pointerOn = false;
    double pointerX = 0, pointerY = 0;
    std::string pickedKey;
    std::vector<std::uint8_t> veilPixels; // RGBA, red 255 for a seen cell
    std::int32_t veilWide = 0, veilHigh = 0;
    double veilSquare = 1;
    bool veilDirty = false;
    render::Texture veilTexture;
    std::vector<GlobeCell> weather;
    std::vector<float> labelShown;
    std::vector<GlobeHit> hits;
    std::vector<CanvasShape> markerShapes;
    std::int32_t hovered = -1;
    std::shared_ptr<ReleaseList> releaseQueue;
    GlobeScratch scratch;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

struct GlobeProjection {
    double areaX = 0, areaY = 0, areaWidth = 1, areaHeight = 1;
    double middleX = 0, middleY = 0;
    double unitsPerRadian = 1;
    double edge = 0; // radians
    Rect box;
    double centreX = 0, centreY = 0;
    double room = 1;
    double radius = 1;
    double roundness = 1;
    double flatness = 0;
    Vec3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
    double lookX = 0, lookY = 0;
};

struct ScreenSpot {
    double x, y, weight;
};
struct MapSpot {
    double x, y;
};
struct Angles {
    double lon, lat;
};

double smoothstep01(double t); // t²(3 - 2t) on t clamped to 0..1
double wrapAngle(double a);    // into -π..π

// The projection of a globe; without a state: radius 1, a sphere, not turned.
GlobeProjection globeProjection(const GlobeContext& context, const Globe* globe);
Vec3 toSphere(const GlobeProjection& p, double x, double y);
MapSpot toMap(const GlobeProjection& p, const Vec3& v);
// Axes and look of the view (lon, lat) into the projection.
void turn(GlobeProjection& p, double lon, double lat);
std::optional<ScreenSpot> toScreen(const GlobeProjection& p, double x, double y);
std::optional<MapSpot> fromScreen(const GlobeProjection& p, double x, double y);
Angles anglesOf(const GlobeProjection& p, double x, double y);
double leastZoom(const GlobeContext& context);

// First use: the least zoom, targets on the view, the clock started.
void startGlobe(Globe& globe, const GlobeContext& context);

// One motion step; true when a landing move ended ("on:land" is due).
bool stepGlobe(Globe& globe, const GlobeContext& context);
// Parts holding a non-finite number are ignored.
void moveGlobe(Globe& globe, const GlobeContext& context, const GlobeMove& move);
GlobeState globeState(const Globe& globe, const GlobeContext& context);
// Sizes outside 1..2048 clear the veil.
void setGlobeVeil(Globe& globe, std::int32_t wide, std::int32_t high, double square,
                  std::string_view seen);
// Cells holding a non-finite number are dropped.
void setGlobeWeather(Globe& globe, std::vector<GlobeCell> cells);

// The pin of a shape by its signed index (0 and up script shapes, -2 and
// down marker shapes), null when there is none.
using PinLookup = std::function<const GlobePin*(std::int32_t)>;

void startGlobeDrag(Globe& globe, const GlobeContext& context, double x, double y);
void dragGlobe(Globe& globe, const GlobeContext& context, double x, double y);
void releaseGlobe(Globe& globe, const GlobeContext& context);
void zoomGlobeAt(Globe& globe, const GlobeContext& context, double x, double y, double factor);
// True for the second click of a double click (no "on:click").
bool clickGlobe(Globe& globe, const GlobeContext& context, double x, double y,
                const PinLookup& pins);
void pointGlobe(Globe& globe, const GlobeContext& context, double x, double y,
                const PinLookup& pins);
std::int32_t globeHitAt(const Globe& globe, double scale, double x, double y,
                        const PinLookup& pins);

// The weather cells of the device's globe pass: the first eight with a
// radius above 0, each a direction from the middle as long as its kind plus
// 0.9 times its strength, then its radius in radians; after the last, a
// radius of 0 ends the list. Answers how many there are.
int globeStorms(const std::vector<GlobeCell>& cells, const GlobeProjection& projection,
                float (&out)[8][4]);
// Screen pixels per picture cell of the pixel look: the attribute held in
// 1..8, scaled and rounded when above 1.
float globePixel(double pixel, double scale);

} // namespace kr::ui
