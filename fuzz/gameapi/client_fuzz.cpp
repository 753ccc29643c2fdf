// The client-side functions (language and time, data tables without a pack,
// robot input, the map and minimap over an empty world) on script values made from the bytes: nil,
// booleans, raw doubles, short texts, key and modifier words, and small tables. A refused call must
// fail with the function's own text.
#include "gameapi/data_functions.hpp"
#include "gameapi/language_functions.hpp"
#include "gameapi/map_functions.hpp"
#include "gameapi/robot_functions.hpp"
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
constexpr const char* kWords[] = {"%d %s", "%.2f%%", "en", "pt",    "ctrl+", "shift+alt+f12",
                                  "enter", "ctrl",   "a",  "f24",   "%.9f",  "kr-fuzz-client",
                                  "x",     "y",      "z",  "color", "edge",  "label"};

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
    lua_gc(client->host.engine().state->lua, LUA_GCCOLLECT);
    return 0;
}
