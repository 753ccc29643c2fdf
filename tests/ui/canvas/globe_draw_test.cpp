// Globe frames over a small fixture map on a headless device: readiness
// (nothing drawn and time standing still without both pictures), the map
// drawn by the device where the projection puts it, pins and
// their hit areas where the projection puts them, pulsing rings, labels that
// collide and fade, pictures facing north, marching path dots, the markers
// hook, the pick record under the pointer and at a landing, pin tooltips,
// the label grid of a huge globe, and the weather cells and pixel size
// handed to the device.
#include "assets/ui_images.hpp"
#include "input/input_event.hpp"
#include "tests/render/render_fixture.hpp"
#include "ui/view.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace kr::ui;
using kr::render::Device;

namespace {

constexpr int kSide = 128, kMap = 64;
constexpr double kPi = 3.14159265358979323846;

kr::assets::UiImage imageOf(Device& device, int w, int h, const std::vector<std::uint8_t>& px) {
    kr::assets::UiImage image;
    image.texture = device.createTexture(w, h, px, false);
    image.width = w, image.height = h;
    return image;
}

// Eight frames of 4 x 4 pixels side by side, frame k of red 20 + 25 k.
std::vector<std::uint8_t> framedPicture() {
    std::vector<std::uint8_t> px(32 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 32; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * 32 + x) * 4];
            p[0] = std::uint8_t(20 + 25 * (x / 4)), p[1] = 0, p[2] = 0, p[3] = 255;
        }
    return px;
}

class GlobeFrames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        device = new Device;
        std::string error;
        ASSERT_TRUE(device->open({nullptr, kSide, kSide, false, false}, error)) << error;
        std::vector<std::uint8_t> ground(kMap * kMap * 4), marks(kMap * kMap * 4);
        for (std::size_t i = 0; i < ground.size(); i += 4) {
            ground[i] = 60, ground[i + 1] = 140, ground[i + 2] = 60, ground[i + 3] = 80;
            marks[i] = 255, marks[i + 3] = 255;
        }
        // A white block over the map cells 39..41 x 23..25.
        for (int y = 23; y <= 25; ++y)
            for (int x = 39; x <= 41; ++x)
                std::fill_n(&ground[(std::size_t(y) * kMap + x) * 4], 3, std::uint8_t(255));
        groundImage = imageOf(*device, kMap, kMap, ground);
        marksImage = imageOf(*device, kMap, kMap, marks);
        pictureImage = imageOf(*device, 32, 4, framedPicture());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!device->prepareGlobe() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    static void TearDownTestSuite() {
        delete device;
        device = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(device->prepareGlobe());
        ElementPtr made = Element::make("globe");
        made->id = "g";
        made->module = 1;
        globe = &view.addRoot(std::move(made));
        globe->box = {0, 0, kSide, kSide};
        for (auto [name, value] : {std::pair{"area", "0 0 64 64"},
                                   {"src", "ground"},
                                   {"marks", "marks"},
                                   {"clouds", "0"}})
            globe->attributes.set(name, value);
        view.assets.painting = [](const std::string& name) -> const kr::assets::UiImage* {
            return name == "ground" ? &groundImage : name == "marks" ? &marksImage : nullptr;
        };
        view.assets.image = [](const std::string& name) -> const kr::assets::UiImage* {
            return name == "arrow" ? &pictureImage : nullptr;
        };
        view.setNow(100);
    }
    // One frame at the view's clock; the frame's pixels.
    std::vector<std::uint8_t> frame() {
        device->beginFrame(0xFF000000u);
        view.prepareShapes(*device);
        view.drawGlobe(*device, *globe, globe->style);
        device->endFrame();
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(device->readPixels(out));
        return out;
    }
    void frames(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            view.setNow(view.now() + 1.0 / 60);
            frame();
        }
    }
    static CanvasShape pinned(ShapeKind kind, std::vector<float> numbers, std::string key,
                              std::string text = {}) {
        CanvasShape s;
        s.kind = kind;
        s.numbers = std::move(numbers);
        s.color = 0xFFFFFFFFu;
        s.width = 1;
        s.text = std::move(text);
        s.pin = std::make_shared<GlobePin>();
        s.pin->key = std::move(key);
        return s;
    }
    const GlobeHit* hitOf(std::int32_t index) const {
        for (const GlobeHit& h : globe->globe->hits)
            if (h.index == index) return &h;
        return nullptr;
    }

    static Device* device;
    static kr::assets::UiImage groundImage, marksImage, pictureImage;
    View view;
    Element* globe = nullptr;
};
Device* GlobeFrames::device = nullptr;
kr::assets::UiImage GlobeFrames::groundImage, GlobeFrames::marksImage, GlobeFrames::pictureImage;

