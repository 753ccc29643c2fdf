// Bold fonts for frames that write plates and texts, built by our font
// builder from the system's DejaVu Sans Bold, and handing them to a scene.
#pragma once

#include "scene/map_scene.hpp"
#include "text/font.hpp"
#include "tools/fontbuild/lib/font_builder.hpp"

#include <initializer_list>
#include <map>
#include <memory>
#include <string>

namespace scenetest {

using Fonts = std::map<int, std::unique_ptr<kr::text::Font>>;

inline bool loadBoldFonts(kr::render::Device& device, std::initializer_list<int> sizes, Fonts& out,
                          std::string& error) {
    for (int size : sizes) {
        kr::fontbuild::FontImage image;
        if (!kr::fontbuild::renderFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", size,
                                       kr::fontbuild::defaultCodePoints(), image, error))
            return false;
        auto font = std::make_unique<kr::text::Font>();
        if (!font->load(device, kr::fontbuild::encodeFont(image), error)) return false;
        out[size] = std::move(font);
    }
    return true;
}

// The plate font, and the floating texts' sizes: those not held fall back
// to the plate font.
inline void giveFonts(kr::MapScene& scene, const Fonts& fonts, int plateSize) {
    scene.plateFont = fonts.at(plateSize).get();
    scene.numberFont = [&fonts](int size) -> const kr::text::Font* {
        auto it = fonts.find(size);
        return it == fonts.end() ? nullptr : it->second.get();
    };
}

} // namespace scenetest
