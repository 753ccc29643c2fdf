// The globe's state over a fake clock: attributes and the least zoom, the
// projection's inverse, the eased hour, timed moves, following, flings,
// landing with its report, zooming at the pointer with its ceilings, double
// clicks, the veil and weather limits, non-finite requests, and the hit test
// of pins.
#include "ui/globe.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace kr::ui;

namespace {

// Drives the globe's free functions by hand, with no device and no real time. A context carries
// the attributes, the box, the scale and the clock, and a Globe carries the state that lasts from
// step to step. Requests such as moves, wheel zooms and releases mainly set targets or start a
// timed move, and stepGlobe then carries the current values there as the clock advances. Tests
// therefore check targets straight after a request and current values after run. Projections are
// computed afresh from both objects, so one taken before a step does not follow later changes.
constexpr double kPi = 3.14159265358979323846;

// Goes through a real Element, so the parsing is tested too; a name missing from the map takes its
// default.
GlobeAttributes attributesOf(const std::map<std::string, std::string>& values) {
    Element e;
    for (const auto& [name, value] : values) e.attributes.set(name, value);
    return readGlobeAttributes(e);
}

// A 400 x 300 globe at (10, 20) over a 1000 x 1000 map.
class GlobeClock : public ::testing::Test {
  protected:
    void SetUp() override { use({{"area", "0 0 1000 1000"}}); }
    // Replaces the attributes and starts the same globe again without resetting the clock. The
    // hour test relies on globe.hour surviving this second start.
    void use(const std::map<std::string, std::string>& values) {
        context.attributes = attributesOf(values);
        context.box = {10, 20, 400, 300};
        context.content = context.box;
        startGlobe(globe, context);
    }
    // Steps the clock by dt seconds at a time; true when a landing ended.
    bool run(double seconds, double dt = 1.0 / 60) {
        bool landed = false;
        // The 1e-9 keeps rounding in the summed t from adding a step: run(0.6) is 36 steps of 1/60
        // s. A span that is no multiple of dt overshoots its end.
        for (double t = 0; t < seconds - 1e-9; t += dt) {
            context.now += dt;
            // The |= still calls stepGlobe after a landing has been seen, so the full time is
            // played.
            landed |= stepGlobe(globe, context);
        }
        return landed;
    }
    GlobeProjection projection() const { return globeProjection(context, &globe); }

