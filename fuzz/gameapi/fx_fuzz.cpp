// Every scene, sky, tag and effect function on script values made from the
// bytes: nil, booleans, raw doubles (NaN, infinities), huge numbers, texts
// and tables with the keys the readers look for, named and as list items,
// nested deep. A map scene and an overlay stand behind them. A refused call
// must fail with the function's own text; any other failure stops the run.
#include "fuzz/gameapi/fuzz_values.hpp"
#include "gameapi/effect_functions.hpp"
#include "gameapi/scene_functions.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <unistd.h>

namespace {

using kr::script::Value;

constexpr const char* kFunctions[] = {
    "fx.look",  "fx.layer",       "fx.thrown",    "fx.ground", "fx.beside",
    "fx.cover", "fx.coverPieces", "fx.coverHold", "fx.heat",   "fx.shake",
    "fx.body",  "sky.kinds",      "sky.set",      "sky.tone",  "sky.flash",
    "sky.mark", "sky.wet",        "sky.shares",   "world.tag", "world.clearTexts",
    "fx.at",    "fx.text",        "fx.attach",    "fx.detach", "fx.screen"};
constexpr const char* kFields[] = {
    "image",  "frames",    "ms",      "x",        "y",         "once",   "pos",       "z",
    "light",  "over",      "outline", "rim",      "veil",      "speed",  "part",      "tick",
    "radius", "arrives",   "cover",   "around",   "body",      "pieces", "curves",    "curveOf",
    "line",   "direction", "order",   "bursts",   "rings",     "full",   "foam",      "ground",
    "item",   "ids",       "rain",    "anywhere", "multiply",  "mist",   "spareGlow", "text",
    "color",  "after",     "id",      "height",   "up",        "stay",   "down",      "reach",
    "wait",   "open",      "fade",    "effect",   "lightColor"};
constexpr const char* kTexts[] = {"under",  "solid",   "over",      "turn",  "top",
                                  "bottom", "snow",    "sand",      "water", "flash",
                                  "damage", "#ff0000", "#ff000080", "ondas", "0123456789"};
constexpr double kNumbers[] = {
    0.5, -0.5, 1e20, -1e20, 9.3e18, 4294967296.0, 2147483648.0, 65535.5, 255.5, 1e300, 24,
    25,  9,    1,    2,     3};

using fuzzvalues::Bytes;

struct World {
    kr::script::Host host;
    kr::world::Overlay overlay;
    kr::assets::Sprites sprites;
    kr::MapScene scene{sprites, overlay};
    kr::script::SceneSite site;
    kr::script::GameApi api{host, nullptr, &overlay};
    kr::script::EffectFunctions fx{api};
    kw::script::Ref kr;

    World() {
        host.onMessage = [](const std::string&) {};
        site.scene = &scene;
        site.ownId = [] { return 7u; };
        site.clearTexts = [] {};
        kr::script::offerSceneFunctions(host, site);
        kr::script::offerSkyFunctions(host, site);
        kr::script::offerTagFunctions(host, site);
        fx.effectNames = {{"ondas", 3}};
        fx.offer();
        std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kr-fuzz-fx-" + std::to_string(::getpid())) / "kr-fuzz-fx";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "main.lua") << "";
        std::string error;
        if (!host.addModule(folder.string(), error) || !host.loadWith("kr-fuzz-fx", error))
            __builtin_trap();
        kr = host.engine().getPath(host.module("kr-fuzz-fx")->environment, "kr").ref;
    }

    void put(kw::script::Ref& t, bool item, std::int64_t index, const char* key, const Value& v) {
        kw::script::Engine& e = host.engine();
        if (item)
            e.setAt(t, index, v); // a table value is stored by its reference
        else if (v.kind == Value::Table)
            e.setRef(t, key, v.ref);
        else
            e.set(t, key, v);
    }

    Value make(Bytes& b, int depth) {
        const unsigned kind = b.next() % 9;
        Value plain;
        if (fuzzvalues::plainValue(b, kind, kNumbers, kTexts, 9, plain)) return plain;
        kw::script::Ref t = host.engine().newTable();
        for (int i = b.next() % 8, n = 1; i > 0 && depth < 10; --i) {
            const std::uint8_t how = b.next();
            put(t, how & 1, n, kFields[(how >> 1) % std::size(kFields)], make(b, depth + 1));
            if (how & 1) ++n;
        }
        return Value(t);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World* world = new World;
    Bytes b{data, size};
    double now = 0;
    while (b.n > 0) {
        const char* name = kFunctions[b.next() % std::size(kFunctions)];
        std::vector<Value> args;
        for (int i = b.next() % 4; i > 0; --i) args.push_back(world->make(b, 0));
        Value f = world->host.engine().getPath(world->kr, name);
        if (f.kind != Value::Function) __builtin_trap();
        std::string error;
        now += 0.05;
        world->scene.tick(now, 0.05, 0, 0);
        world->overlay.tick(now);
        world->api.now = now;
        (void)world->fx.flashLevel(now);
        if (world->host.engine().call(f.ref, args, error)) continue;
        std::string full = std::string("kr.") + name;
        if (error.find(full) == std::string::npos &&
            error.find("not enough memory") == std::string::npos)
            __builtin_trap();
    }
    lua_gc(world->host.engine().state->lua, LUA_GCCOLLECT);
    return 0;
}
