// Every game function on script values made from the bytes: nil, booleans,
// raw doubles (NaN, infinities), huge and small numbers, texts and tables
// nested deep with the field names the functions read. The world link is
// idle, so senders drop what passes their checks. A refused call must fail
// with the function's own text; any other failure stops the run.
#include "fuzz/gameapi/fuzz_values.hpp"
#include "gameapi/game_api.hpp"
#include "gameapi/world_functions.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <unistd.h>

namespace {

using kr::script::Value;

constexpr const char* kFunctions[] = {
    "game.move",    "game.open",     "game.up",      "game.seek",         "world.window",
    "world.traits", "game.walkTo",   "game.walking", "game.stop",         "self",
    "world.entity", "world.near",    "world.tile",   "world.joinNumbers", "world.showSpeech",
    "world.slot",   "net.clock",     "game.say",     "game.follow",       "game.target",
    "game.use",     "game.useWith",  "game.look",    "game.close",        "net.on",
    "net.send",     "world.effects", "net.bridge",   "net.sendBridge",    "world.channels"};
constexpr const char* kFields[] = {"x",      "y",     "z",     "pos",  "place", "slot",
                                   "window", "index", "stack", "type", "count", "id",
                                   "voice",  "text",  "n",     "first"};
constexpr double kNumbers[] = {0.5,          -0.5,         1e20,          -1e20,   9.3e18, -9.3e18,
                               4294967296.0, 2147483648.0, -2147483649.0, 65535.5, 255.5,  1e300};

using fuzzvalues::Bytes;

struct World {
    kr::script::Host host;
    kr::net::WorldLink link;
    kr::script::WorldContext context{host, link};
    kr::script::GameApi api{host, &link, nullptr};
    kr::assets::ObjectInfo info;
    kw::script::Ref kr;

    World() {
        host.onMessage = [](const std::string&) {};
        kr::script::offerWorld(context);
        info.flags = 0x1F0001;
        api.objectInfo = [this](int id) { return id == 100 ? &info : nullptr; };
        api.viewpoint = [](int& x, int& y, int& f) { x = 100, y = 100, f = 7; };
        api.tileQuery = [](int x, int y, int, std::uint16_t& g) {
            g = std::uint16_t(100 + (x * 7 + y) % 50);
            return (x + y) % 5 != 0;
        };
        api.offer();
        std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kr-fuzz-gameapi-" + std::to_string(::getpid())) /
                                       "kr-fuzz-gameapi";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "main.lua") << "";
        std::string error;
        if (!host.addModule(folder.string(), error) || !host.loadWith("kr-fuzz-gameapi", error))
            __builtin_trap();
        kr = host.engine().getPath(host.module("kr-fuzz-gameapi")->environment, "kr").ref;
    }

    Value make(Bytes& b, int depth) {
        kw::script::Engine& e = host.engine();
        const unsigned kind = b.next() % 9;
        Value plain;
        if (fuzzvalues::plainValue(b, kind, kNumbers, kFields, 7, plain)) return plain;
        switch (kind) {
        case 7: {
            // A chain of nested tables, each holding the next under a field.
            kw::script::Ref top = e.newTable(), at = top;
            for (int i = b.next() % 64; i > 0; --i) {
                kw::script::Ref inner = e.newTable();
                e.setRef(at, kFields[b.next() % std::size(kFields)], inner);
                at = inner;
            }
            return Value(top);
        }
        default: {
            kw::script::Ref t = e.newTable();
            for (int i = b.next() % 6; i > 0 && depth < 8; --i) {
                const char* key = kFields[b.next() % std::size(kFields)];
                Value v = make(b, depth + 1);
                if (v.kind == Value::Table)
                    e.setRef(t, key, v.ref);
                else
                    e.set(t, key, v);
            }
            return Value(t);
        }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World* world = new World;
    Bytes b{data, size};
    while (b.n > 0) {
        const char* name = kFunctions[b.next() % std::size(kFunctions)];
        std::vector<Value> args;
        for (int i = b.next() % 4; i > 0; --i) args.push_back(world->make(b, 0));
        Value f = world->host.engine().getPath(world->kr, name);
        if (f.kind != Value::Function) __builtin_trap();
        std::string error;
        if (world->host.engine().call(f.ref, args, error)) continue;
        // The function's own text: its full name right after the position.
        std::string full = std::string("kr.") + name;
        if (error.find(full) == std::string::npos &&
            error.find("not enough memory") == std::string::npos)
            __builtin_trap();
    }
    // The input's tables go now: memory that outlived an input would send
    // the fuzzer hunting for leaks after every run.
    lua_gc(world->host.engine().state->lua, LUA_GCCOLLECT);
    return 0;
}
