// Every scene, sky, tag and effect function on script values made from the
// bytes: nil, booleans, raw doubles (NaN, infinities), huge numbers, texts
// and tables with the keys the readers look for, named and as list items,
// nested deep. A map scene and an overlay stand behind them. A refused call
// must fail with the function's own text; any other failure stops the run.
#include "fuzz/gameapi/fx_words.hpp"
#include "gameapi/effect_functions.hpp"
#include "gameapi/scene_functions.hpp"

#include <lua.hpp>

namespace {

using kr::script::Value;
using namespace fuzzfx;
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
        kr = fuzzvalues::loadEmptyModule(host, "kr-fuzz-fx");
    }

    Value make(Bytes& b, unsigned depth) {
        const unsigned kind = b.next() % kKinds;
        Value plain;
        if (fuzzvalues::plainValue(b, kind, kWords, plain)) return plain;
        kw::script::Engine& e = host.engine();
        kw::script::Ref t = e.newTable();
        for (int i = b.next() % (kMostEntries + 1), n = 1; i > 0 && depth < kDeepest; --i) {
            const std::uint8_t how = b.next();
            const Value v = make(b, depth + 1);
            if (how & 1)
                e.setAt(t, n++, v); // a table value is stored by its reference
            else
                fuzzvalues::setField(e, t, kFields[(how >> 1) % std::size(kFields)], v);
        }
        return Value(t);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World* world = new World;
    Bytes b{data, size};
    // The clock goes on from the last input and past every timed effect it
    // left, so that no input starts among the last one's effects.
    double now = world->overlay.clock() + 2 * kr::world::Overlay::kEffectSeconds;
    while (b.n > 0) {
        const char* name = kFunctions[b.next() % std::size(kFunctions)];
        std::vector<Value> args;
        for (int i = b.next() % (kMostArgs + 1); i > 0; --i) args.push_back(world->make(b, 0));
        now += 0.05;
        world->scene.tick(now, 0.05, 0, 0);
        world->overlay.tick(now);
        world->api.now = now;
        (void)world->fx.flashLevel(now);
        fuzzvalues::callChecked(world->host, world->kr, name, args, std::string("kr.") + name);
    }
    lua_gc(world->host.engine().state->lua, LUA_GCCOLLECT);
    return 0;
}
