// Every game function on script values made from the bytes: nil, booleans,
// raw doubles (NaN, infinities), huge and small numbers, texts and tables
// nested deep with the field names the functions read. The world link is
// idle, so senders drop what passes their checks. A refused call must fail
// with the function's own text; any other failure stops the run.
#include "fuzz/gameapi/args_words.hpp"
#include "gameapi/game_api.hpp"
#include "gameapi/world_functions.hpp"

#include <lua.hpp>

namespace {

using kr::script::Value;
using namespace fuzzargs;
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
        kr = fuzzvalues::loadEmptyModule(host, "kr-fuzz-gameapi");
    }

    Value make(Bytes& b, unsigned depth) {
        kw::script::Engine& e = host.engine();
        const unsigned kind = b.next() % kKinds;
        Value plain;
        if (fuzzvalues::plainValue(b, kind, kWords, plain)) return plain;
        kw::script::Ref top = e.newTable();
        if (kind == kChain) {
            // A chain of nested tables, each holding the next under a field.
            kw::script::Ref at = top;
            for (int i = b.next() % 64; i > 0; --i) {
                kw::script::Ref inner = e.newTable();
                e.setRef(at, kFields[b.next() % std::size(kFields)], inner);
                at = inner;
            }
            return Value(top);
        }
        for (int i = b.next() % (kMostFields + 1); i > 0 && depth < kDeepest; --i) {
            const char* key = kFields[b.next() % std::size(kFields)];
            fuzzvalues::setField(e, top, key, make(b, depth + 1));
        }
        return Value(top);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World* world = new World;
    Bytes b{data, size};
    while (b.n > 0) {
        const char* name = kFunctions[b.next() % std::size(kFunctions)];
        std::vector<Value> args;
        for (int i = b.next() % (kMostArgs + 1); i > 0; --i) args.push_back(world->make(b, 0));
        // The function's own text: its full name right after the position.
        fuzzvalues::callChecked(world->host, world->kr, name, args, std::string("kr.") + name);
    }
    // The input's tables go now: memory that outlived an input would send
    // the fuzzer hunting for leaks after every run.
    lua_gc(world->host.engine().state->lua, LUA_GCCOLLECT);
    return 0;
}
