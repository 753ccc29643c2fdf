// The client-side functions (language and time, data tables without a pack,
// robot input, the gamepad, the portal without a connection, the site
// functions over a link without an address, the update controls, the
// client, input and turn functions, the map and minimap over an empty
// world) on script values made from the bytes:
// nil, booleans, raw doubles, short texts, key and modifier words, and small
// tables. A refused call must fail with the function's own text.
#include "gameapi/client_functions.hpp"
#include "gameapi/data_functions.hpp"
#include "gameapi/language_functions.hpp"
#include "gameapi/map_functions.hpp"
#include "gameapi/pad_functions.hpp"
#include "gameapi/portal_functions.hpp"
#include "gameapi/robot_functions.hpp"
#include "gameapi/site_functions.hpp"
#include "gameapi/update_functions.hpp"
#include "world/file_source.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <unistd.h>

namespace {

using kr::script::Value;

// Each with the text its refusals carry.
constexpr std::pair<const char*, const char*> kFunctions[] = {
    {"tr", "kr.tr"},
    {"lang", "kr.lang"},
    {"time", "kr.time"},
    {"setLang", "kr.setLang"},
    {"data.count", "kr.data.count"},
    {"data.keys", "kr.data.keys"},
    {"data.tables", "kr.data.tables"},
    {"data.hash", "kr.data.hash"},
    {"data.matches", "kr.data.matches"},
    {"robot.click", "kr.robot.click"},
    {"robot.rect", "kr.robot.rect"},
    {"robot.text", "kr.robot.text"},
    {"robot.move", "kr.robot.move"},
    {"robot.press", "kr.robot.press"},
    {"robot.release", "kr.robot.release"},
    {"robot.drag", "kr.robot.drag"},
    {"robot.rightClick", "kr.robot.rightClick"},
    {"robot.arrows", "kr.robot.arrows"},
    {"robot.middleClick", "kr.robot.middleClick"},
    {"robot.bothClick", "kr.robot.bothClick"},
    {"robot.wheel", "kr.robot.wheel"},
    {"robot.key", "kr.robot.key"},
    {"robot.hold", "kr.robot.key"},
    {"robot.type", "kr.robot.type"},
    {"site.post", "kr.site.post"},
    {"site.get", "kr.site.get"},
    {"site.account", "kr.site.account"},
    {"site.link", "kr.site.link"},
    {"site.picture", "kr.site.picture"},
    {"site.url", "kr.site.url"},
    {"site.open", "kr.site.open"},
    {"update.state", "kr.update.state"},
    {"update.pause", "kr.update.pause"},
    {"update.again", "kr.update.again"},
    {"update.restart", "kr.update.restart"},
    {"client.capture", "kr.client.capture"},
    {"input.walking", "kr.input.walking"},
    {"map.mouse", "kr.map.mouse"},
    {"client.stats", "kr.client.stats"},
    {"client.copy", "kr.client.copy"},
    {"client.hideInterface", "kr.client.hideInterface"},
    {"client.interfaceHidden", "kr.client.interfaceHidden"},
    {"game.turn", "kr.game.turn"},
    {"client.quit", "kr.client.quit"},
    {"client.fit", "kr.client.fit"},
    {"robot.pad", "kr.robot.pad"},
    {"pad.walk", "kr.pad.walk"},
    {"pad.move", "kr.pad.move"},
    {"pad.over", "kr.pad.over"},
    {"pad.button", "kr.pad.button"},
    {"pad.wheel", "kr.pad.wheel"},
    {"pad.key", "kr.pad.key"},
    {"pad.rumble", "kr.pad.rumble"},
    {"portal.create", "kr.portal.create"},
    {"portal.password", "kr.portal.password"},
    {"portal.email", "kr.portal.email"},
    {"portal.login", "kr.portal.login"},
    {"portal.waiting", "kr.portal.waiting"},
    {"portal.kept", "kr.portal.kept"},
    {"portal.again", "kr.portal.again"},
    {"portal.forget", "kr.portal.forget"},
    {"portal.leave", "kr.portal.leave"},
    {"portal.enter", "kr.portal.enter"},
    {"portal.state", "kr.portal.state"},
    {"map.state", "kr.map"},
    {"map.setScale", "kr.map"},
    {"map.cycleUpperFloors", "kr.map"},
    {"map.screenOf", "kr.map"},
    {"map.doors", "kr.map"},
    {"map.door", "kr.map"},
    {"map.doorPicture", "kr.map"},
    {"map.follow", "kr.map"},
    {"map.walkable", "kr.map"},
    {"map.tileAt", "kr.map"},
    {"minimap.color", "kr.minimap.color"},
    {"minimap.mark", "kr.minimap.mark"},
    {"minimap.unmark", "kr.minimap.unmark"},
    {"minimap.marks", "kr.minimap.marks"},
    {"minimap.stats", "kr.minimap.stats"},
};
constexpr const char* kWords[] = {"%d %s",
                                  "%.2f%%",
                                  "en",
                                  "pt",
                                  "ctrl+",
                                  "shift+alt+f12",
                                  "enter",
                                  "ctrl",
                                  "a",
                                  "f24",
                                  "%.9f",
                                  "kr-fuzz-client",
                                  "/api/x",
                                  "security",
                                  "https://i.imgur.com/a.png?x=1",
                                  "http://127.0.0.1:1/p.png",
                                  "https://youtube.com/watch?v=1",
                                  "/a-b_c/d",
                                  "escape",
                                  "a,start",
                                  "up,,y,zz",
                                  "Ana",
                                  "x",
                                  "y",
                                  "z",
                                  "color",
                                  "edge",
                                  "label"};

struct Input {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t next() { return n ? (--n, *p++) : 0; }
};

struct Client {
    kr::script::Host host;
    std::string code = "pt";
    kr::script::LanguageContext language{host};
    kr::script::RobotHands hands{host};
    double seconds = 0;
    kr::net::SiteLink link;
    kr::script::SiteContext site{host, link, kr::script::RunKind::Robot};
    std::vector<kr::script::PictureRequest> pictures;
    kr::net::Updater updater;
    kr::net::Updater::Settings updateSettings;
    kr::script::UpdateContext update{host, updater, updateSettings};
    std::string photo, notice;
    bool quit = false, hidden = false;
    double until = 0;
    float fitWidth = 0, fitHeight = 0;
    std::int32_t fitOwner = 0, fps = 60, pointerX = 10, pointerY = -3;
    std::array<bool, 4> walking{};
    std::vector<std::int32_t> turns;
    kr::script::ClientContext client{host,
                                     photo,
                                     quit,
                                     {hidden, notice, until},
                                     {fitWidth, fitHeight, fitOwner},
                                     seconds,
                                     fps,
                                     walking,
                                     pointerX,
                                     pointerY};
    kr::script::SimulatedPad pad;
    kr::script::PadInput padInput;
    std::vector<kr::app::InputEvent> padQueue;
    kr::script::PadContext padContext{host, padInput, pointerX, pointerY, padQueue};
    kr::net::PortalLink portalLink;
    bool atPortal = true, viaPortal = true, leave = false;
    kr::script::PortalContext portal{host, portalLink, atPortal, viaPortal, leave};
    std::string keptAccount;
    kw::script::Ref kr;
    kr::assets::Sprites sprites;
    kr::world::FileSource world;
    kr::MapScene scene{sprites, world};
    kr::world::Minimap minimap{sprites.table(), world, 16};
    std::uint32_t followId = 0;
    kr::script::MapContext map{host, scene, &minimap, followId, {}};

