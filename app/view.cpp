// The application object's construction and teardown, the line that
// describes what is shown, the event routing both runs share, and the
// language switch.
#include "app/view.hpp"

#include "app/window.hpp"
// The host and the game API are complete here for their teardown; the
// parts tear their own contexts down.
#include "gameapi/game_api.hpp"
#include "script/host.hpp"

#include <cstdio>

namespace kr::app {

View::View() = default;

// Members go in reverse order of declaration: the scene and the gallery
// first, the link after the overlay, the sprite store after both.
View::~View() = default;

std::string View::describeScene() const {
    char line[320];
    if (scene) {
        const MapScene::Counters& c = scene->counters();
        const MapScene::Position at = scene->camera();
        const std::uint32_t pages = sprites.slotsFilled();
        std::snprintf(line, sizeof line,
                      "map %d,%d,%d, floors 7-%d: %u tiles, %u things, %u creatures; %u steps (%u "
                      "refused, %u to another floor); %u pages (%u MB)",
                      at.x, at.y, at.floor, scene->firstFloor(), c.tiles, c.things, c.creatures,
                      c.steps, c.refused, c.floorChanges, pages, pages * 4);
    } else if (gallery) {
        const std::uint32_t pages = sprites.slotsFilled();
        std::snprintf(line, sizeof line,
                      "%s %u-%u, %u pages in video memory (%u MB), %u loaded, %u replaced",
                      assets::Gallery::kindName(gallery->kind()), unsigned(gallery->first()),
                      unsigned(gallery->lastDrawn()), pages, pages * 4, sprites.uploads(),
                      sprites.evictions());
    } else {
        return uiLoaded ? "screens only" : "stand-in scene";
    }
    return line;
}

bool View::keyHeld(const Window* window, std::int32_t code) const {
    if (code < 0 || code >= key::kCount) return false;
    return window ? window->held(code) : robotFlow.robotKeys.test(std::size_t(code));
}

bool View::walkLetters(const Window* window, int direction) const {
    static constexpr std::int32_t arrows[4] = {key::kUp, key::kRight, key::kDown, key::kLeft};
    static constexpr std::int32_t letters[4] = {'W', 'D', 'S', 'A'};
    if (keyHeld(window, arrows[direction])) return true;
    if (!keyHeld(window, letters[direction])) return false;
    if (keyHeld(window, key::kCtrl) || keyHeld(window, key::kAlt)) return false;
    // With a host the option walkLetters and the input actions decide.
    return !host || letterWalks(letters[direction]);
}

bool View::routeEvent(const InputEvent& e) {
    const bool captured = routeToHost(e);
    if (e.type == EventType::FocusLost) robotFlow.robotKeys.reset();
    if ((e.type == EventType::KeyDown || e.type == EventType::KeyUp) && e.code >= 0 &&
        e.code < key::kCount)
        robotFlow.robotKeys.set(std::size_t(e.code), e.type == EventType::KeyDown);
    if (e.type == EventType::PointerMove || e.type == EventType::ButtonDown ||
        e.type == EventType::ButtonUp) {
        pointerX = e.x;
        pointerY = e.y;
    }
    if (captured || turnKey(e) || interfaceTakes(e)) return true;
    return mapFlow.mapButton(e);
}

void View::offlineKey(const InputEvent& e) {
    if (e.type != EventType::KeyDown || online) return;
    if (scene) {
        if (e.code == key::kPageUp) scene->changeFloor(-1);
        if (e.code == key::kPageDown) scene->changeFloor(+1);
        if (e.code == key::kTab)
            scene->editView([](MapScene::ViewOptions& o) {
                o.upperFloors = static_cast<std::uint8_t>((o.upperFloors + 1) % 3);
            });
    } else if (gallery) {
        if (e.code == key::kDown) gallery->scroll(+1);
        if (e.code == key::kUp) gallery->scroll(-1);
        if (e.code == key::kRight) gallery->switchKind(+1);
        if (e.code == key::kLeft) gallery->switchKind(-1);
    }
}

void View::setFullscreen(bool on) {
    // With an interface the option lives in the host's settings store, whose
    // listener applies it (and the options file keeps it); without one the
    // run's own option is all there is.
    std::string error;
    if (host)
        host->settings.set("client", "fullscreen", script::Value::fromBool(on), error);
    else
        options.fullscreen = on;
}

void View::changeLanguage(const std::string& code) {
    if (code == language.code()) return;
    if (!language.set(code)) return;
    langOption = code;
    ui.setDecimalSeparator(code == "en" ? '.' : ',');
    ui.retranslate();
    if (host) host->emit("lang.change", {code});
}

} // namespace kr::app
