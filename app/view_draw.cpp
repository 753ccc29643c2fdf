// Frame drawing of the application object: the map scene graded by the
// scene tone, the gallery or the idle ground, the debug overlay of a world
// without screens, and the colour-blind pass over the whole frame.
#include "app/clock.hpp"
#include "app/view.hpp"
#include "gameapi/world_events.hpp"

#include <algorithm>
#include <cstdio>

namespace kr::app {

namespace {

constexpr render::Color kNotEntered = 0xFF181311;
constexpr render::Color kOverlayBox = 0xBE181210, kOverlayText = 0xFFC8E2EC;

// Linear-light rows of the three colour-blind simulations.
constexpr float kColorBlindRows[3][9] = {
    {0.9142f, 0.135f, -0.0492f, -0.0248f, 1.6118f, -0.5869f, -0.2153f, -0.0555f, 1.2708f},
    {0.9058f, 0.3335f, -0.2393f, 0.2441f, 1.1888f, -0.4329f, -0.1365f, 0.1257f, 1.0108f},
    {1.1951f, -0.1824f, -0.0127f, -0.316f, 2.1521f, -0.8361f, 0.0231f, -0.1339f, 1.1107f},
};
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Starts from a value-initialised record and sets only the rectangle, the identity matrix and a
// tone of 1 per channel. Callers then overwrite just the fields their pass needs.
render::Device::Grade neutralGrade(float x, float y, float width, float height) {
    render::Device::Grade g{};
    g.x = x;
    g.y = y;
    g.w = width;
    g.h = height;
    std::copy(std::begin(kIdentity), std::end(kIdentity), g.matrix);
    g.tone[0] = g.tone[1] = g.tone[2] = 1.0f;
    return g;
}

} // namespace

// Takes one of four paths: map scene, gallery, interface alone or idle ground. A scene wins over a
// gallery when both exist, and the paths meet again at postFrame.
void View::draw(render::Device& target) {
    const float w = float(target.width()), h = float(target.height());
    if (scene) {
        sprites.nextFrame();
        // Online with the world not shown, a flat fill replaces the map. The interface or the
        // overlay below is still drawn over it.
        if (online && !worldShown) {
            target.fillRect(0, 0, w, h, kNotEntered);
        } else if (uiLoaded && ui.hasMapView()) {
            // The world is drawn only inside the map view, by its hook.
            fillUnderInterface(target);
        } else {
            // The clock is read in robot runs only. The map sample is pushed on this path alone,
            // so phaseTimes.map can hold fewer entries than phaseTimes.interface.
            const double t0 = robot ? threadMilliseconds() : 0;
            drawWorld(target, 0, 0, w, h);
            if (robot) phaseTimes.map.push_back(float(threadMilliseconds() - t0));
        }
        if (uiLoaded) {
            const double t0 = robot ? threadMilliseconds() : 0;
            drawInterface(target);
            if (robot) phaseTimes.interface.push_back(float(threadMilliseconds() - t0));
        } else {
            drawOverlay(target);
        }
    } else if (gallery) {
        sprites.nextFrame();
        gallery->draw(target);
    } else if (uiLoaded) {
        // This path also runs without loaded assets, and the sprite store's frame is then left
        // alone.
        if (assetsLoaded) sprites.nextFrame();
        fillUnderInterface(target);
        drawInterface(target);
    } else {
        idle.draw(target);
    }
    // Comes last because the colour-blind pass must cover the interface as well as the world.
    postFrame(target);
}

void View::drawWorld(render::Device& target, float x, float y, float width, float height) {
    // The option may change at any frame; while it is on the scene draws no
    // heat shimmer and dimmer lightning.
    if (scene->view().reduceMotion != reduceMotion)
        scene->editView([this](MapScene::ViewOptions& o) { o.reduceMotion = reduceMotion; });
    scene->drawRect(target, x, y, width, height);
    // The grade follows the scene's drawing, over the same rectangle.
    postWorld(target, x, y, width, height);
}

// Not a pure getter: it advances the tone easing and moves lastGrade. A second call at the same
// `now` therefore eases over zero elapsed time.
render::Device::Grade View::worldGrade(float x, float y, float width, float height) {
    render::Device::Grade g = neutralGrade(x, y, width, height);
    if (options.vivid) {
        // With the default mapEnhance of 0.7 this gives a vibrance of 0.35 and a contrast of 0.21.
        g.vibrance = 0.5f * options.mapEnhance;
        g.contrast = 0.3f * options.mapEnhance;
    }
    // The shown tone eases toward the scripts' target once a drawing.
    const script::Tone t = script::postTone(hooks.easeTone(now - lastGrade));
    lastGrade = now;
    g.spareGlow = t.spareGlow;
    for (int i = 0; i < 3; ++i) {
        g.tone[i] = t.multiply[i];
        g.mist[i] = t.mist[i];
    }
    g.saturation = t.saturation;
    g.toneCurve = t.curve;
    g.mistAmount = t.mistAmount;
    g.lift = t.lift;
    g.darker = t.darker;
    g.vignette = t.vignette;
    return g;
}

void View::postWorld(render::Device& target, float x, float y, float width, float height) {
    target.grade(worldGrade(x, y, width, height));
}

bool View::colorBlindGrade(float width, float height, render::Device::Grade& out) const {
    // The range check also guards the table index below, where setting 1 reads row 0. On false
    // `out` is left untouched.
    if (options.colorBlind < 1 || options.colorBlind > 3 || options.colorBlindStrength <= 0)
        return false;
    out = neutralGrade(0, 0, width, height);
    out.colorBlind = true;
    const float* row = kColorBlindRows[options.colorBlind - 1];
    // Blends from identity to the chosen matrix: setting 1 at strength 0.5 makes the first entry 1
    // + (0.9142 - 1) * 0.5 = 0.9571. Each matrix row sums to about 1, as identity's do, so greys
    // keep their value at any strength.
    for (int i = 0; i < 9; ++i)
        out.matrix[i] = kIdentity[i] + (row[i] - kIdentity[i]) * options.colorBlindStrength;
    return true;
}

void View::postFrame(render::Device& target) {
    // Left unset here because it is read only after colorBlindGrade has filled it and returned
    // true.
    render::Device::Grade g;
    if (colorBlindGrade(float(target.width()), float(target.height()), g)) target.grade(g);
}

float View::fitScale(float deviceWidth, float deviceHeight, float fitWidth, float fitHeight) {
    // Largest first, since the first match wins, and both sides must fit. A 1920x1080 device with
    // a 1280x720 fit fails 2 (2560 wide) and gets 1.5.
    for (float scale : {2.0f, 1.5f, 1.25f})
        if (deviceWidth >= scale * fitWidth && deviceHeight >= scale * fitHeight) return scale;
    return 1.0f;
}

void View::relayout() {
    float scale = uiScale;
    // A fit needs both sides above zero and a device; otherwise uiScale stands. A zero fit would
    // pass every test in fitScale and yield 2.
    if (fit.width > 0 && fit.height > 0 && device)
        scale = fitScale(float(device->width()), float(device->height()), fit.width, fit.height);
    ui.setScale(scale);
}

void View::drawOverlay(render::Device& target) {
    const text::Font* font = fonts.find("ui", 16);
    // A font of another size is refused too, and the overlay is then skipped altogether.
    if (!font || font->size != 16) return;
    const float gap = float(font->lineHeight);
    char line[160];
    const MapScene::Position at = scene->camera();
    std::snprintf(line, sizeof line,
                  "Posi\xc3\xa7\xc3\xa3o %d, %d, %d  \xc2\xb7  andares 7 a %d  \xc2\xb7  %u "
                  "criaturas \xc3\xa0 vista",
                  at.x, at.y, at.floor, scene->firstFloor(), scene->counters().creatures);
    // The box is 20 wider than the text, which starts 10 inside it.
    target.fillRect(12, 12, font->width(line) + 20, gap + 8, kOverlayBox);
    font->draw(target, 22, 16, line, kOverlayText);
    static const std::vector<std::string> none;
    const std::vector<std::string>& lines =
        hooks.worldEvents() ? hooks.worldEvents()->recentLines : none;
    // Starts high enough for the list to end near the bottom edge. With a line height of 20 and
    // three lines, y begins 94 above the bottom and the last box ends 18 above it.
    float y = float(target.height()) - 16 - (gap + 6) * float(lines.size());
    for (const std::string& heard : lines) {
        target.fillRect(12, y, font->width(heard) + 20, gap + 4, kOverlayBox);
        font->draw(target, 22, y + 2, heard, kOverlayText);
        y += gap + 6;
    }
}

} // namespace kr::app