    Client() {
        host.onMessage = [](const std::string&) {};
        language.code = [this] { return code; };
        language.change = [this](const std::string& c) { code = c; };
        language.robotSeconds = [this] { return seconds; };
        kr::script::offerLanguage(language);
        kr::script::offerData(host, nullptr, [this] { return int(seconds) % 3 - 1; });
        kr::script::offerRobotHands(hands);
        site.say = [](const std::string&) {};
        site.scale = [this] { return float(seconds) / 1000.0f; };
        site.picture = [this](kr::script::PictureRequest r) {
            if (r.width < 8 || r.width > 1600 || r.height < 8 || r.height > 1200 ||
                !r.name.starts_with("web/"))
                __builtin_trap();
            pictures.push_back(std::move(r));
        };
        kr::script::offerSite(site);
        kr::script::offerUpdate(update);
        client.scale = [this] { return float(seconds) / 1000.0f; };
        client.turn = [this](std::int32_t d) {
            if (d < 0 || d > 3) __builtin_trap();
            turns.push_back(d);
        };
        kr::script::offerClientInput(client);
        kr::script::offerClientControls(client);
        kr::script::offerClientEnd(client);
        kr::script::offerRobotPad(host, pad);
        padContext.targetSize = [](std::int32_t& w, std::int32_t& h) { w = 640, h = 360; };
        padContext.rumble = [](double low, double high) {
            if (!(low >= 0 && low <= 1 && high >= 0 && high <= 1)) __builtin_trap();
        };
        kr::script::offerPad(padContext);
        // Logins are taken without a connection: the account is kept.
        portal.login = [this](const std::string& account, kr::net::SecretBytes& password,
                              kr::script::KeepLogin) {
            password.wipe();
            keptAccount = account;
            return false;
        };
        portal.kept = [this](std::string& account, bool& keep) {
            account = keptAccount;
            keep = true;
            return !account.empty();
        };
        portal.forget = [this] { keptAccount.clear(); };
        kr::script::offerPortal(portal);
        scene.rect[2] = 640, scene.rect[3] = 360;
        kr::script::offerMap(map);
        std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kr-fuzz-client-" + std::to_string(::getpid())) /
                                       "kr-fuzz-client";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "main.lua") << "";
        std::string error;
        if (!host.addModule(folder.string(), error) || !host.loadWith("kr-fuzz-client", error))
            __builtin_trap();
        kr = host.engine().getPath(host.module("kr-fuzz-client")->environment, "kr").ref;
    }

