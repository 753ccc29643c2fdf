// Draws bar gauges on the headless device (segments, gaps, a glide caught
// at a known time with its ghost) and prints each case's parameters with
// the frame's pixels, for gauge_oracle.py to compare with its own model.
#include "render/device.hpp"
#include "ui/view.hpp"

#include <cstdio>
#include <string>
#include <vector>

using namespace kr::ui;

namespace {

constexpr int kSize = 64;

struct Case {
    const char* segments;
    const char* gap;
    double from, to, at; // value before, after, seconds after the change
    Rect box;
    float scale;
};

} // namespace

int main() {
    kr::render::Device device;
    std::string error;
    if (!device.open({nullptr, kSize, kSize, false, false}, error)) {
        std::fprintf(stderr, "renderer: %s\n", error.c_str());
        return 1;
    }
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
        view.gaugeValues(*g);
        view.setNow(10 + c.at);
        device.beginFrame(0xFF000000u);
        view.prepareShapes(device);
        view.drawGauge(device, *g, style);
        device.endFrame();
        std::vector<std::uint8_t> pixels;
        if (!device.readPixels(pixels)) return 1;
        std::printf("case %s %s %g %g %g %g %g %g %g %g\n", c.segments, c.gap, c.from / 100,
                    c.to / 100, c.at, c.box.x, c.box.y, c.box.width, c.box.height, c.scale);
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