TEST_F(GlobeFrames, WithoutBothPicturesTimeStandsStill) {
    globe->attributes.erase("marks");
    GlobeMove m;
    m.to = true, m.toZoom = 3, m.ms = 500;
    ASSERT_TRUE(view.moveGlobe(1, "g", m));
    const double least = view.globeState(1, "g")->zoom;
    for (int i = 0; i < 3; ++i) {
        view.setNow(view.now() + 1);
        const auto pixels = frame();
        EXPECT_EQ(pixels[(64 * kSide + 64) * 4 + 1], 0) << "nothing drawn";
    }
    EXPECT_DOUBLE_EQ(globe->globe->zoom, least);
    EXPECT_FALSE(view.globeState(1, "g")->ready);
    globe->attributes.set("marks", "marks");
    frame(); // the move starts counting here
    view.setNow(view.now() + 0.25);
    frame();
    EXPECT_GT(globe->globe->zoom, least);
    EXPECT_LT(globe->globe->zoom, 3);
    view.setNow(view.now() + 0.3);
    frame();
    EXPECT_DOUBLE_EQ(globe->globe->zoom, 3);
    EXPECT_TRUE(view.globeState(1, "g")->ready);
}

TEST_F(GlobeFrames, ThePlanetIsDrawnWhereTheProjectionPutsTheMap) {
    for (auto [name, value] : {std::pair{"storms", "0"}, {"wall", "0"}, {"veil", "0"}})
        globe->attributes.set(name, value);
    const double views[][3] = {
        {0, 0, 0}, {0.3, 0.2, 0}, {-0.2, -0.35, 0}, {0.9, 0.5, 0}, {0.1, 0.1, 1}};
    for (const auto& v : views) {
        Globe& g = view.globeOf(*globe);
        g.lon = g.lonTo = v[0], g.lat = g.latTo = v[1];
        g.zoom = g.zoomTo = v[2] > 0 ? 8 : view.leastZoom(*globe);
        g.followLeast = v[2] == 0;
        const auto pixels = frame();
        const auto spot = view.globeSpot(1, "g", 40.5, 24.5);
        ASSERT_TRUE(spot);
        // The centre of the white pixels near there (stars are white too).
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const std::uint8_t* p = &pixels[(std::size_t(y) * kSide + x) * 4];
                const bool near =
                    std::abs(x + 0.5 - spot->x) < 12 && std::abs(y + 0.5 - spot->y) < 12;
                if (near && p[0] > 200 && p[1] > 200 && p[2] > 200)
                    sx += x + 0.5, sy += y + 0.5, ++n;
            }
        ASSERT_GT(n, 0) << v[0] << "," << v[1];
        EXPECT_NEAR(sx / n, spot->x, 1.5) << v[0] << "," << v[1] << "," << v[2];
        EXPECT_NEAR(sy / n, spot->y, 1.5) << v[0] << "," << v[1] << "," << v[2];
    }
}