    GlobeContext context;
    Globe globe;
};

TEST(GlobeAttributes, DefaultsAndLimits) {
    const GlobeAttributes none = attributesOf({});
    EXPECT_DOUBLE_EQ(none.middleX, 0.5);
    EXPECT_DOUBLE_EQ(none.middleY, 0.5);
    // 0.7071 is the square root of 0.5, the distance from (0.5, 0.5) to a corner of a unit square.
    EXPECT_NEAR(none.reach, 0.7071, 1e-4);
    EXPECT_DOUBLE_EQ(none.edge, 75 * kPi / 180);
    struct Case {
        const char* edge;
        double degrees;
    } edges[] = {{"10", 20}, {"170", 150}, {"90deg", 90}, {"", 75}, {"x", 75}};
    // The angle is held to 20 to 150 degrees, a trailing unit is ignored, and text without a
    // number gives 75.
    for (const Case& c : edges)
        EXPECT_DOUBLE_EQ(attributesOf({{"edge", c.edge}}).edge, c.degrees * kPi / 180) << c.edge;
    // Commas and spaces both separate numbers. The width of 0 becomes 1, so the middle falls at 10
    // + 1 / 2 = 10.5, because "5 x" lacks a second number and is dropped whole. The hour wraps: -2
    // + 24 = 22.
    const GlobeAttributes a =
        attributesOf({{"area", "10, 20 0 300"}, {"hour", "-2"}, {"middle", "5 x"}});
    EXPECT_DOUBLE_EQ(a.areaWidth, 1); // held to at least 1
    EXPECT_DOUBLE_EQ(a.middleX, 10.5);
    EXPECT_DOUBLE_EQ(a.hour, 22);
    EXPECT_DOUBLE_EQ(attributesOf({{"area", "1 2 3"}}).areaX, 0); // all four or none
}

TEST_F(GlobeClock, LeastZoomFillsNineTenthsOfTheHalfSide) {
    // Map units per radian at zoom 1. The radius is this times the zoom, so a least zoom of 150 *
    // 0.9 / upr gives the radius of 135 checked at the end.
    const double upr = std::max(context.attributes.reach, 1.0) / context.attributes.edge;
    EXPECT_NEAR(leastZoom(context), 150 * 0.9 / upr, 1e-12);
    context.scale = 2; // the side in unscaled units
    EXPECT_NEAR(leastZoom(context), 75 * 0.9 / upr, 1e-12);
    context.content = {};
    // Without a content box the half side is taken as 160, not divided by the scale, which is
    // still 2 here.
    EXPECT_NEAR(leastZoom(context), 160 * 0.9 / upr, 1e-12);
    // At the least zoom and scale 1 the planet's radius is 0.9 of the room.
    context.scale = 1, context.content = context.box;
    EXPECT_NEAR(projection().radius, 135, 1e-9);
}

TEST(GlobeProjection, FromScreenInvertsToScreen) {
    // The fixed seed gives the same samples on each run, so a failing index can be reproduced.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    int shown = 0;
    for (int i = 0; i < 4000; ++i) {
        GlobeProjection p;
        p.middleX = 500, p.middleY = 400, p.unitsPerRadian = 50 + 300 * u(rng);
        p.radius = 20 + 800 * u(rng), p.centreX = 300 * u(rng), p.centreY = 300 * u(rng);
        // Every third sample is fully round and every fifth fully flat, so every fifteenth is
        // both. The others keep a roundness of at least 0.0005, just above zero.
        p.roundness = i % 3 == 0 ? 1 : 0.0005 + u(rng);
        p.flatness = i % 5 == 0 ? 1 : 0;
        turn(p, 8 * u(rng) - 4, 2.7 * u(rng) - 1.35);
        // Within a half turn of the middle, where the map is one-to-one.
        const double a = 2 * kPi * u(rng), d = (kPi - 0.05) * std::sqrt(u(rng));
        // The square root in d spreads the points evenly over the disc's area instead of crowding
        // them at the middle.
        const double x = p.middleX + std::cos(a) * d * p.unitsPerRadian;
        const double y = p.middleY + std::sin(a) * d * p.unitsPerRadian;
        const auto s = toScreen(p, x, y);
        // Close to the rim a tiny screen distance spans much of the map, so the inverse loses
        // precision there; such points are skipped.
        if (!s || s->weight < 1e-3) continue;
        ++shown;
        const auto m = fromScreen(p, s->x, s->y);
        ASSERT_TRUE(m) << i;
        EXPECT_NEAR(m->x, x, 1e-7 * p.unitsPerRadian) << i;
        EXPECT_NEAR(m->y, y, 1e-7 * p.unitsPerRadian) << i;
    }
    // Guards against a pass in which nearly all samples were skipped.
    EXPECT_GT(shown, 1000);
}

TEST(GlobeProjection, FarSideAndFlatMap) {
    GlobeProjection p;
    p.middleX = p.middleY = 0, p.unitsPerRadian = 100, p.radius = 100;
    turn(p, 0, 0);
    EXPECT_FALSE(toScreen(p, 0, 100 * 2.5)); // past a quarter turn
    p.flatness = 1;
    const auto far = toScreen(p, 0, 100 * 2.5);
    ASSERT_TRUE(far);
    // Fully flat, the 2.5 radians unroll to 2.5 * 100 = 250, and the point is no longer hidden.
    EXPECT_NEAR(far->y, 250, 1e-9);
    EXPECT_DOUBLE_EQ(far->weight, 1);
    // Without a state: radius 1, a sphere, centred on the middle.
    GlobeContext c;
    c.attributes = attributesOf({{"area", "0 0 100 100"}});
    c.content = c.box = {0, 0, 200, 200};
    const GlobeProjection none = globeProjection(c, nullptr);
    EXPECT_DOUBLE_EQ(none.radius, 1);
    EXPECT_DOUBLE_EQ(none.lookX, 50);
    const auto mid = toScreen(none, 50, 50);
    ASSERT_TRUE(mid);
    EXPECT_DOUBLE_EQ(mid->x, 100);
    EXPECT_DOUBLE_EQ(mid->weight, 1);
}

TEST_F(GlobeClock, HourJumpsFirstThenEasesTheShortWay) {
    use({{"hour", "18"}});
    run(0.1, 0.1);
    EXPECT_DOUBLE_EQ(globe.hour, 18);
    use({{"hour", "2"}});
    run(0.1, 0.1);
    // From 18 to 2 the short way is 8 hours forward through midnight. One step of 0.1 s at a time
    // constant of 0.18 s covers about 43% of it, reaching roughly 21.4.
    EXPECT_NEAR(globe.hour, std::fmod(18 + 8 * (1 - std::exp(-0.1 / 0.18)), 24), 1e-9);
    context.reduceMotion = true;
    run(0.1, 0.1);
    EXPECT_DOUBLE_EQ(globe.hour, 2);
}

TEST_F(GlobeClock, TimedMoveEasesAndEndsOnItsTargets) {
    const double z0 = globe.zoom;
    GlobeMove m;
    m.to = m.toPlace = true, m.toX = 500, m.toY = 200, m.toZoom = 4, m.ms = 1000;
    moveGlobe(globe, context, m);
    EXPECT_TRUE(globe.restartMove);
    const Angles target = anglesOf(projection(), 500, 200);
    // A single step of half a second counts in full here; the 0.1 s limit on steps applies to
    // following, not to timed moves.
    run(0.5, 0.5); // smootherstep is 0.5 halfway
    EXPECT_NEAR(globe.lat, target.lat / 2, 1e-9);
    // Zoom eases by ratio rather than by difference, so halfway is the geometric mean of start and
    // target.
    EXPECT_NEAR(globe.zoom, std::sqrt(z0 * 4), 1e-9);
    EXPECT_TRUE(globeState(globe, context).moving);
    run(0.25, 0.25);
    // 6t^5 - 15t^4 + 10t^3 at t = 0.75 is 0.421875 * 2.125 = 0.896484375.
    EXPECT_NEAR(globe.lat, target.lat * 0.896484375, 1e-9); // ease(0.75)
    run(0.25, 0.25);
    EXPECT_EQ(globe.moveMs, 0);
    EXPECT_DOUBLE_EQ(globe.lat, target.lat);
    EXPECT_DOUBLE_EQ(globe.zoom, 4);
    const GlobeState s = globeState(globe, context);
    EXPECT_NEAR(s.x, 500, 1e-9);
    EXPECT_NEAR(s.y, 200, 1e-9);
    EXPECT_FALSE(s.moving);
}

TEST_F(GlobeClock, ZoomsOfMovesAndTheirLimits) {
    const double least = leastZoom(context);
    struct Case {
        double zoom;
        double aim;
        bool follows;
    } cases[] = {{100, 8, false}, {-1, least, true}, {least / 2, least, false}, {3, 3, false}};
    // One globe runs through all cases, so followLeast must also be cleared: -1 asks to follow the
    // least zoom, while half the least zoom is merely raised to it.
    for (const Case& c : cases) {
        GlobeMove m;
        m.to = true, m.toZoom = c.zoom;
        moveGlobe(globe, context, m);
        EXPECT_DOUBLE_EQ(globe.zoomTo, c.aim) << c.zoom;
        EXPECT_EQ(globe.followLeast, c.follows) << c.zoom;
    }
    // A "from" sets the view at once; a to zoom of 0 keeps the zoom.
    GlobeMove m;
    m.from = true, m.fromZoom = 2.5, m.fromFlat = true, m.to = true;
    moveGlobe(globe, context, m);
    EXPECT_DOUBLE_EQ(globe.zoom, 2.5);
    EXPECT_DOUBLE_EQ(globe.land, 1);
    EXPECT_DOUBLE_EQ(globe.zoomTo, 2.5);
    // The start is flat but the move does not ask for a flat end, so land is 1 while its target is
    // 0.
    EXPECT_DOUBLE_EQ(globe.landTo, 0);
}

TEST_F(GlobeClock, NonFiniteRequestsLeaveTheStateFinite) {
    const double nan = std::nan(""), inf = INFINITY;
    GlobeMove m;
    m.from = m.fromPlace = true, m.fromX = nan, m.fromY = 3, m.fromZoom = inf;
    m.to = m.toPlace = true, m.toX = 1, m.toY = inf, m.toZoom = nan, m.ms = nan;
    moveGlobe(globe, context, m);
    zoomGlobeAt(globe, context, 100, 100, nan);
    // Only the first entry is wholly finite; one bad number drops the whole entry, which leaves a
    // size of 1.
    setGlobeWeather(globe, {{1, 2, 3, 0.5, 3}, {nan, 0, 1, 1, 1}, {0, 0, inf, 1, 2}});
    setGlobeVeil(globe, 2, 2, nan, "1");
    // Stepping gives any bad value left in a target or duration the chance to spread into the
    // current state.
    run(2);
    for (double v : {globe.lon, globe.lat, globe.zoom, globe.land, globe.zoomTo, globe.veilSquare})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(globe.weather.size(), 1u);
    EXPECT_DOUBLE_EQ(globe.moveMs, 0);
}

TEST_F(GlobeClock, FollowingEasesTowardTheTargets) {
    // Targets set directly, without moveGlobe, leave no timed move running, so the steps ease
    // exponentially with a time constant of 0.11 s.
    globe.latTo = 0.5, globe.landTo = 1;
    run(0.05, 0.05);
    EXPECT_NEAR(globe.lat, 0.5 * (1 - std::exp(-0.05 / 0.11)), 1e-12);
    EXPECT_NEAR(globe.land, 1 - std::exp(-0.05 / 0.11), 1e-12);
    // Steps longer than 0.1 s count as 0.1 s.
    const double lat = globe.lat;
    run(5, 5);
    EXPECT_NEAR(globe.lat, lat + (0.5 - lat) * (1 - std::exp(-0.1 / 0.11)), 1e-12);
}

TEST_F(GlobeClock, DragTurnsAndFlingsOnlyWhenReleasedMoving) {
    const double radius = projection().radius;
    startGlobeDrag(globe, context, 200, 150);
    context.now += 0.02;
    dragGlobe(globe, context, 190, 160);
    // The map follows the pointer: 10 pixels left turns lon by +10 / 135, about 0.074 radians, and
    // 10 pixels down raises lat equally.
    EXPECT_NEAR(globe.lon, 10 / radius, 1e-12);
    EXPECT_NEAR(globe.lat, 10 / radius, 1e-12);
    EXPECT_NEAR(globe.lonSpeed, 10 / radius / 0.02, 1e-9);
    context.now += 0.05;
    releaseGlobe(globe, context);
    EXPECT_TRUE(globe.flinging);
    // The drag's speed is about 3.7 radians a second, so it is held to 2.6 and the fling aims 2.6
    // * 0.32 = 0.832 radians ahead. The pause of 0.05 s before release is short enough to keep it.
    EXPECT_NEAR(globe.lonTo, globe.lon + std::min(globe.lonSpeed, 2.6) * 0.32, 1e-12);
    // Resting still for 0.1 s before the release: no fling.
    startGlobeDrag(globe, context, 200, 150);
    context.now += 0.02;
    dragGlobe(globe, context, 180, 150);
    context.now += 0.1;
    releaseGlobe(globe, context);
    EXPECT_FALSE(globe.flinging);
    EXPECT_DOUBLE_EQ(globe.lonTo, globe.lon);
}

TEST_F(GlobeClock, WheelStopsAtTheCeiling) {
    // (210, 170) is the centre of the box. No step runs between the turns, so each factor of about
    // 2.68 must build on zoomTo, not on the current zoom.
    for (int i = 0; i < 10; ++i) zoomGlobeAt(globe, context, 210, 170, std::pow(1.28, 4));
    EXPECT_DOUBLE_EQ(globe.zoomTo, 8);
    EXPECT_FALSE(globe.followLeast);
    // Zooming out below the least zoom follows it again.
    zoomGlobeAt(globe, context, 210, 170, 1e-6);
    EXPECT_DOUBLE_EQ(globe.zoomTo, leastZoom(context));
    EXPECT_TRUE(globe.followLeast);
}

TEST_F(GlobeClock, ZoomKeepsThePointUnderThePointer) {
    // Zooming in toward a point right of the centre turns the targets that way.
    zoomGlobeAt(globe, context, 260, 170, 2);
    EXPECT_GT(globe.lonTo, 0);
    EXPECT_NEAR(globe.latTo, 0, 1e-9);
}

TEST_F(GlobeClock, LandsPastTheLandZoomAndLiftsOnDrag) {
    use({{"area", "0 0 1000 1000"}, {"land", "40"}});
    globe.zoom = globe.zoomTo = 24, globe.followLeast = false;
    // 24 * 1.28 = 30.72 is enough to start the landing, which then aims at the land zoom of 40
    // itself.
    zoomGlobeAt(globe, context, 210, 170, 1.28);
    EXPECT_TRUE(globe.landing);
    EXPECT_DOUBLE_EQ(globe.moveMs, 620);
    EXPECT_DOUBLE_EQ(globe.zoomTo, 40);
    // Neither drags nor wheels interrupt a landing.
    startGlobeDrag(globe, context, 0, 0);
    EXPECT_FALSE(globe.dragging);
    // 36 steps make 600 ms, short of the 620; the next three pass it, and the step that ends the
    // landing reports it.
    EXPECT_FALSE(run(0.6));
    EXPECT_TRUE(run(0.05));
    EXPECT_DOUBLE_EQ(globe.land, 1);
    EXPECT_FALSE(globe.landing);
    const GlobeState s = globeState(globe, context);
    EXPECT_DOUBLE_EQ(s.flat, 1);
    // The landed map is centred on a cell's middle.
    EXPECT_NEAR(s.x - std::floor(s.x), 0.5, 1e-6);
    // A press and release without movement is enough to lift off; a second of following then
    // leaves about exp(-1 / 0.11), or 0.0001, of land.
    startGlobeDrag(globe, context, 100, 100);
    releaseGlobe(globe, context);
    run(1);
    EXPECT_LT(globe.land, 0.01);
}

TEST_F(GlobeClock, DoubleClicksZoomInsteadOfClicking) {
    // Finds no pin for any index, so a click here cannot land on one.
    const PinLookup noPins = [](std::int32_t) -> const GlobePin* { return nullptr; };
    const double aim = globe.zoomTo;
    EXPECT_FALSE(clickGlobe(globe, context, 210, 170, noPins));
    context.now += 0.3;
    // (4, 3) away is a distance of 5, near enough for a double click. The zoom target grows by 1.9
    // and the pair is used up.
    EXPECT_TRUE(clickGlobe(globe, context, 214, 173, noPins));
    EXPECT_NEAR(globe.zoomTo, aim * 1.9, 1e-9);
    // A third click starts afresh; clicks 0.5 s apart are single.
    context.now += 0.1;
    EXPECT_FALSE(clickGlobe(globe, context, 214, 173, noPins));
    context.now += 0.5;
    EXPECT_FALSE(clickGlobe(globe, context, 214, 173, noPins));
    // Farther than 6 pixels apart: two clicks.
    context.now += 0.1;
    // This click is exactly 6 pixels from the last one and already counts as separate.
    EXPECT_FALSE(clickGlobe(globe, context, 220, 173, noPins));
}

TEST_F(GlobeClock, ReducedMotionEndsMovesAtTheNextStep) {
    context.reduceMotion = true;
    GlobeMove m;
    m.to = true, m.toZoom = 5;
    moveGlobe(globe, context, m);
    // Reduced motion still takes the path of a timed move but cuts it to 1 ms, which a single
    // frame outlasts.
    EXPECT_DOUBLE_EQ(globe.moveMs, 1);
    run(1.0 / 60);
    EXPECT_DOUBLE_EQ(globe.zoom, 5);
    EXPECT_FALSE(globeState(globe, context).moving);
}

TEST(GlobeVeil, SizesAndSeenCells) {
    Globe g;
    setGlobeVeil(g, 3, 2, 16, "1101x");
    EXPECT_EQ(g.veilWide, 3);
    EXPECT_TRUE(g.veilDirty);
    // Cells run row by row. Only '1' counts as seen: the 'x' and the sixth cell, for which the
    // text is too short, stay 0.
    const std::uint8_t red[] = {255, 255, 0, 255, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g.veilPixels[i * 4], red[i]) << i;
    EXPECT_EQ(g.veilPixels[3], 0); // alpha stays 0
    // A width of 2049 is refused, and the earlier 3 x 2 veil is dropped rather than kept.
    setGlobeVeil(g, 2049, 10, 1, "1");
    EXPECT_EQ(g.veilWide, 0);
    EXPECT_TRUE(g.veilPixels.empty());
}

TEST(GlobeHits, NearestPinWithinThirteenScaledPixels) {
    Globe g;
    GlobePin pin;
    pin.key = "town";
    g.hits = {{0, 90, 90, 20, 20, false},  // centre 100, 100
              {1, 95, 95, 10, 10, false},  // the same centre, later
              {2, 300, 300, 40, 10, true}, // a label
              {5, 120, 100, 2, 2, false}}; // a shape that is gone
    // Index 5 has no pin behind it, so its hit must be passed over even with the pointer right on
    // it.
    const PinLookup pins = [&](std::int32_t i) -> const GlobePin* {
        return i < 3 ? &pin : nullptr;
    };
    // Distance is measured to a hit's centre and a tie goes to the later hit, so (100, 100) gives
    // 1. At scale 1, 12 pixels is within 13 and 14 is not; scale 2 widens the reach to 26. A label
    // is hit by its box instead: (339, 309) lies inside it though about 19 pixels from its centre.
    struct Case {
        double x, y, scale;
        std::int32_t want;
    } cases[] = {
        {100, 100, 1, 1}, {100, 112, 1, 1},  {100, 114, 1, -1}, {100, 114, 2, 1},
        {339, 309, 1, 2}, {121, 101, 1, -1}, {500, 500, 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(globeHitAt(g, c.scale, c.x, c.y, pins), c.want) << c.x << "," << c.y;
}

} // namespace
