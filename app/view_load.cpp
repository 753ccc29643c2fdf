// The loading sequence of the application object: audio, scale, data pack,
// asset pack, world map, then the world source (a connection, direct or
// through the portal, an offline world file, or the gallery) with the map
// scene and the link's listeners, the fonts of the core pack, and the
// scene's options from the launch options. Each failure prints one line
// behind its area and stops loading.
#include "app/view.hpp"
#include "net/socket.hpp"
#include "world/records.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kr::app {

namespace {

// Turns the launch arguments into a running View. load opens audio, data and sprites, and
// loadWorld then picks one source in order: a connection, a map file, screens alone, or the
// gallery. The first two end with a scene over overlay, and the interface is loaded last because
// it uses the data, scene, link and fonts made before. Online, the settings come from
// connectSettings, take the data pack's id, and go to the link directly, to the link after
// portalLogin adds a ticket, or to portalFlow for a later login.
constexpr std::uint8_t kCaveLightColour = 215;

void fail(const char* area, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", area, text.c_str());
}

} // namespace

bool connectSettings(const Arguments& args, std::int32_t deviceWidth, std::int32_t deviceHeight,
                     net::WorldLink::Settings& out, std::string& error) {
    const std::string& connect = args.online.connect;
    const std::size_t colon = connect.find(':');
    // With no colon, find gives npos and the whole text is the host; out.port then keeps its
    // default.
    out.host = connect.substr(0, colon);
    if (colon != std::string::npos) {
        // The digits after the colon as C's conversion reads them; a bare
        // colon is port 0, a number past 65535 is refused.
        const std::string_view rest = std::string_view(connect).substr(colon + 1);
        std::int64_t port = 0;
        std::size_t i = 0;
        // Stopping once past 65535 keeps a long number from overflowing: 99999999999 ends at
        // 99999. Text after the digits is ignored, so 7171x reads as 7171.
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && port <= 65535)
            port = port * 10 + (rest[i++] - '0');
        if (port > 65535) {
            error = "connect: the port of --connect is not 0 to 65535";
            return false;
        }
        out.port = static_cast<std::uint16_t>(port);
    }
    const kw::Bytes key = kw::hexDecode(args.online.serverKey);
    // Checked before the copy, which would otherwise run past the fixed array or leave part of it
    // unset.
    if (key.size() != out.serverKey.size()) {
        error = "connect: --server-key takes the 64 hex digits of the server's public key";
        return false;
    }
    std::copy(key.begin(), key.end(), out.serverKey.begin());
    out.character = args.online.name;
    out.account = args.online.account;
    out.password = args.online.password;
    out.cachePath = args.files.cache;
    out.systemsPath = args.files.systems;
    // A negative delay keeps the default of the settings.
    if (args.online.viewDelay >= 0) out.viewDelayMs = args.online.viewDelay;
    const std::int32_t tile = 32 * std::max(args.world.scale, 1);
    // Tiles that fit, four to spare, with a cap: 1920 pixels at scale 2 give 1920 / 64 + 4 = 34;
    // at scale 1 they give 64, cut to 40.
    out.viewWidth = static_cast<std::uint32_t>(std::min(40, deviceWidth / tile + 4));
    out.viewHeight = static_cast<std::uint32_t>(std::min(24, deviceHeight / tile + 4));
    return true;
}

// The list is indexed by item number, with 0 for no change, and is only as long as the highest
// number kept needs.
std::vector<std::uint8_t> floorChangesOf(const kw::data::Pack& data) {
    std::vector<std::uint8_t> list;
    const kw::data::Table* table = data.table("floorchange");
    if (!table) return list;
    for (std::string_view name : table->names()) {
        std::uint32_t number = 0;
        const auto r = std::from_chars(name.data(), name.data() + name.size(), number);
        // The whole name has to be a number from 1 to 65535: 12a, 0 and 70000 are all skipped
        // without an error.
        if (r.ec != std::errc() || r.ptr != name.data() + name.size() || number < 1 ||
            number > 65535)
            continue;
        kw::Plain record;
        std::uint8_t kind = 0;
        if (!table->find(name, record) || record.kind != kw::Plain::Text ||
            !world::parseFloorChange(record.text, kind))
            continue;
        // Names may come in any order, so the list only grows: 5 makes it six long, and a later 3
        // fits.
        if (list.size() <= number) list.resize(number + 1, 0);
        list[number] = kind;
    }
    return list;
}