TEST_F(GlobeFrames, PinsLeaveHitAreasWhereTheyAreProjected) {
    const float points[][2] = {{32, 32}, {20, 40}, {45, 25}, {8, 8}};
    std::vector<CanvasShape> shapes;
    for (const auto& p : points) shapes.push_back(pinned(ShapeKind::Circle, {p[0], p[1], 3}, "k"));
    shapes.push_back(pinned(ShapeKind::Circle, {32, 50, 3}, "")); // no key, no tip
    ASSERT_TRUE(view.setCanvas(1, "g", std::move(shapes)));
    frame();
    for (std::int32_t i = 0; i < 4; ++i) {
        const auto spot = view.globeSpot(1, "g", points[i][0], points[i][1]);
        ASSERT_TRUE(spot);
        const GlobeHit* h = hitOf(i);
        ASSERT_NE(h, nullptr) << i;
        EXPECT_NEAR(h->x + h->width / 2, spot->x, 1e-3) << i;
        EXPECT_NEAR(h->y + h->height / 2, spot->y, 1e-3) << i;
        EXPECT_EQ(h->width, 6);
        EXPECT_EQ(view.globeHitAt(*globe, float(spot->x), float(spot->y + 12)), i);
    }
    EXPECT_EQ(hitOf(4), nullptr);
    // 14 pixels above the corner pin: beyond 13 pixels, within 13 at scale 2.
    const auto corner = view.globeSpot(1, "g", 8, 8);
    EXPECT_EQ(view.globeHitAt(*globe, float(corner->x), float(corner->y - 14)), -1);
    view.setScale(2);
    EXPECT_EQ(view.globeHitAt(*globe, float(corner->x), float(corner->y - 14)), 3);
}

// A zoom range without end fades a pin by not a number: it is hidden, and
// no colour is made of that fade.
TEST_F(GlobeFrames, PinsOfAnEndlessZoomRangeAreHidden) {
    CanvasShape dot = pinned(ShapeKind::Circle, {32, 32, 3}, "k");
    dot.pin->from = std::numeric_limits<float>::infinity();
    CanvasShape ring = pinned(ShapeKind::Ring, {32, 32, 3}, "k");
    ring.pin->to = std::numeric_limits<float>::infinity();
    view.setCanvas(1, "g", {});
    frame();
    const std::uint32_t none = device->frameStats().quads;
    ASSERT_TRUE(view.setCanvas(1, "g", {dot, ring}));
    frame();
    EXPECT_EQ(device->frameStats().quads, none);
    EXPECT_EQ(hitOf(0), nullptr);
    EXPECT_EQ(hitOf(1), nullptr);
}

TEST_F(GlobeFrames, RingsPulseAndFadeAsTheyGrow) {
    CanvasShape ring = pinned(ShapeKind::Ring, {32, 32, 4}, "r");
    ring.pin->pulse = 6;
    ASSERT_TRUE(view.setCanvas(1, "g", {ring}));
    struct Case {
        double q;    // share of the pulse at that time
        bool listed; // faded beyond 0.3: no hit area
    } cases[] = {{0.25, true}, {0.5, true}, {0.75, false}};
    for (const Case& c : cases) {
        view.setNow(1.6 * (1000 + c.q)); // index 0: the pulse is now / 1.6 modulo 1
        frame();
        const GlobeHit* h = hitOf(0);
        ASSERT_EQ(h != nullptr, c.listed) << c.q;
        if (h) {
            EXPECT_EQ(h->width, 2 * std::round(4 + 6 * c.q)) << c.q;
        }
    }
    view.setReduceMotion(true);
    frame();
    ASSERT_NE(hitOf(0), nullptr);
    EXPECT_EQ(hitOf(0)->width, 2 * std::round(4 + 6 * 0.35));
}

TEST_F(GlobeFrames, LabelsAtOnePlaceCollideAndTheLaterFades) {
    std::vector<CanvasShape> shapes;
    for (const char* key : {"a", "b", "c"})
        shapes.push_back(pinned(ShapeKind::Image, {32, 32}, key, "arrow"));
    shapes[2].pin->free = true;
    shapes[2].numbers = {32, 32};
    ASSERT_TRUE(view.setCanvas(1, "g", shapes));
    frame();
    view.globeOf(*globe).labelShown = {1, 1, 1};
    frames(0.1);
    const std::vector<float>& shown = globe->globe->labelShown;
    EXPECT_EQ(shown[0], 1);
    EXPECT_GT(shown[1], 0.2f);
    EXPECT_LT(shown[1], 0.5f);
    EXPECT_EQ(shown[2], 1);
    frames(0.4);
    EXPECT_EQ(shown[1], 0);
    EXPECT_NE(hitOf(0), nullptr);
    EXPECT_EQ(hitOf(1), nullptr);
    EXPECT_TRUE(hitOf(0)->label);
}

