// kr::app::View, the application object: the one long-lived object of a run.
// It owns every other long-lived part of the client (sprite store, world
// sources, map scene, fonts, pictures, audio, data pack, language, links)
// and loads them from the launch options, ticks them and draws them once a
// frame; the flows (site, portal, gamepad, robot hands, script side, map
// input) are parts of their own, declared last. Members are declared in
// construction order; teardown runs in the reverse order, so that every
// part goes before what it reads (the parts before the host, the scene
// before the overlay, the overlay before the link, the link before the
// sprite store). Main thread only.
#pragma once

#include "app/arguments.hpp"
#include "app/input_names.hpp"
#include "app/language.hpp"
#include "app/view_hooks.hpp"
#include "app/view_map.hpp"
#include "app/view_pad.hpp"
#include "app/view_portal.hpp"
#include "app/view_robot.hpp"
#include "app/view_site.hpp"
#include "assets/gallery.hpp"
#include "assets/idle_scene.hpp"
#include "assets/sprites.hpp"
#include "assets/ui_images.hpp"
#include "audio/audio.hpp"
#include "base/data/pack.hpp"
#include "net/world_link.hpp"
#include "render/device.hpp"
#include "scene/map_scene.hpp"
#include "script/settings.hpp"
#include "text/fonts.hpp"
#include "ui/view.hpp"
#include "world/file_source.hpp"
#include "world/minimap.hpp"
#include "world/overlay.hpp"
#include "world/world_map.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::script {
class Host;
class GameApi;
} // namespace kr::script

