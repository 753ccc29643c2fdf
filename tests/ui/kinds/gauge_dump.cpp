// Draws bar gauges on the headless device (segments, gaps, a glide caught
// at a known time with its ghost) and prints each case's parameters with
// the frame's pixels, for gauge_oracle.py to compare with its own model.
// With the argument "crop": generated painting views (box, picture aspect,
// zoom, centre, a glide caught midway) with the picture part they show.
#include "render/device.hpp"
#include "ui/view.hpp"

#include <cstdio>
#include <string>
#include <vector>

using namespace kr::ui;

namespace {

constexpr int kSize = 64;

// Values are percentages of the gauge's default maximum of 100. The box is in pixels and is set
// directly, without a layout.
struct Case {
    const char* segments;
    const char* gap;
    double from, to, at; // value before, after, seconds after the change
    Rect box;
    float scale;
};

// Prints 500 generated views, one per line, with the crop the view computes. The inputs reach past
// the valid ranges on purpose: zoom runs from 0 to just under 4 and the centre from -0.2 to 1.2,
// so the lower zoom limit and the pull towards the picture are exercised too.
int crops() {
    // A fixed seed and wrapping 32-bit arithmetic give the same cases on each run. The low 8 bits
    // are dropped because they repeat quickly in such a generator. Adding, removing or reordering
    // a call to next changes all the cases after it.
    std::uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) % 10000) / 10000;
    };
    char buf[5][32];
    for (int i = 0; i < 500; ++i) {
        View view;
        ElementPtr p = Element::make("painting");
        p->box = {0, 0, float(1 + int(next() * 400)), float(1 + int(next() * 300))};
        const double aspect = 0.25 + next() * 3, zoom = next() * 4, cx = next() * 1.4 - 0.2,
                     cy = next() * 1.4 - 0.2, t = next();
        // The same rounded text goes to the view and to the output, so the comparing side works
        // from exactly the numbers the view parsed.
        std::snprintf(buf[0], 32, "%.4f", zoom);
        std::snprintf(buf[1], 32, "%.4f", cx);
        std::snprintf(buf[2], 32, "%.4f", cy);
        p->attributes.set("ms", "1000");
        view.setNow(100);
        // Read once before the change to fix the starting view, and once after it to start the
        // glide at 100. With ms at 1000, t is then the share of the glide's time that has passed.
        view.paintingCrop(*p, float(aspect));
        p->attributes.set("zoom", buf[0]);
        p->attributes.set("cx", buf[1]);
        p->attributes.set("cy", buf[2]);
        view.paintingCrop(*p, float(aspect));
        view.setNow(100 + t);
        const std::array<float, 4> c = view.paintingCrop(*p, float(aspect));
        // The aspect is printed after its trip through float, since that is the value the crop was
        // computed from.
        std::printf("crop %g %g %.6f %s %s %s %.6f %.7f %.7f %.7f %.7f\n", p->box.width,
                    p->box.height, double(float(aspect)), buf[0], buf[1], buf[2], t, c[0], c[1],
                    c[2], c[3]);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "crop") return crops();
    kr::render::Device device;
    std::string error;
    if (!device.open({nullptr, kSize, kSize, false, false}, error)) {
        std::fprintf(stderr, "renderer: %s\n", error.c_str());
        return 1;
    }
    // The times catch different phases: at 0.32 s the value has arrived and the ghost still waits,
    // at 0.5 s the ghost is gliding, and the rise from 10 to 70 has no ghost. Segment counts "0"
    // and "100" reach the limits of 1 and 60.
    const Case cases[] = {
        {"1", "3", 80, 50, 0.32, {2, 10, 60, 10}, 1}, {"3", "3", 80, 50, 0.32, {2, 10, 60, 10}, 1},
        {"4", "2", 90, 20, 0.5, {1, 5, 57, 7}, 1},    {"5", "3", 10, 70, 0.1, {3, 20, 50, 9}, 1},
        {"0", "3", 100, 33, 0.6, {0, 0, 64, 4}, 1},   {"7", "1", 60, 5, 0.4, {2, 30, 61, 6}, 1.5f},
        {"100", "0", 50, 49, 0.2, {0, 40, 64, 8}, 1},
    };
    for (const Case& c : cases) {
        View view;
        view.setScale(c.scale);
        ElementPtr g = Element::make("gauge");
        g->attributes.set("bar", "");
        g->attributes.set("ghost", "");
        g->attributes.set("segments", c.segments);
        g->attributes.set("gap", c.gap);
        g->box = c.box;
        Style style;
        style.radius = 0;
        style.scrollbarColor = 0xFF404040u;
        style.thumbColor = 0xFF0080C0u;
        style.markColor = 0xFF20E060u;
        g->attributes.set("value", std::to_string(c.from));
        view.setNow(10);
        view.gaugeValues(*g);
        g->attributes.set("value", std::to_string(c.to));
        // This second reading starts the glide at 10. Without it the change would first be noticed
        // while drawing, and the frame would show the old value.
        view.gaugeValues(*g);
        view.setNow(10 + c.at);
        device.beginFrame(0xFF000000u);
        view.prepareShapes(device);
        view.drawGauge(device, *g, style);
        device.endFrame();
        std::vector<std::uint8_t> pixels;
        // A failed read ends the run with status 1, after the cases before it have already been
        // printed.
        if (!device.readPixels(pixels)) return 1;
        std::printf("case %s %s %g %g %g %g %g %g %g %g\n", c.segments, c.gap, c.from / 100,
                    c.to / 100, c.at, c.box.x, c.box.y, c.box.width, c.box.height, c.scale);
        // One line per pixel row, 64 * 3 bytes as 384 hex digits; the fourth byte of each pixel is
        // left out.
        for (int y = 0; y < kSize; ++y) {
            std::printf("row ");
            for (int x = 0; x < kSize; ++x)
                for (int k = 0; k < 3; ++k)
                    std::printf("%02x", pixels[std::size_t((y * kSize + x) * 4 + k)]);
            std::printf("\n");
        }
    }
    return 0;
}
