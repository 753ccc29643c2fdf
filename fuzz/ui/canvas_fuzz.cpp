// Bytes as a script would hand them over: canvas and globe shapes with
// pins, globe moves, veils, weather and pointer operations, drawn on a
// 16 x 16 headless device (the drawing code runs the same at any size; the
// pixels only cost time) at most four times an input. Nothing may crash, and
// the globe's view must stay finite whatever numbers arrive.
#include "assets/ui_images.hpp"
#include "fuzz/ui/canvas_bytes.hpp"
#include "ui/view.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

using namespace kr::ui;
using namespace kwfuzz;

namespace {

// Lives across all inputs, so the device is opened only once. A failed open leaves ok false and
// every input then returns at once. The view's lookups capture this and hand out addresses of the
// image members, so a World must stay where it was built.
struct World {
    kr::render::Device device;
    kr::assets::UiImage ground, marks, picture;
    View view;
    bool ok = false;
    World() {
        // The software rasteriser draws such small frames faster on this
        // thread than by handing them to a thread per core.
        setenv("LP_NUM_THREADS", "0", 0);
        std::string error;
        if (!device.open({nullptr, 16, 16, false, false}, error)) return;
        std::vector<std::uint8_t> px(16 * 16 * 4, 200);
        for (kr::assets::UiImage* image : {&ground, &marks, &picture}) {
            image->texture = device.createTexture(16, 16, px, false);
            image->width = image->height = 16;
        }
        // prepareGlobe is polled until it reports true; the deadline keeps a globe that never gets
        // ready from hanging the start.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!device.prepareGlobe() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // "g" and "m" are the names the globe element carries in src and marks; other names give
        // null.
        view.assets.painting = [this](const std::string& name) {
            return name == "g" ? &ground : name == "m" ? &marks : nullptr;
        };
        // Any name that is not empty finds the picture, so the fuzzer need not guess one.
        view.assets.image = [this](const std::string& name) {
            return name.empty() ? nullptr : &picture;
        };
        ok = true;
    }
};

World& world() {
    static World w;
    return w;
}

// Both coordinates are read before the code, even for a release that ignores them. Nothing
// enforces a sequence, so a drag or release may come without a start.
void pointerFrom(Bytes& in, View& view, Element& globe) {
    const float x = in.coordinate(), y = in.coordinate();
    switch (PointerOp(in.byte() % std::uint8_t(PointerOp::Count))) {
    case PointerOp::Start:
        view.startGlobeDrag(globe, x, y);
        break;
    case PointerOp::Drag:
        view.dragGlobe(globe, x, y);
        break;
    case PointerOp::Release:
        view.releaseGlobe(globe);
        break;
    case PointerOp::Zoom:
        // The exponent runs from -4 to 4: byte 0 zooms by about 0.37, 4 by exactly 1 and 8 by
        // about 2.68.
        view.zoomGlobeAt(globe, x, y, std::pow(1.28, int(in.byte() % 9) - 4));
        break;
    case PointerOp::Click:
        view.clickGlobe(globe, x, y);
        break;
    case PointerOp::Point:
        view.pointGlobe(globe, x, y);
        break;
    case PointerOp::Hit:
    default:
        view.globeHitAt(globe, x, y);
        break;
    }
}

void draw(World& w, Element& canvas, Element& globe) {
    w.device.beginFrame(0xFF000000u);
    w.view.prepareShapes(w.device);
    w.view.drawCanvas(w.device, canvas, canvas.style);
    w.view.drawGlobe(w.device, globe, globe.style);
    w.device.endFrame();
}

// The targets are checked beside the current values, so a bad number shows as soon as it is stored
// as a target. Both zooms must also be above zero.
bool finiteView(const Globe& g) {
    for (double v :
         {g.lon, g.lat, g.zoom, g.land, g.lonTo, g.latTo, g.zoomTo, g.landTo, g.hour, g.veilSquare})
        if (!std::isfinite(v)) return false;
    return g.zoom > 0 && g.zoomTo > 0;
}

} // namespace