namespace kr::app {

class Window;

// The client options as last applied (defaults until an options file and an
// interface apply others).
struct AppliedOptions {
    bool fullscreen = false, vsync = true;
    double fpsLimit = 144.0;
    std::int32_t minLight = 45;      // percent
    std::uint8_t colorBlind = 0;     // 0 off, 1 protanopia, 2 deuteranopia, 3 tritanopia
    float colorBlindStrength = 1.0f; // fraction
    bool vivid = false;
    float mapEnhance = 0.7f;       // fraction
    MapScene::PlateOptions plates; // plateNames, plateBars, plateOwnBar, plateOnlyMine, colour
    float ownEffects = 1.0f, otherEffects = 1.0f;
    bool blur = true;
    bool zoomApplied = false; // the launch zoom holds until the option first differs
    float plateText = 1.0f, speechText = 1.0f, numberText = 1.0f; // text scales, 1 for auto
};

// Processor milliseconds of the phases of a robot frame.
struct PhaseTimes {
    std::vector<float> map, interface, scripts, drawing, drawingLaidOut;
};

class View {
  public:
    View();
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Loads everything the launch options name; false (its line printed on
    // standard error) when the client cannot run.
    bool load(const Arguments& args, render::Device& device);
    void openAudio(const Arguments& args);
    // Loads the base style sheet of `folder` (a path or "pack:" name), makes
    // the script host, registers the module folders in order and starts the
    // modules that always load; false with its line on standard error.
    bool loadInterface(const std::string& folder, const std::vector<std::string>& modules);

    // Once a frame: `now` only grows; `window` is null in robot runs.
    void tick(double now, double step, const Window* window);
    void draw(render::Device& device);
    // The map scene (which must exist) into a rectangle, graded: the whole
    // frame or a map view.
    void drawWorld(render::Device& device, float x, float y, float width, float height);
    void postWorld(render::Device& device, float x, float y, float width, float height);
    void postFrame(render::Device& device);
    // The interface's frame: the host's per-frame work, then the view draws.
    void drawInterface(render::Device& device);
    void fillUnderInterface(render::Device& device);
    // The grading record of the world rectangle as postWorld hands it over.
    render::Device::Grade worldGrade(float x, float y, float width, float height);
    // The colour-blind record of a whole frame; false when the pass is off.
    bool colorBlindGrade(float width, float height, render::Device::Grade& out) const;

    // What the view shows, for the window title and the robot report.
    std::string describeScene() const;
    // The routing that both runs share (held keys, pointer, then the parts
    // that take events); true when the event was taken.
    bool routeEvent(const InputEvent& event);
    // Input actions and the Escape rule; true when taken.
    bool escape(const InputEvent& event);
    // Page Up/Down and Tab on an offline map, arrows in the gallery.
    void offlineKey(const InputEvent& event);
    // Whether the walk key of a direction (0 north, 1 east, 2 south, 3 west)
    // is held, from the window's flags or, without one, the held-key set.
    bool walkLetters(const Window* window, int direction) const;
    bool keyHeld(const Window* window, std::int32_t code) const;
    // The host's steering gets the arrows and Ctrl; true when a module steers
    // (the player then does not walk from them).
    bool steerFrame(const Window* window);

    // Sets the interface view's scale: the scale in effect, or for a frame
    // fit the largest of 1.25, 1.5 and 2 that the device holds (else 1).
    void relayout();
    static float fitScale(float deviceWidth, float deviceHeight, float fitWidth, float fitHeight);
    // The percent pictures are asked at for an interface scale (1.333: 133).
    static int picturePercent(float scale);
    // How far from a minimap spot a mark is found, from the element's grid.
    static std::int32_t markReach(const ui::View::MinimapGrid& grid);
    // Through the host's settings store when there is one, else the run's option.
    void setFullscreen(bool on);
    void changeLanguage(const std::string& code);
    // The client options (client_options.cpp): declared once, applied once
    // and again on each change through the host's option listener.
    std::vector<script::Settings::Option> clientOptions() const;
    void declareOptions();
    void applyOption(std::string_view name);
    void applyVolumes();
    script::Value clientOption(std::string_view name) const;

    // What View owns, in construction order. Everything up to `gameApi` is
    // the state that the parts below share and read through their View;
    // each part owns the state and functions of one flow.

    // The world: sprites, the sources, the link and where the player is.
    PhaseTimes phaseTimes; // robot runs
    render::IdleScene idle;
    assets::Sprites sprites;
    world::FileSource fileSource;
    net::WorldLink link;
    bool online = false;
    bool worldShown = true;
    std::uint32_t followId = 0;
    std::int32_t pointerX = -1, pointerY = -1;
    std::array<bool, 4> walkHeld{};
    std::uint16_t look = 0, speed = 220;
    std::int32_t ticks = 0;
    // Sound, text, pictures, the interface and its script host.
    audio::Audio audio;
    text::Fonts fonts;
    assets::UiImages images;
    ui::View ui;
    bool uiLoaded = false;
    std::unique_ptr<script::Host> host;
    kw::data::Pack data;
    bool dataLoaded = false;
    Language language;
    bool quitRequested = false, relaunchRequested = false;
    float uiScale = 1.0f;
    struct Fit {
        float width = 0, height = 0;
        std::int32_t module = 0;
    } fit;
    std::int32_t joinOwner = 0;
    // The overlay over the source, the explored and the world map.
    world::Overlay overlay;
    std::unique_ptr<world::Minimap> minimap;
    world::WorldMap worldMap{256};
    // Launch options, applied options, the frame's clock and counters.
    std::string settingsPath;
    bool dev = false, reduceMotion = false, noBlur = false;
    render::Device* device = nullptr;
    std::int32_t zoomArg = 2;
    bool focused = true;
    AppliedOptions options;
    double lastGrade = 0;
    bool hidden = false;
    std::string hiddenText;
    double hiddenUntil = 0;
    struct Rate {
        std::int32_t count = 0, rate = 0;
        double since = 0;
    } stats;
    std::string langOption = "pt";
    double now = 0;
    bool robot = false;
    bool assetsLoaded = false;
    float baseScale = 1.0f;
    std::uint32_t uiEvents = 0;
    // Script errors and module failures reported since load, counted by the
    // script host's message hook once screens load (the robot's --strict).
    std::uint32_t scriptErrors = 0;
    // What is drawn: the gallery or the map scene.
    std::unique_ptr<assets::Gallery> gallery;
    std::unique_ptr<MapScene> scene;
    bool idleMoved = false;
    std::unique_ptr<script::GameApi> gameApi; // made with the host, goes before it

    // The parts, each over the shared state above; those holding contexts
    // over the host go before it.
    ViewSite siteFlow{*this};     // the site link, the updater, web pictures, photos, the notice
    ViewPortal portalFlow{*this}; // the portal link, the logins, the ticket, the way back
    ViewPad padFlow{*this};       // the gamepad, the simulated pad, kr.pad's walk and queue
    ViewRobot robotFlow{*this};   // kr.robot's events, arrows, keys, captures; --walk, --say
    ViewHooks hooks{*this};       // world events, script contexts, effects, the tone, slots
    ViewMap mapFlow{*this};       // kr.map, map pictures, map clicks, drags, drops, the turn

  private:
    // Loading (view_load.cpp, view_interface.cpp).
    bool loadWorld(const Arguments& args);
    bool openOnline(const Arguments& args);
    bool portalLogin(const Arguments& args, net::WorldLink::Settings& settings);
    bool openOffline(const Arguments& args);
    // A font the caller needs of the core pack, at its very size.
    struct FontNeed {
        std::string_view name;
        int size;
    };
    bool openCore(const std::string& core, std::span<const FontNeed> needed);
    bool wireCore(const Arguments& args);
    bool loadScreensAlone(const Arguments& args);
    int interfacePercent() const;
    void hookInterfacePictures();
    void makeHost();
    void makeGameApi();
    void hookMinimap();
    void hookInterfaceEvents();
    void applyTextSizes();
    // The frame (view_tick.cpp, view_draw.cpp).
    void tickOnline(double now);
    void tickWalking(double now, double step, const Window* window);
    void tickIdle(double now, double step, const Window* window);
    void drawOverlay(render::Device& device);
    // Input (view_input.cpp).
    bool routeToHost(const InputEvent& event);
    bool turnKey(const InputEvent& event);
    bool interfaceTakes(const InputEvent& event);
    bool letterWalks(std::int32_t letter) const;

    // Of View's own functions only.
    std::int32_t frameWidth = 0, frameHeight = 0; // the frame at the last relayout for a fit
    std::int32_t lightArg = -1;                   // --light; below 0 the world's light
    bool tokensOn = false;                        // the interface shows its tokens
};

// Settings of a direct connection from the launch options and the device
// size; false with the "connect: ..." line in `error`.
bool connectSettings(const Arguments& args, std::int32_t deviceWidth, std::int32_t deviceHeight,
                     net::WorldLink::Settings& out, std::string& error);
// The floor-change kind of every item number the data's table
// "floorchange" names (0 for the rest).
std::vector<std::uint8_t> floorChangesOf(const kw::data::Pack& data);

} // namespace kr::app