void View::openAudio(const Arguments& args) {
    audio.log = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    std::uint64_t sounds = 0;
    if (!args.files.sounds.empty()) sounds += audio.openPack(args.files.sounds);
    if (!args.files.core.empty()) sounds += audio.openPack(args.files.core);
    // Packs without sounds leave the audio closed, which is no error.
    if (sounds == 0) return;
    audio::Audio::OpenOptions o;
    o.useDevice = !args.run.robot && !args.audio.mute;
    if (args.run.robot) o.capturePath = args.audio.audioOut;
    // The worker is left out only in a robot run that captures; a robot run without a capture path
    // still has one.
    o.startWorker = !(args.run.robot && !args.audio.audioOut.empty());
    std::string error;
    // Unlike the packs below, a failed audio start is reported and loading goes on.
    if (!audio.open(o, error)) fail("audio", error);
}

bool View::load(const Arguments& args, render::Device& target) {
    robot = args.run.robot;
    openAudio(args);
    ui.setReduceMotion(args.interface.reduceMotion);
    target.setBlur(!args.interface.noBlur);
    // An explicit scale wins; without one a robot run uses 1.0 and others keep the value baseScale
    // already has.
    if (args.interface.uiScale > 0)
        baseScale = args.interface.uiScale;
    else if (robot)
        baseScale = 1.0f;
    ui.setScale(baseScale);
    uiScale = baseScale;
    // Set before the world loads: openOnline takes the view size from it and openCore opens the
    // fonts and pictures with it.
    device = &target;
    zoomArg = args.world.scale;
    noBlur = args.interface.noBlur;
    reduceMotion = args.interface.reduceMotion;
    langOption = args.interface.lang;
    settingsPath = args.files.settings;
    dev = args.interface.dev;
    siteFlow.prepareSite(args);

    if (!args.files.data.empty()) {
        std::string error;
        if (!data.open(args.files.data, error, true)) {
            fail("data", error);
            return false;
        }
        dataLoaded = true;
        std::printf("data: %s, %zu tables, hash %016llx%s\n", args.files.data.c_str(),
                    data.tableNames().size(), static_cast<unsigned long long>(data.digest),
                    data.systems.empty() ? "" : ", with the systems' definitions");
    }
    if (args.files.pack.empty()) {
        if (args.files.ui.empty()) return idle.prepare(target);
        return loadScreensAlone(args);
    }
    std::string error;
    if (!sprites.open(args.files.pack, error)) {
        fail("assets", error);
        return false;
    }
    if (!sprites.reservePages(target, args.world.pages)) {
        std::fprintf(stderr, "assets: no video memory for %d sprite pages\n", args.world.pages);
        return false;
    }
    // A robot run gets this only when args.run.background asks for it.
    sprites.setLoading(!robot || args.run.background);
    assetsLoaded = true;
    if (!args.files.worldmap.empty() && !worldMap.open(args.files.worldmap, error)) {
        fail("worldmap", error);
        return false;
    }
    return loadWorld(args);
}