// The label grid of a globe far wider than any screen has its most cells,
// counted without a cast of the size beyond the integer range.
TEST_F(GlobeFrames, LabelCellsOfAGlobeBeyondTheIntegerRange) {
    ASSERT_TRUE(view.setCanvas(1, "g", {pinned(ShapeKind::Image, {32, 32}, "a", "arrow")}));
    for (float side : {1e30f, 1e10f}) {
        globe->box = {0, 0, side, side};
        frame();
        const GlobeScratch& cells = view.globeOf(*globe).scratch;
        EXPECT_EQ(cells.columns, 256) << side;
        EXPECT_EQ(cells.rows, 256) << side;
    }
}

TEST_F(GlobeFrames, PicturesKeepFacingNorth) {
    CanvasShape arrow = pinned(ShapeKind::Image, {48, 20}, "n", "arrow");
    arrow.pin->frames = 8;
    arrow.pin->free = true;
    ASSERT_TRUE(view.setCanvas(1, "g", {arrow}));
    std::vector<int> seen;
    for (double lon : {0.0, 0.6, 0.9, 1.2, -0.3}) {
        Globe& g = view.globeOf(*globe);
        g.labelShown = {1}; // fully shown from the first frame
        g.lon = g.lonTo = lon, g.lat = g.latTo = 0.5;
        const auto pixels = frame();
        const auto p = view.globeSpot(1, "g", 48, 20), n = view.globeSpot(1, "g", 48, -20);
        ASSERT_TRUE(p);
        // Frame k turns the picture by k eighths of a turn against the
        // bearing of north on the screen.
        int want = 0;
        if (n) {
            const double k = std::floor(std::atan2(n->x - p->x, p->y - n->y) / (2 * kPi) * 8 + 0.5);
            want = (8 - ((int(k) % 8) + 8) % 8) % 8;
        }
        const int x = int(std::floor(p->x - 2)) + 2, y = int(std::floor(p->y - 4)) + 2;
        const int red = pixels[(std::size_t(y) * kSide + x) * 4];

        EXPECT_EQ((red - 20) / 25, want) << "lon " << lon;
        seen.push_back(want);
    }
    EXPECT_NE(std::count(seen.begin(), seen.end(), seen[0]), long(seen.size()));
}

TEST_F(GlobeFrames, PathDotsMarchAlongTheVisibleLength) {
    GlobeMove flat;
    flat.from = flat.fromFlat = true, flat.fromZoom = 3;
    view.moveGlobe(1, "g", flat);
    auto quadsWith = [&](std::vector<CanvasShape> shapes) {
        view.setCanvas(1, "g", std::move(shapes));
        frame();
        return device->frameStats().quads;
    };
    CanvasShape path = pinned(ShapeKind::Path, {26, 30, 38, 34}, "");
    const auto a = view.globeSpot(1, "g", 26, 30), b = view.globeSpot(1, "g", 38, 34);
    const double length = std::hypot(b->x - a->x, b->y - a->y);
    view.setReduceMotion(true); // dots from the start, 7 pixels apart, one quad each
    const std::uint32_t none = quadsWith({});
    EXPECT_EQ(quadsWith({path}) - none, std::uint32_t(std::ceil(length / 7)));
    view.setReduceMotion(false);
    view.setNow(1000 + 3.0 / 11); // the dots have marched 3 pixels
    EXPECT_EQ(quadsWith({path}) - none, std::uint32_t(std::ceil((length - 3) / 7)));
}

