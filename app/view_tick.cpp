// The application's once-a-frame update: audio, the frame rate, the world
// link and what it feeds the map scene (light, drawing options, entering the
// world, the test drop and --say), the walking direction, the followed
// creature, and the gallery or idle ground when there is no world.
#include "app/view.hpp"
#include "app/window.hpp"
#include "gameapi/game_api.hpp"
#include "gameapi/world_events.hpp"
#include "script/host.hpp"

#include <algorithm>
#include <cstdio>

namespace kr::app {

namespace {
// Advances the whole application by one frame, in an order that later steps rely on. tick first
// updates sound, clock and finished background work, then tickOnline brings the link's state into
// the scene. Until the world has been entered an online frame ends there; afterwards tickWalking
// settles one direction from all input sources and moves the scene, and the viewpoint is chosen
// last. Without a scene, tickIdle runs the gallery or the idle ground instead.
constexpr std::int32_t kUndergroundFloor = 7; // floors above it lie below ground
constexpr std::uint8_t kCaveLight = 255, kCaveLightColour = 215;
constexpr double kIdleSpeed = 8.0;
} // namespace

void View::tick(double time, double step, const Window* window) {
    if (window && window->focused() != focused) {
        focused = window->focused();
        if (host) applyVolumes();
    }
    audio.update(time);
    now = time;
    ++ticks;
    ++stats.count;
    if (time - stats.since >= 1.0) {
        // Divides by the time really passed, which is seldom exactly one second, and the 0.5
        // rounds to nearest: 61 frames in 1.016 seconds give 60.
        stats.rate = static_cast<std::int32_t>(stats.count / (time - stats.since) + 0.5);
        stats.count = 0;
        stats.since = time;
    }
    siteFlow.siteEvents();
    padFlow.padEvents();
    siteFlow.pollPhotos();
    if (scene && online) {
        tickOnline(time);
        if (!worldShown) return;
    }
    if (gameApi) gameApi->notice();
    // Lines and messages held until the host is in game, which notice decides.
    if (hooks.worldEvents()) hooks.worldEvents()->deliver();
    if (scene) {
        tickWalking(time, step, window);
        std::int32_t tx = 0, ty = 0, floor = 0;
        double fromX = 0, fromY = 0, progress = 1;
        // entityStep fills the position only if the followed creature can be found, so a failed
        // lookup falls through to clearing the viewpoint instead of using the zeros above.
        if (online && followId != 0 &&
            link.entityStep(followId, tx, ty, floor, fromX, fromY, progress)) {
            scene->setViewpoint({tx, ty, floor, fromX, fromY, progress});
        } else {
            scene->clearViewpoint();
        }
        return;
    }
    tickIdle(time, step, window);
}

void View::tickOnline(double time) {
    if (portalFlow.atPortal()) portalFlow.portalEvents(time);
    link.tick(time);
    if (portalFlow.backDue()) portalFlow.backFromWorld();
    // While a fit is active the layout depends on the device's size, so it is redone here, but
    // only on a frame where that size has changed.
    if (fit.width > 0 && device &&
        (device->width() != frameWidth || device->height() != frameHeight)) {
        frameWidth = device->width();
        frameHeight = device->height();
        relayout();
    }
    if (lightArg < 0) {
        // Turns the percentage into the 0 to 255 scale as a lower bound: a minLight of 40 gives
        // 102, so a world level of 60 is raised to 102. Below ground this level is not used.
        const std::int32_t level =
            std::max<std::int32_t>(link.worldLight().level, options.minLight * 255 / 100);
        scene->editView([&](MapScene::ViewOptions& o) {
            const bool below = link.ownFloor() > kUndergroundFloor;
            o.ambient = below ? kCaveLight : static_cast<std::uint8_t>(std::min(level, 255));
            o.ambientColour = below ? kCaveLightColour : link.worldLight().color;
        });
    }
    scene->editView([&](MapScene::ViewOptions& o) {
        o.ownEffects = std::clamp(options.ownEffects, 0.0f, 1.0f);
        o.otherEffects = std::clamp(options.otherEffects, 0.0f, 1.0f);
    });
    scene->editPlates([&](MapScene::PlateOptions& p) {
        p.plateNames = options.plates.plateNames;
        p.plateBars = options.plates.plateBars;
        p.plateOwnBar = options.plates.plateOwnBar;
        p.plateOnlyMine = options.plates.plateOnlyMine;
        p.plateBarColor = options.plates.plateBarColor;
    });
    if (!worldShown) {
        // Returning here leaves worldShown false, which also makes tick stop before any walking or
        // script notices.
        if (link.state() != net::WorldLink::inWorld) return;
        scene->setCamera(link.ownX(), link.ownY(), link.ownFloor(), look, speed);
        worldShown = true;
        robotFlow.enteredWorld(time);
    }
    // A speed of 0 is not passed on, so the walker keeps the one it has.
    if (link.stats().speed != 0) scene->editWalker([&](auto& w) { w.speed = link.stats().speed; });
    robotFlow.sayAndDrop(time);
}

void View::tickWalking(double time, double step, const Window* window) {
    const bool ctrl = window && window->held(key::kCtrl);
    // While an interface element has the focus, letters belong to the text being typed and must
    // not walk the character.
    const bool typing = uiLoaded && ui.interaction.focus;
    for (int d = 0; d < 4; ++d)
        walkHeld[std::size_t(d)] = !ctrl && !typing && walkLetters(window, d);
    // The indices run up, right, down, left, and opposite keys held together cancel out. From here
    // later sources win: the pad counts only when no letter gives a direction, then the scripted
    // walk and the held robot arrows replace it, and steering stops walking altogether.
    int dx = int(walkHeld[1]) - int(walkHeld[3]);
    int dy = int(walkHeld[2]) - int(walkHeld[0]);
    if (dx == 0 && dy == 0) dx = padFlow.padHands().walkX, dy = padFlow.padHands().walkY;
    if (robot) robotFlow.scriptedWalk(ticks, dx, dy);
    const ViewRobot::Arrows& arrows = robotFlow.robotArrows;
    if (arrows.dx != 0 || arrows.dy != 0) dx = arrows.dx, dy = arrows.dy;
    if (steerFrame(window)) dx = dy = 0;
    if (gameApi) {
        // Read before scene->tick, so a step that finishes in this frame is reported in the next
        // one.
        const MapScene::Counters& c = scene->counters();
        gameApi->walkStep(c.steps, c.refused, c.corrections, dx, dy);
    }
    overlay.tick(time);
    scene->tick(time, step, dx, dy);
}

void View::tickIdle(double time, double step, const Window* window) {
    if (gallery) {
        gallery->clock = time;
        return;
    }
    // With an interface loaded the idle ground stands still, and the arrow keys do not move it.
    if (uiLoaded) return;
    double vx = 0, vy = 0;
    if (window) {
        vx = kIdleSpeed * (double(window->held(key::kRight)) - double(window->held(key::kLeft)));
        vy = kIdleSpeed * (double(window->held(key::kDown)) - double(window->held(key::kUp)));
    }
    // Never reset here: after the first movement by key, update receives false as its last
    // argument from then on.
    if (vx != 0 || vy != 0) idleMoved = true;
    idle.update(time, step, vx, vy, !idleMoved);
}

} // namespace kr::app
