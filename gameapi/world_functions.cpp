// offerWorld's registration, and the functions that read the world: kr.self,
// kr.world.entity, near, tile, slot, effects and channels, kr.net.clock, with
// the switches kr.world.joinNumbers and kr.world.showSpeech.
#include "gameapi/social_functions.hpp"
#include "gameapi/tables.hpp"
#include "gameapi/world_calls.hpp"

#include <algorithm>
#include <cstdlib>

namespace kr::script {

using kr::net::WorldLink;
using kw::script::toInteger;

// Both branches write all three outputs, so callers' initial zeros never survive. Script calls
// that take a default position start from this tile too.
void playerTile(const WorldContext& c, int& x, int& y, int& floor) {
    if (c.scene) {
        const MapScene::Position at = c.scene->camera();
        x = at.x, y = at.y, floor = at.floor;
    } else {
        x = c.link.ownX(), y = c.link.ownY(), floor = c.link.ownFloor();
    }
}

// Anything but a table leaves the player's tile, and a missing field keeps its own coordinate:
// with the player at 5, 6, 7, a table holding only x = 100 gives 100, 6, 7.
void positionFrom(const WorldContext& c, const Value& arg, int& x, int& y, int& floor) {
    playerTile(c, x, y, floor);
    if (arg.kind != Value::Table || arg.ref.empty()) return;
    Engine& engine = c.host.engine();
    double n = 0;
    if (numberField(engine, arg.ref, "x", n)) x = kw::script::toInt32(n, x);
    if (numberField(engine, arg.ref, "y", n)) y = kw::script::toInt32(n, y);
    if (numberField(engine, arg.ref, "z", n)) floor = kw::script::toInt32(n, floor);
}

// The last claim wins. If module 3 claims, then module 5, a release by 3 changes nothing and 5
// stays the owner; only 5's own release sets the owner back to 0.
void claimJoin(WorldContext& c, std::int32_t module, bool on) {
    if (on)
        c.joinOwner = module;
    else if (c.joinOwner == module)
        c.joinOwner = 0;
    // The options are read, changed in one field and stored whole, so that the speech switch, kept
    // in the same options, survives.
    auto options = c.link.textOptions();
    options.joinNumbers = c.joinOwner != 0;
    c.link.setTextOptions(options);
}

namespace world_calls {

namespace {

Value num(double n) { return Value(n); }

// Indexed by the walker's direction, so the order of the names matters.
constexpr const char* kFacing[4] = {"north", "east", "south", "west"};

} // namespace

// Builds a new table on every call: a snapshot that a script must ask for again to see changes.
void self(WorldContext& c, Call& call) {
    Engine& engine = c.host.engine();
    const WorldLink& link = c.link;
    const kr::net::Stats& s = link.stats();
    int x = 0, y = 0, z = 0;
    playerTile(c, x, y, z);
    Ref t = engine.newTable();
    engine.set(t, "id", num(link.ownId()));
    engine.set(t, "name", Value(link.settings().character));
    engine.setRef(t, "pos", posTable(engine, x, y, z));
    engine.set(t, "look", num(c.look));
    // The mask keeps the index within the four names whatever the direction holds; without a
    // scene, index 2 gives "south".
    engine.set(t, "facing", Value(kFacing[c.scene ? c.scene->walker().direction & 3 : 2]));
    engine.set(t, "colors", num(link.ownLook().colors));
    engine.set(t, "addons", num(link.ownLook().addons));
    engine.set(t, "health", num(s.health));
    engine.set(t, "healthMax", num(s.healthMax));
    engine.set(t, "level", num(s.level));
    // A double holds whole numbers exactly only up to 2^53; larger values are rounded.
    engine.set(t, "experience", num(double(s.experience)));
    engine.set(t, "levelPercent", num(s.levelPercent));
    engine.set(t, "speed", num(s.speed));
    engine.set(t, "balance", num(double(s.balance)));
    engine.set(t, "conditions", num(s.conditions));
    engine.set(t, "target", num(c.link.targetId()));
    engine.set(t, "following", num(c.link.followId()));
    call.pushRef(t);
}

// Searches a fresh list from the link and pushes nothing when no entity has the id.
void entity(WorldContext& c, Call& call) {
    // -1 for a negative id, so that it matches nothing.
    std::int64_t id = toInteger(call.number(1, 0), -1, kw::script::kUint32Max, 0);
    std::vector<WorldLink::EntitySummary> list;
    c.link.listEntities(list);
    for (const WorldLink::EntitySummary& e : list)
        if (std::int64_t(e.id) == id) return call.pushRef(entityTable(c.host.engine(), e));
}

void near(WorldContext& c, Call& call) {
    int x = 0, y = 0, z = 0;
    positionFrom(c, call.arg(1), x, y, z);
    std::int64_t d = toInteger(call.number(2, 8), -1, kw::script::kInt32Max, 8);
    std::vector<WorldLink::EntitySummary> list;
    c.link.listEntities(list);
    // The distance is the larger of the two axis distances, so a range covers a square: 3 tiles
    // across and 5 down is 5 away. The 64-bit subtraction keeps far-apart coordinates from
    // overflowing.
    auto away = [&](const WorldLink::EntitySummary& e) {
        return std::max(std::llabs(std::int64_t(e.x) - x), std::llabs(std::int64_t(e.y) - y));
    };
    // Other floors never count as near. Range 0 keeps only the tile itself, and -1 keeps nothing,
    // since no distance is below 0.
    std::erase_if(list, [&](const auto& e) { return e.floor != z || away(e) > d; });
    // Nearest first; entities equally far away keep the order in which the link listed them.
    std::stable_sort(list.begin(), list.end(),
                     [&](const auto& a, const auto& b) { return away(a) < away(b); });
    Engine& engine = c.host.engine();
    Ref t = engine.newTable();
    for (std::size_t i = 0; i < list.size(); ++i)
        engine.setRefAt(t, std::int64_t(i) + 1, entityTable(engine, list[i]));
    call.pushRef(t);
}

void tile(WorldContext& c, Call& call) {
    int x = 0, y = 0, z = 0;
    positionFrom(c, call.arg(1), x, y, z);
    std::vector<std::uint32_t> items;
    c.link.itemsAt(x, y, z, items);
    Engine& engine = c.host.engine();
    Ref t = engine.newTable();
    kr::net::ScriptPlace place;
    place.x = x, place.y = y, place.floor = z;
    for (std::size_t k = 0; k < items.size(); ++k) {
        // The link's list is walked from its end: with three items, script entry 1 is items[2]
        // with stack 0, and entry 3 is items[0] with stack 2.
        std::uint32_t item = items[items.size() - 1 - k];
        place.stack = std::int32_t(k);
        // The low 16 bits are the type and the high 16 the count: 0x00050064 is type 100, count 5.
        engine.setRefAt(t, std::int64_t(k) + 1,
                        itemTable(engine, std::uint16_t(item), item >> 16, 0, place));
    }
    call.pushRef(t);
}

// Switching off also clears the speeches the link already has, instead of only stopping later
// ones.
void showSpeech(WorldContext& c, Call& call) {
    auto options = c.link.textOptions();
    options.showSpeech = call.boolean(1);
    c.link.setTextOptions(options);
    if (!options.showSpeech) c.link.clearSpeeches();
}

void slot(WorldContext& c, Call& call) {
    // The bounds lie just outside 1 to 10, so a number clamped to either one is refused below
    // instead of becoming a valid slot.
    std::int64_t n = toInteger(call.number(1, 0), -1, 11, 0);
    if (n < 1 || n > 10) return;
    const kr::net::ItemStack& it = c.link.inventory()[std::size_t(n)];
    // Type 0 marks an empty slot: the script gets no result, as for a slot out of range.
    if (it.type == 0) return;
    kr::net::ScriptPlace place;
    place.kind = 1, place.slot = std::int32_t(n);
    call.pushRef(itemTable(c.host.engine(), it.type, it.count, it.tag, place));
}

// The figures are filled in even while "known" is false, so a script has to look at that field
// first. Offset, spread and view delay are scaled by 1000 to milliseconds; the tick length already
// is in them.
void clock(WorldContext& c, Call& call) {
    Engine& engine = c.host.engine();
    const kr::net::ServerClock& clock = c.link.clock();
    Ref t = engine.newTable();
    engine.set(t, "known", Value::fromBool(clock.known()));
    engine.set(t, "tick", num(double(c.link.lastServerTick())));
    engine.set(t, "tickMillis", num(clock.tickMillis()));
    engine.set(t, "offsetMs", num(clock.offset() * 1000));
    engine.set(t, "jitterMs", num(clock.spread() * 1000));
    engine.set(t, "viewDelayMs", num(clock.viewDelay() * 1000));
    call.pushRef(t);
}

void effects(WorldContext& c, Call& call) {
    static constexpr const char* origins[4] = {nullptr, "own", "other", "wild"};
    int x = 0, y = 0, z = 0;
    positionFrom(c, call.arg(1), x, y, z);
    std::vector<kr::world::TileEffect> list;
    c.link.effectsAt(x, y, z, list);
    Engine& engine = c.host.engine();
    Ref t = engine.newTable();
    for (std::size_t i = 0; i < list.size(); ++i) {
        Ref e = engine.newTable();
        engine.set(e, "effect", num(list[i].effect));
        // Only classes 1 to 3 have a name. For others the field stays unset, and the null at index
        // 0 never reaches a Value.
        if (list[i].fadeClass >= 1 && list[i].fadeClass <= 3)
            engine.set(e, "origin", Value(origins[list[i].fadeClass]));
        engine.setRefAt(t, std::int64_t(i) + 1, e);
    }
    call.pushRef(t);
}

void channels(WorldContext& c, Call& call) {
    Engine& engine = c.host.engine();
    Ref t = engine.newTable();
    std::int64_t i = 0;
    // The counter is raised before use, so the list starts at 1 and follows the link's own channel
    // order.
    for (const auto& [id, name] : c.link.channels()) {
        Ref e = engine.newTable();
        engine.set(e, "id", num(id));
        engine.set(e, "name", Value(name));
        engine.setRefAt(t, ++i, e);
    }
    call.pushRef(t);
}

} // namespace world_calls

void offerWorld(WorldContext& c) {
    namespace w = world_calls;
    Host& h = c.host;
    // The offered function keeps a reference to the context and a copy of the function pointer, so
    // the context has to outlive every call the host can make.
    auto plain = [&](const char* table, const char* name, void (*f)(WorldContext&, Call&)) {
        h.offer(table, name, [&c, f](Call& call) { f(c, call); });
    };
    plain("", "self", w::self);
    plain("world", "entity", w::entity);
    plain("world", "near", w::near);
    plain("world", "tile", w::tile);
    // Not offered through the helper above, because the claim needs the calling module's id.
    h.offerForModule("world", "joinNumbers", [&c](Call& call, std::int32_t module) {
        claimJoin(c, module, call.boolean(1));
    });
    plain("world", "showSpeech", w::showSpeech);
    plain("world", "slot", w::slot);
    plain("net", "clock", w::clock);
    plain("game", "say", w::say);
    plain("game", "follow", w::follow);
    plain("game", "target", w::target);
    plain("game", "use", w::use);
    plain("game", "useWith", w::useWith);
    plain("game", "look", w::look);
    plain("game", "close", w::close);
    h.offerListener("net", "on", "net:");
    plain("net", "send", w::send);
    plain("world", "effects", w::effects);
    h.offerListener("net", "bridge", "bridge:");
    plain("net", "sendBridge", w::sendBridge);
    offerSocial(c); // the trade, shop, party and chat functions
    plain("world", "channels", w::channels);
    // Without this, the owner would stay the id of a module that is gone, and the link's join flag
    // would stay on until another module claimed and released it.
    h.addCallback([&c](std::int32_t module) { releaseJoin(c, module); });
}

} // namespace kr::script