bool View::loadWorld(const Arguments& args) {
    if (!args.online.connect.empty()) {
        if (!openOnline(args)) return false;
    } else if (!args.files.map.empty()) {
        if (!openOffline(args)) return false;
    } else if (!args.files.ui.empty()) {
        // This way and the gallery return here, as the steps below use a scene that neither of
        // them makes.
        return loadScreensAlone(args);
    } else {
        gallery = std::make_unique<assets::Gallery>(sprites);
        gallery->start(static_cast<assets::ObjectKind>(args.files.galleryKind),
                       args.files.galleryFirst);
        return true;
    }
    if (dataLoaded) {
        scene->setFloorChanges(floorChangesOf(data));
        const auto marked =
            std::count_if(scene->floorChanges().begin(), scene->floorChanges().end(),
                          [](std::uint8_t k) { return k != 0; });
        if (marked > 0) std::printf("data: %zu items change floor\n", std::size_t(marked));
    }
    look = static_cast<std::uint16_t>(args.world.look);
    speed = static_cast<std::uint16_t>(args.world.speed);
    robotFlow.prepare(args);
    // The fonts have to be in place before loadInterface, whose hooks look them up.
    if (!args.files.core.empty() && !wireCore(args)) return false;
    if (!online) scene->setCamera(args.world.atX, args.world.atY, args.world.atZ, look, speed);
    scene->editView([&](MapScene::ViewOptions& o) {
        o.scale = std::clamp(args.world.scale, 1, 4);
        if (args.world.upperFloors == "all") o.upperFloors = MapScene::upperAll;
        if (args.world.upperFloors == "none") o.upperFloors = MapScene::upperNone;
        lightArg = args.world.light;
        // A negative value leaves the ambient light alone; 300 is cut to 255 so that it does not
        // wrap to 44.
        if (lightArg >= 0) {
            o.ambient = static_cast<std::uint8_t>(std::min(lightArg, 255));
            o.ambientColour = kCaveLightColour;
        }
    });
    return args.files.ui.empty() || loadInterface(args.files.ui, args.files.modules);
}

bool View::openCore(const std::string& core, std::span<const FontNeed> needed) {
    if (core.empty()) return false;
    std::string error;
    // The caller's one "core: " line says what is wrong; the fonts' own
    // notes of the missing sizes are kept for later look-ups.
    fonts.setLog([](std::string_view) {});
    // The pictures are opened only if the fonts were. A false here stays false through the loop,
    // as font is then null.
    bool opened = fonts.open(core, *device, error) && images.open(core, *device, error);
    // At that very size: a font of another size stands in only for look-ups.
    for (const FontNeed& need : needed) {
        const text::Font* font = opened ? fonts.find(need.name, need.size) : nullptr;
        opened = font && font->size == need.size;
    }
    // Restored on failure as well, since the loop does not return early.
    fonts.setLog([](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    });
    return opened;
}

bool View::loadScreensAlone(const Arguments& args) {
    static constexpr FontNeed kScreenFonts[] = {{"ui", 16}};
    if (!openCore(args.files.core, kScreenFonts)) {
        std::fputs("core: screens need the fonts of a core pack (--core)\n", stderr);
        return false;
    }
    return loadInterface(args.files.ui, args.files.modules);
}

bool View::wireCore(const Arguments& args) {
    static constexpr FontNeed kWorldFonts[] = {{"ui-bold", 14}, {"ui", 16}};
    if (!openCore(args.files.core, kWorldFonts)) {
        std::fprintf(stderr, "core: cannot read the fonts of %s\n", args.files.core.c_str());
        return false;
    }
    scene->plateFont = fonts.find("ui-bold", 14);
    scene->numberFont = [this](int size) { return fonts.find("ui-bold", size); };
    // This font is not among the required ones, so a pack without it still loads.
    scene->speechFont = fonts.find("strong", 13);
    scene->editWalker([&](auto& w) { w.name = args.online.name; });
    // Pictures of scripts' effects at their own size; pictures by name at
    // the interface's scale.
    scene->pictureOf = [this](const MapScene::Picture& p) -> const render::Texture* {
        const assets::UiImage* image = images.get(p.name, 100);
        return image ? &image->texture : nullptr;
    };
    scene->piecesPicture = [this](std::string_view name) { return images.get(name, 100); };
    scene->pictureByName = [this](std::string_view name) {
        return images.get(name, picturePercent(ui.scale()));
    };
    return true;
}

bool View::openOffline(const Arguments& args) {
    std::string error;
    if (!fileSource.load(args.files.map, args.world.creatures, error)) {
        fail("map", error);
        return false;
    }
    overlay.setInner(&fileSource);
    scene = std::make_unique<MapScene>(sprites, overlay);
    return true;
}