// Dots go only where the frame with a frame's room on every side (the cut
// box, -128..256 here) can show them. A box reaching far outside draws the
// dots of one that just fills the cut box; a straight path running along
// the cut box's whole diagonal, in one long sampled step, shows every dot
// of that part (the box ends at the cut's top-left corner, so no dot
// beyond it shows).
TEST_F(GlobeFrames, PathDotsStayInTheFrameAndItsRoom) {
    view.setReduceMotion(true);         // dots from the start, 7 pixels apart, one quad each
    using Line = std::array<double, 4>; // screen x0, y0, x1, y1
    auto quads = [&](Rect box, std::vector<Line> lines) {
        globe->box = box;
        GlobeMove flat;
        flat.from = flat.fromFlat = true, flat.fromZoom = 3;
        view.moveGlobe(1, "g", flat);
        view.setCanvas(1, "g", {});
        frame();
        const std::uint32_t none = device->frameStats().quads;
        // A flat map: screen = o + (u - o) x map, per axis.
        const auto o = view.globeSpot(1, "g", 0, 0), u = view.globeSpot(1, "g", 1, 1);
        if (!o || !u) return ~0u;
        std::vector<CanvasShape> paths;
        for (const Line& l : lines) {
            auto mapX = [&](double x) { return float((x - o->x) / (u->x - o->x)); };
            auto mapY = [&](double y) { return float((y - o->y) / (u->y - o->y)); };
            paths.push_back(
                pinned(ShapeKind::Path, {mapX(l[0]), mapY(l[1]), mapX(l[2]), mapY(l[3])}, ""));
        }
        view.setCanvas(1, "g", std::move(paths));
        frame();
        return device->frameStats().quads - none;
    };
    // From far beyond each side of the frame to its middle.
    const std::vector<Line> inward = {
        {-5e4, 64, 64, 64}, {5e4, 64, 64, 64}, {64, -5e4, 64, 64}, {64, 5e4, 64, 64}};
    const std::uint32_t filling = quads({-kSide, -kSide, 3 * kSide, 3 * kSide}, inward);
    EXPECT_GT(filling, 0u);
    EXPECT_EQ(quads({-1e5f, -1e5f, 2e5f + kSide, 2e5f + kSide}, inward), filling);

    const double start = 2 * kSide - 0.5, length = (start + kSide) * std::sqrt(2.0);
    EXPECT_EQ(quads({-kSide, -kSide, 1e5f, 1e5f}, {{start, start, -1e5, -1e5}}),
              std::uint32_t(std::ceil(length / 7)));
}

// A hook that has no markers this frame (the player left the world) leaves
// none of an earlier frame drawn or hit.
TEST_F(GlobeFrames, MarkersOfAnEarlierFrameGoWhenTheHookHasNone) {
    bool inWorld = true;
    view.hooks.markers = [&](std::vector<CanvasShape>& out) {
        if (inWorld) out.assign(1, pinned(ShapeKind::Circle, {32, 32, 3}, "home"));
    };
    frame();
    const auto spot = view.globeSpot(1, "g", 32, 32);
    ASSERT_EQ(view.globeHitAt(*globe, float(spot->x), float(spot->y)), -2);
    inWorld = false;
    frame();
    EXPECT_TRUE(globe->globe->markerShapes.empty());
    EXPECT_EQ(view.globeHitAt(*globe, float(spot->x), float(spot->y)), -1);
}

TEST_F(GlobeFrames, PointerMovesPickAndPinTipsShowAsTooltips) {
    CanvasShape home = pinned(ShapeKind::Circle, {32, 32, 3}, "home");
    home.pin->tip = "Home";
    ASSERT_TRUE(view.setCanvas(1, "g", {home}));
    frame();
    auto moveTo = [&](double x, double y) {
        kr::input::InputEvent ev;
        ev.type = kr::input::EventType::PointerMove;
        ev.x = std::int32_t(std::lround(x)), ev.y = std::int32_t(std::lround(y));
        view.handleEvent(ev);
    };
    const Globe& g = *globe->globe;
    const auto pin = view.globeSpot(1, "g", 32, 32);
    moveTo(pin->x, pin->y);
    EXPECT_TRUE(g.pointerOn);
    EXPECT_NEAR(g.pointerX, 32, 1);
    EXPECT_NEAR(g.pointerY, 32, 1);
    EXPECT_EQ(g.pickedKey, "home");
    view.setNow(view.now() + 0.5);
    view.advance();
    EXPECT_EQ(view.tooltipText(), "Home");
    // Away from the pin the pick follows the pointer and the tooltip goes.
    const auto away = view.globeSpot(1, "g", 20, 44);
    moveTo(away->x, away->y);
    EXPECT_NEAR(g.pointerX, 20, 1);
    EXPECT_NEAR(g.pointerY, 44, 1);
    EXPECT_EQ(g.pickedKey, "");
    view.setNow(view.now() + 0.5);
    view.advance();
    EXPECT_EQ(view.tooltipText(), "");
}

