// Loading the interface: the base style sheet, the interface view's hooks
// into the fonts, pictures and map scene, the script host with the options
// file and its hooks into the view, then the module folders and the start
// of the modules that always load. Each failure prints one line and stops;
// what was made before it stays until the view goes.
#include "app/clock.hpp"
#include "app/view.hpp"
#include "assets/game_pack.hpp"
#include "gameapi/audio_functions.hpp"
#include "gameapi/data_functions.hpp"
#include "gameapi/effect_functions.hpp"
#include "gameapi/game_api.hpp"
#include "gameapi/world_events.hpp"
#include "script/host.hpp"

#include <algorithm>
#include <cstdio>

namespace kr::app {

namespace {

// Sets up the interface in one pass and runs its frame. loadInterface loads the style, makes the
// host, reads the options, ties the hooks, makes the offers and then loads and starts the modules;
// uiLoaded turns true only if all of that succeeds. makeHost takes the old script objects down
// before a new host exists, and makeGameApi rebuilds the API and effects over it. drawInterface
// runs the scripts first and draws after, so a script's changes can appear in the same frame.
constexpr render::Color kUnderInterface = 0xFF241E1B;

} // namespace

// Adding a half before the cut rounds to the nearest percent: 1.337 becomes 134, not 133.
int View::picturePercent(float scale) { return static_cast<int>(100.0f * scale + 0.5f); }

int View::interfacePercent() const { return picturePercent(ui.scale()); }

void View::hookInterfacePictures() {
    ui.assets.font = [this](const std::string& name, int size) { return fonts.find(name, size); };
    // The scale is read at each look-up, so pictures follow a later scale change.
    ui.assets.image = [this](const std::string& name) {
        return images.get(name, interfacePercent());
    };
    ui.assets.painting = [this](const std::string& name) { return images.painting(name); };
    ui.assets.imageLater = [this](const std::string& name) { return images.later(name); };
}

void View::makeHost() {
    // What refers to the host goes first: contexts and effects, then the game API, then the host
    // itself.
    hooks.dropScriptSide();
    gameApi.reset();
    // Without this the new host would be built over ui while the old one was still alive, since
    // the assignment destroys the old one last.
    host.reset();
    host = std::make_unique<script::Host>(ui);
    // A robot run times script budgets in processor time, not wall time.
    if (robot) host->clock = threadMilliseconds;
    host->onMessage = [this](const std::string& line) {
        // Errors are counted by the text of the line, so the count depends on the host keeping
        // this wording.
        if (line.find("] error: ") != std::string::npos) ++scriptErrors;
        std::printf("script: %s\n", line.c_str());
    };
    host->onTokens = [this](bool on) {
        tokensOn = on;
        // Blur stays off while on is true and comes back only if the option asks for it.
        if (device) device->setBlur(options.blur && !on);
    };
    hooks.attachHost();
}

void View::hookInterfaceEvents() {
    ui.hooks.emit = [this](const std::string& handler, ui::Element& element) {
        ++uiEvents;
        if (host) host->elementEvent(handler, element);
    };
    ui.hooks.dropped = [this](ui::Element& source, ui::Element& target) {
        mapFlow.routeDrop(source, target);
    };
    ui.hooks.droppedOutside = [this](ui::Element& source, float x, float y) {
        mapFlow.routeDropOutside(source, x, y);
    };
    ui.drawHooks.drawWorld = [this](render::Device& target, const ui::Rect& rect) {
        if (scene) drawWorld(target, rect.x, rect.y, rect.width, rect.height);
    };
}

void View::drawInterface(render::Device& target) {
    if (minimap) minimap->clock = now;
    images.releaseIdle();
    if (gameApi) gameApi->tick(now);
    hooks.paintFlash(target);
    const double t0 = robot ? threadMilliseconds() : 0;
    // The host is used without a test, so one has to exist before this is called.
    host->emit("frame", {});
    host->tick(now);
    const double t1 = robot ? threadMilliseconds() : 0;
    ui.setNow(now);
    // Comparing the count across the draw sorts its time into frames that laid out and frames that
    // did not; one list would mix two very different costs.
    const std::uint64_t layouts = ui.layoutCount();
    if (!hidden)
        ui.draw(target);
    else
        siteFlow.drawNotice(target);
    if (!robot) return;
    const double t2 = threadMilliseconds();
    // Counted from t0, so the game API's tick and the flash are not part of the script time.
    phaseTimes.scripts.push_back(float(t1 - t0));
    (ui.layoutCount() != layouts ? phaseTimes.drawingLaidOut : phaseTimes.drawing)
        .push_back(float(t2 - t1));
}

void View::fillUnderInterface(render::Device& target) {
    target.fillRect(0, 0, float(target.width()), float(target.height()), kUnderInterface);
}

std::int32_t View::markReach(const ui::View::MinimapGrid& grid) {
    // At least one pixel, as it is a divisor below.
    const std::int32_t p = std::max(grid.pixelsPerCell, 1), t = grid.tilesPerCell;
    const std::int32_t w = p + 2 > 5 ? ((p + 2) | 1) : 5;
    // The width w is p + 2 made odd, 5 at least; the whole cells in half of it are turned into
    // tiles. One pixel for 4 tiles gives w 5 and 2 / 1 * 4 = 8, above t / 2 = 2. With 8 pixels w
    // is 11 and 5 / 8 is 0, so t / 2 stands.
    return std::max(t / 2, (w / 2) / p * t);
}

void View::hookMinimap() {
    minimap.reset();
    if (scene) minimap = std::make_unique<world::Minimap>(sprites.table(), overlay, 4096);
    mapFlow.mapColors();
    mapFlow.hookMapElements();
}

void View::makeGameApi() {
    gameApi = std::make_unique<script::GameApi>(*host, online ? &link : nullptr,
                                                scene ? &overlay : nullptr);
    if (scene) {
        gameApi->viewpoint = [this](int& x, int& y, int& floor) {
            const MapScene::Position at = scene->camera();
            x = at.x, y = at.y, floor = at.floor;
        };
        gameApi->tileQuery = [this](int x, int y, int floor, std::uint16_t& groundSpeed) {
            return scene->walkable(x, y, floor, groundSpeed);
        };
    }
    if (assetsLoaded)
        gameApi->objectInfo = [this](int id) {
            // Cast as it is, -1 would become a huge id; negative ids give null before the table is
            // asked.
            return id < 0 ? nullptr
                          : sprites.table().find(assets::ObjectKind::Items, std::uint32_t(id));
        };
    gameApi->reduceMotion = reduceMotion;
    hooks.makeEffects();
}

// The order is the one modules see: each offer reaches only the modules
// loaded after it, and a later offer of the same name replaces an earlier.
bool View::loadInterface(const std::string& folder, const std::vector<std::string>& modules) {
    std::string sheet;
    if (!assets::readFile(folder + "/base.krss", sheet)) {
        std::fprintf(stderr, "ui: cannot read base.krss in %s\n", folder.c_str());
        return false;
    }
    hookInterfacePictures();
    ui.hooks.markers = [this](std::vector<ui::CanvasShape>& list) { hooks.drawMarks(list); };
    std::string error;
    if (!ui.loadStyle(sheet, error, 0)) {
        std::fprintf(stderr, "ui: base.krss, %s\n", error.c_str());
        return false;
    }
    // Modules read the frame's size from their entry scripts on.
    if (device) ui.setScreenSize(float(device->width()), float(device->height()));
    makeHost();
    if (!host->settings.load(settingsPath, error)) {
        std::fprintf(stderr, "settings: %s\n", error.c_str());
        return false;
    }
    // A load that succeeds can still leave a note here, which does not stop the start.
    if (!error.empty()) std::printf("settings: %s\n", error.c_str());
    host->developer = dev;
    declareOptions();
    hookInterfaceEvents();
    if (online) portalFlow.providePortal();
    siteFlow.provideSite();
    padFlow.providePad();
    hookMinimap();
    hooks.hookGameObjects();
    if (robot)
        robotFlow.provideRobotHands();
    else
        hooks.hookClipboard();
    mapFlow.provideMap();
    if (online) hooks.offerWorld();
    makeGameApi();
    hooks.offerLanguage();
    // Passed as a function, because the result can change from -1 once the server's manifest is
    // in.
    script::offerData(*host, dataLoaded ? &data : nullptr, [this] { return hooks.dataMatch(); });
    gameApi->offer();
    hooks.effects()->offer();
    if (robot) robotFlow.offerCapture();
    audio::offerAudio(audio, *host);
    for (const std::string& module : modules) {
        // The string is shared by the steps, so an earlier note must not remain in it.
        error.clear();
        if (!host->addModule(module, error)) {
            std::fprintf(stderr, "module %s: %s\n", module.c_str(), error.c_str());
            return false;
        }
    }
    error.clear();
    if (!host->start(error)) {
        std::fprintf(stderr, "modules: %s\n", error.c_str());
        return false;
    }
    // Until here interfaceTakes refuses events, so a half-loaded interface gets no input.
    uiLoaded = true;
    return true;
}

} // namespace kr::app