bool View::openOnline(const Arguments& args) {
    net::WorldLink::Settings settings;
    std::string error;
    if (!connectSettings(args, device->width(), device->height(), settings, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    if (dataLoaded) {
        settings.dataId = data.digest;
        // A systems file named at launch takes precedence over the definitions in the data pack.
        if (args.files.systems.empty()) settings.systems = data.systems;
    }
    if (!net::startSockets()) {
        std::fputs("connect: the network of the system does not start\n", stderr);
        return false;
    }
    bool deferred = false;
    portalFlow.prepare(settingsPath);
    if (args.online.portal && args.online.account.empty()) {
        // The portal screens open the link once a module logs in, with a
        // password of their own.
        settings.password.wipe();
        // Only the settings are handed over; the link stays closed, and deferred skips the open
        // below while the scene is made as usual.
        portalFlow.waitForLogin(settings);
        deferred = true;
    } else if (args.online.portal && !portalLogin(args, settings)) {
        return false;
    }
    if (!deferred && !link.open(settings, error)) {
        fail("connect", error);
        return false;
    }
    settings.password.wipe();
    online = true;
    worldShown = false;
    overlay.setInner(&link);
    scene = std::make_unique<MapScene>(sprites, overlay);
    // Needs the scene made above, whose pointer the world events take.
    hooks.listenToLink();
    return true;
}

// The world entry goes by the ticket: the settings' password is not needed
// on any way out of here.
bool View::portalLogin(const Arguments& args, net::WorldLink::Settings& settings) {
    settings.password.wipe();
    net::PortalLink login;
    net::PortalLink::Settings s;
    s.host = settings.host;
    s.port = settings.port;
    s.serverKey = settings.serverKey;
    s.account = args.online.account;
    s.password = args.online.password;
    std::string error;
    // The result is held so that the password is wiped whether or not the start worked.
    const bool started = login.start(s, error);
    s.password.wipe();
    if (!started) {
        std::fprintf(stderr, "portal: %s\n", error.c_str());
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // Negative until the character list was handled, so that enterWorld is asked for once although
    // ready may last several passes.
    double listedAt = -1;
    while (true) {
        if (login.state() == net::PortalLink::done) break;
        if (login.state() == net::PortalLink::failed) {
            std::fprintf(stderr, "portal: %s (code %d)\n",
                         login.failure().empty() ? "no answer" : login.failure().c_str(),
                         login.failureCode());
            return false;
        }
        login.tick(seconds());
        if (login.state() == net::PortalLink::ready && listedAt < 0) {
            listedAt = seconds();
            std::string names;
            for (const auto& c : login.characters()) names += (names.empty() ? "" : ", ") + c.name;
            std::printf("portal: %zu characters (%s) in %.0f ms\n", login.characters().size(),
                        names.c_str(), listedAt * 1000);
            std::string choice;
            for (const auto& c : login.characters())
                if (c.name == args.online.name) choice = c.name;
            // A name the account does not have falls back to its first character, so the run may
            // enter with another than asked.
            if (choice.empty() && !login.characters().empty())
                choice = login.characters().front().name;
            if (choice.empty() || !login.enterWorld(choice)) {
                std::fputs("portal: the account has no character to enter with\n", stderr);
                return false;
            }
            settings.character = choice;
        }
        login.flush();
        // The limit covers the whole exchange from the start. fail goes through the state, so the
        // message is printed at the top of the loop like any other failure.
        if (seconds() > 15 && login.state() != net::PortalLink::done) {
            login.fail("no answer");
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The time runs from the arrival of the list, or from the start when done came without one.
    std::printf("portal: ticket of %zu bytes for %s:%u in %.0f ms\n", login.ticket().size(),
                login.ticketHost().c_str(), unsigned(login.ticketPort()),
                (seconds() - std::max(listedAt, 0.0)) * 1000);
    // The address from the portal replaces that of --connect; openOnline then opens the link with
    // it and the ticket.
    settings.host = login.ticketHost();
    settings.port = login.ticketPort();
    settings.ticket = login.ticket();
    return true;
}

} // namespace kr::app