    Value make(Input& in, int depth) {
        switch (in.next() % 7) {
        case 0:
            return {};
        case 1:
            return Value::fromBool(in.next() & 1);
        case 2: {
            std::uint8_t raw[8];
            for (auto& r : raw) r = in.next();
            double d;
            std::memcpy(&d, raw, 8);
            return Value(d);
        }
        case 3:
            return Value(double(std::int8_t(in.next())));
        case 4: {
            std::string s(in.next() % 12, ' ');
            for (char& c : s) c = char(in.next());
            return Value(s);
        }
        case 5:
            return Value(std::string(kWords[in.next() % std::size(kWords)]));
        default: {
            kw::script::Engine& e = host.engine();
            kw::script::Ref t = e.newTable();
            for (int i = in.next() % 4; i > 0 && depth < 4; --i) {
                Value v = make(in, depth + 1);
                if (v.kind == Value::Table)
                    e.setRef(t, "x", v.ref);
                else
                    e.set(t, kWords[in.next() % std::size(kWords)], v);
            }
            return Value(t);
        }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Client* client = new Client;
    Input in{data, size};
    client->seconds = in.next() * 1000.0;
    while (in.n > 0) {
        const auto& [name, own] = kFunctions[in.next() % std::size(kFunctions)];
        std::vector<Value> args;
        for (int i = in.next() % 5; i > 0; --i) args.push_back(client->make(in, 0));
        Value f = client->host.engine().getPath(client->kr, name);
        if (f.kind != Value::Function) __builtin_trap();
        std::string error;
        if (client->host.engine().call(f.ref, args, error)) continue;
        if (error.find(own) == std::string::npos &&
            error.find("not enough memory") == std::string::npos)
            __builtin_trap();
    }
    client->hands.queue.clear();
    client->pictures.clear();
    client->turns.clear();
    client->padQueue.clear();
    client->atPortal = !client->atPortal;
    // A pointer the pad moved stays on the render target.
    if (client->padInput.warpPending && (client->pointerX < 0 || client->pointerX > 639 ||
                                         client->pointerY < 0 || client->pointerY > 359))
        __builtin_trap();
    lua_gc(client->host.engine().state->lua, LUA_GCCOLLECT);
    return 0;
}
