// A headless device and a DejaVu Sans 13 font from the font builder for the
// interface benchmarks.
#pragma once

#include "tools/fontbuild/lib/font_builder.hpp"

#include <cstdio>
#include <string>

namespace uibench {

struct FontSetup {
    kr::render::Device device;
    kr::text::Font font;
    bool ok = false;

    FontSetup() {
        std::string error;
        kr::fontbuild::FontImage image;
        ok = device.open({nullptr, 1280, 720, false, false}, error) &&
             kr::fontbuild::renderFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13,
                                       kr::fontbuild::defaultCodePoints(), image, error) &&
             font.load(device, kr::fontbuild::encodeFont(image), error);
        if (!ok) std::fprintf(stderr, "bench: %s\n", error.c_str());
    }
};

} // namespace uibench