// The end of a landing move is delivered by the next frame's step, before
// its layout, with the landing spot as the pick.
TEST_F(GlobeFrames, LandingsFireOnLandBeforeTheLayoutWithTheSpotPicked) {
    globe->attributes.set("land", "40");
    globe->attributes.set("on:land", "landed");
    std::vector<std::string> fired;
    std::uint64_t layoutsSeen = 0;
    GlobeState seen{};
    struct {
        bool pointerOn = false;
        double pointerX = 0, pointerY = 0;
        std::string pickedKey;
    } picked;
    view.hooks.emit = [&](const std::string& handler, Element& e) {
        fired.push_back(handler);
        layoutsSeen = view.layoutCount();
        seen = *view.globeState(1, "g");
        picked.pointerOn = e.globe->pointerOn;
        picked.pointerX = e.globe->pointerX, picked.pointerY = e.globe->pointerY;
        picked.pickedKey = e.globe->pickedKey;
    };
    GlobeMove m;
    m.to = m.toLand = true, m.ms = 100;
    ASSERT_TRUE(view.moveGlobe(1, "g", m));
    view.globeOf(*globe).pickedKey = "before";
    frames(0.3);
    EXPECT_TRUE(fired.empty()) << "drawing only queues the landing";
    ASSERT_EQ(view.landings.size(), 1u);
    view.markDirty();
    const std::uint64_t layouts = view.layoutCount();
    device->beginFrame(0xFF000000u);
    view.draw(*device);
    device->endFrame();
    ASSERT_EQ(fired, std::vector<std::string>{"landed"});
    EXPECT_EQ(layoutsSeen, layouts);
    EXPECT_EQ(view.layoutCount(), layouts + 1);
    EXPECT_DOUBLE_EQ(seen.flat, 1);
    EXPECT_TRUE(picked.pointerOn);
    EXPECT_DOUBLE_EQ(picked.pointerX, seen.x);
    EXPECT_DOUBLE_EQ(picked.pointerY, seen.y);
    EXPECT_EQ(picked.pickedKey, "");
    EXPECT_TRUE(view.landings.empty());
}

TEST_F(GlobeFrames, MarkersComeFromTheHookEveryFrame) {
    int calls = 0;
    view.hooks.markers = [&](std::vector<CanvasShape>& out) {
        ++calls;
        out.assign(1, pinned(ShapeKind::Circle, {32, 32, 3}, "home"));
    };
    frame();
    frame();
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(globe->globe->markerShapes.size(), 1u);
    ASSERT_NE(hitOf(-2), nullptr);
    ASSERT_NE(globe->globePin(-2), nullptr);
    EXPECT_EQ(globe->globePin(-2)->key, "home");
    const auto spot = view.globeSpot(1, "g", 32, 32);
    view.pointGlobe(*globe, float(spot->x), float(spot->y));
    EXPECT_EQ(globe->globe->pickedKey, "home");
    EXPECT_TRUE(globe->globe->pointerOn);
}

TEST(GlobeRecord, WeatherCellsAndPixelSize) {
    GlobeProjection p;
    p.middleX = p.middleY = 0, p.unitsPerRadian = 100;
    std::vector<GlobeCell> cells{{0, 0, 0, 1, 3}}; // radius 0: skipped
    for (int i = 0; i < 9; ++i) cells.push_back({100.0 * i, 0, 50, 2.0, 9});
    float storms[8][4] = {};
    EXPECT_EQ(globeStorms(cells, p, storms), 8);
    EXPECT_FLOAT_EQ(storms[0][2], 3.9f); // straight ahead, kind held to 3, strength to 1
    EXPECT_FLOAT_EQ(storms[1][0], float(std::sin(1.0) * 3.9));
    EXPECT_FLOAT_EQ(storms[7][3], 0.5f);
    EXPECT_EQ(globeStorms({{0, 0, 10, 0.5, 1}}, p, storms), 1);
    EXPECT_EQ(storms[1][3], 0);
    struct Case {
        double pixel, scale;
        float want;
    } pixels[] = {{20, 1, 8}, {3, 1.5, 5}, {1, 3, 1}, {0, 2, 1}, {2.2, 1, 2}};
    for (const Case& c : pixels) EXPECT_EQ(globePixel(c.pixel, c.scale), c.want) << c.pixel;
}

} // namespace
