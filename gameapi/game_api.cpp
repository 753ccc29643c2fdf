// The game API's core: construction and offers, the snapshot of the world
// link, the change events of `notice`, "self.move" of `tick`, and the table
// builders and position reader the other game functions share.
#include "gameapi/game_api.hpp"

#include <algorithm>

namespace kr::script {

using kr::net::WorldLink;

GameApi::GameApi(Host& h, WorldLink* l, kr::world::Overlay* o) : host(h), link(l), overlay(o) {
    host.addCallback([this](std::int32_t module) {
        if (overlay) overlay->detachOwner(module);
    });
}

void GameApi::offer() {
    host.offer("game", "move", [this](Call& c) { move(c); });
    host.offer("game", "open", [this](Call& c) { open(c); });
    host.offer("game", "up", [this](Call& c) { up(c); });
    host.offer("game", "seek", [this](Call& c) { seek(c); });
    host.offer("world", "window", [this](Call& c) { window(c); });
    host.offer("world", "traits", [this](Call& c) { traits(c); });
    host.offer("game", "walkTo", [this](Call& c) { walkTo(c); });
    host.offer("game", "walking", [this](Call& c) { walking(c); });
    host.offer("game", "stop", [this](Call&) {
        path.clear();
        pathStarted = false;
    });
}

// Tables.

Ref GameApi::statsTable(const kr::net::Stats& s) {
    return kr::script::statsTable(host.engine(), s);
}

Ref GameApi::entityTable(const WorldLink::EntitySummary& e) {
    return kr::script::entityTable(host.engine(), e);
}

Ref GameApi::posTable(int x, int y, int floor) {
    return kr::script::posTable(host.engine(), x, y, floor);
}

Ref GameApi::containerTable(int k) {
    Engine& engine = host.engine();
    const kr::net::Container& w = link->windows()[std::size_t(k)];
    Ref t = engine.newTable();
    engine.set(t, "title", Value(w.title));
    engine.set(t, "icon", Value(double(w.icon)));
    engine.set(t, "capacity", Value(double(w.capacity)));
    engine.set(t, "total", Value(double(w.total)));
    engine.set(t, "hasParent", Value::fromBool(w.hasParent));
    engine.set(t, "paged", Value::fromBool(w.paged));
    engine.set(t, "first", Value(double(w.first) + 1));
    Ref items = engine.newTable();
    kr::net::ScriptPlace place;
    place.kind = 2, place.window = k;
    for (std::size_t i = 0; i < w.items.size(); ++i) {
        place.index = std::int32_t(i);
        const kr::net::ItemStack& it = w.items[i];
        engine.setRefAt(items, std::int64_t(i) + 1,
                        itemTable(engine, it.type, it.count, it.tag, place));
    }
    engine.setRef(t, "items", items);
    return t;
}

bool GameApi::readPos(const Value& arg, int& x, int& y, int& floor) {
    if (arg.kind != Value::Table || arg.ref.empty()) return false;
    Engine& engine = host.engine();
    Ref t = arg.ref;
    Value inner = engine.getPath(t, "pos");
    if (inner.kind == Value::Table && !inner.ref.empty()) t = inner.ref;
    double nx = 0, ny = 0, nz = 0;
    if (!numberField(engine, t, "x", nx) || !numberField(engine, t, "y", ny)) return false;
    int z = 7;
    if (numberField(engine, t, "z", nz)) {
        z = kw::script::toInt32(nz, 7);
    } else if (viewpoint) {
        int vx = 0, vy = 0;
        viewpoint(vx, vy, z);
    }
    x = kw::script::toInt32(nx, 0), y = kw::script::toInt32(ny, 0), floor = z;
    return true;
}

bool GameApi::readPlace(const Ref& table, kr::net::ScriptPlace& out, int defaultIndex) {
    return kr::script::readPlace(host.engine(), table, out, defaultIndex);
}

// The snapshot. It refills `next_` in place: strings, item lists and the
// entity map's nodes keep their memory from one frame to the next.

void GameApi::snapshot(Snapshot& out) {
    out.inWorld = link->state() == WorldLink::inWorld;
    out.stats = link->stats();
    out.inventory = link->inventory();
    out.inventory[0] = {};
    out.windows = link->windows();
    fillEntities(out);
}

void GameApi::fillEntities(Snapshot& out) {
    entities_.clear();
    link->listEntities(entities_);
    // Entries are updated in place; when the map then holds more than the
    // list, some entity went and its entry is dropped.
    for (const WorldLink::EntitySummary& e : entities_) {
        EntityState& s = out.entities[e.id];
        s.health = std::int32_t(e.health), s.look = e.look, s.colors = e.colors;
        s.addons = e.addons;
        s.name.assign(e.name);
    }
    if (out.entities.size() == entities_.size()) return;
    std::vector<std::uint32_t>& ids = staleIds_;
    ids.clear();
    for (const WorldLink::EntitySummary& e : entities_) ids.push_back(e.id);
    std::sort(ids.begin(), ids.end());
    std::erase_if(out.entities, [&](const auto& entry) {
        return !std::binary_search(ids.begin(), ids.end(), entry.first);
    });
}

// notice: one event for each kind of change since the previous call, in the
// order stats, conditions, inventory, windows 0 to 15, entities by id.

void GameApi::notice() {
    if (!link) return;
    snapshot(next_);
    bool inGame = host.inGame();
    if (!next_.inWorld) {
        // On the way back after a drop the modules stay in the game and the
        // last snapshot stands; a failed resume ends the way back.
        if (inGame && link->resuming()) return;
        if (inGame) host.leaveGame();
        last = Snapshot{};
        knowsViewpoint = false;
        return;
    }
    if (!inGame) host.enterGame();
    compareStats(next_);
    compareInventory(next_);
    compareWindows(next_);
    if (!next_.entities.empty()) compareEntities();
    std::swap(last, next_);
}

void GameApi::compareStats(const Snapshot& s) {
    const kr::net::Stats &a = s.stats, &b = last.stats;
    if (a.health != b.health || a.healthMax != b.healthMax || a.level != b.level ||
        a.experience != b.experience || a.levelPercent != b.levelPercent || a.speed != b.speed ||
        a.balance != b.balance)
        host.emit("self.stats", {Value(statsTable(a)), Value(statsTable(b))});
    if (a.conditions != b.conditions)
        host.emit("self.condition", {Value(double(a.conditions)), Value(double(b.conditions))});
}

void GameApi::compareInventory(const Snapshot& s) {
    Ref changed;
    std::int64_t n = 0;
    for (int slot = 1; slot < kr::net::inventorySlots; ++slot) {
        if (s.inventory[std::size_t(slot)] == last.inventory[std::size_t(slot)]) continue;
        if (changed.empty()) changed = host.engine().newTable();
        host.engine().setAt(changed, ++n, Value(slot));
    }
    if (!changed.empty()) host.emit("inventory.change", {Value(changed)});
}

namespace {

bool sameItems(const kr::net::Container& a, const kr::net::Container& b) {
    return a.total == b.total && a.items == b.items;
}

} // namespace

void GameApi::compareWindows(const Snapshot& s) {
    for (int k = 0; k < kr::net::containerWindows; ++k) {
        const kr::net::Container &p = last.windows[std::size_t(k)], &n = s.windows[std::size_t(k)];
        if (p.open && !n.open) {
            host.emit("container.close", {Value(k)});
        } else if (n.open && (!p.open || p.title != n.title || p.icon != n.icon ||
                              p.capacity != n.capacity)) {
            host.emit("container.open", {Value(k), Value(containerTable(k))});
        } else if (n.open && !sameItems(p, n)) {
            host.emit("container.change", {Value(k), Value(containerTable(k))});
        }
    }
}

namespace {

bool lookDiffers(const WorldLink::EntitySummary& e, const GameApi::EntityState& was) {
    return e.look != was.look || e.colors != was.colors || e.addons != was.addons;
}

} // namespace

void GameApi::compareEntities() {
    // Most frames nothing changed: one lookup per entity, and the sort by id
    // only when there are events to raise in that order.
    auto changed = [this](const WorldLink::EntitySummary& e) {
        auto it = last.entities.find(e.id);
        if (it == last.entities.end()) return false;
        const EntityState& was = it->second;
        return std::int32_t(e.health) != was.health || lookDiffers(e, was) || e.name != was.name;
    };
    if (std::none_of(entities_.begin(), entities_.end(), changed)) return;
    std::sort(entities_.begin(), entities_.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    for (const WorldLink::EntitySummary& e : entities_) {
        auto it = last.entities.find(e.id);
        if (it == last.entities.end()) continue;
        const EntityState& was = it->second;
        std::int32_t health = std::int32_t(e.health);
        if (health != was.health)
            host.emit("entity.health", {Value(entityTable(e)), Value(was.health), Value(health)});
        bool look = lookDiffers(e, was);
        bool name = e.name != was.name;
        if (!look && !name) continue;
        Ref keys = host.engine().newTable();
        std::int64_t n = 0;
        if (look) host.engine().setAt(keys, ++n, Value("look"));
        if (name) host.engine().setAt(keys, ++n, Value("name"));
        host.emit("entity.change", {Value(entityTable(e)), Value(keys)});
    }
}

// tick: the overlay's clock, then "self.move" when the viewpoint tile moved
// since the previous tick that knew it.

void GameApi::tick(double frameTime) {
    now = frameTime;
    if (overlay) overlay->tick(frameTime);
    if (!viewpoint) return;
    if (link && !host.inGame()) {
        knowsViewpoint = false;
        return;
    }
    Tile v;
    viewpoint(v.x, v.y, v.floor);
    Tile was = lastViewpoint;
    bool moved = knowsViewpoint && (v.x != was.x || v.y != was.y || v.floor != was.floor);
    lastViewpoint = v;
    knowsViewpoint = true;
    if (moved)
        host.emit("self.move",
                  {Value(posTable(v.x, v.y, v.floor)), Value(posTable(was.x, was.y, was.floor))});
}

} // namespace kr::script