// The device and the baked globe are made before the runs start, so that
// their seconds do not count against the first input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    if (!w.ok) return 0;
    View& view = w.view;
    while (!view.roots().empty()) view.takeRoot(*view.roots().back());
    ElementPtr c = Element::make("canvas"), g = Element::make("globe");
    c->id = "c", g->id = "g", c->module = g->module = 1;
    c->box = {1, 1, 14, 14}, g->box = {0, 0, 16, 16};
    c->attributes.set("clip", "");
    g->attributes.set("src", "g"), g->attributes.set("marks", "m");
    g->attributes.set("area", "0 0 500 300"), g->attributes.set("land", "30");
    // The view takes ownership here, so only the returned references may be used from now on.
    Element& canvas = view.addRoot(std::move(c));
    Element& globe = view.addRoot(std::move(g));
    // The view outlives the input, so the clock that earlier draws advanced is put back.
    view.setNow(10);
    Bytes in{data, size};
    std::vector<CanvasShape> shapes;
    int draws = 0;
    // Reads past the end give zeros, so an operation cut short still completes before the loop
    // stops.
    for (int ops = 0; in.more() && ops < 200; ++ops) {
        // With ten codes, byte 23 picks code 3, the veil.
        switch (CanvasOp(in.byte() % std::uint8_t(CanvasOp::Count))) {
        case CanvasOp::Shape:
            // Once 64 shapes wait, the shape's bytes are left unread and serve as the next
            // operations.
            if (shapes.size() < 64) shapes.push_back(shapeFrom(in));
            break;
        case CanvasOp::SetCanvas:
            // The clear gives the moved-from vector a known empty state for the next batch.
            view.setCanvas(1, in.byte() & 1 ? "c" : "g", std::move(shapes)), shapes.clear();
            break;
        case CanvasOp::Move:
            view.moveGlobe(1, "g", moveFrom(in));
            break;
        case CanvasOp::Veil: {
            const std::int32_t wide = std::int16_t(in.byte() << 8 | in.byte());
            const std::int32_t high = in.byte() % 40;
            // The remainder keeps its sign, so -65 becomes -1 and the width stays within -63 to
            // 63.
            view.setGlobeVeil(1, "g", wide % 64, high, in.number(), in.text());
            break;
        }
        case CanvasOp::Weather: {
            std::vector<GlobeCell> cells;
            // Braces evaluate left to right, so each cell's four numbers and final byte are taken
            // in input order.
            for (std::size_t n = in.byte() % 12; n > 0; --n)
                cells.push_back(
                    {in.number(), in.number(), in.number(), in.number(), std::int8_t(in.byte())});
            view.setGlobeWeather(1, "g", std::move(cells));
            break;
        }
        case CanvasOp::Pointer:
            pointerFrom(in, view, globe);
            break;
        case CanvasOp::Draw:
            // Time advances by 0 to 5.1 and never goes back, even when the drawing itself is
            // skipped.
            view.setNow(view.now() + in.byte() / 50.0);
            // Three draws at most happen here; the one after the loop is the fourth.
            if (++draws < 4) draw(w, canvas, globe);
            break;
        case CanvasOp::Scale:
            // The scale runs from 0.5 to 4 in half steps.
            view.setScale(0.5f + float(in.byte() % 8) / 2), view.setReduceMotion(in.byte() & 1);
            break;
        case CanvasOp::Size:
            // Raw bits, so the box may become negative, infinite or NaN.
            globe.box.width = in.number(), globe.box.height = in.number();
            break;
        case CanvasOp::Spot:
        default:
            view.globeSpot(1, "g", in.number(), in.number());
            break;
        }
        // Checking after each operation stops the run at the one that spoiled the view.
        if (globe.globe && !finiteView(*globe.globe)) __builtin_trap();
    }
    draw(w, canvas, globe);
    // The last draw comes after the loop's final check, so the view is tested once more.
    if (globe.globe && !finiteView(*globe.globe)) __builtin_trap();
    view.globeState(1, "g");
    return 0;
}
