// Script tables of game records, and the number and place readers of script
// arguments.
#include "gameapi/tables.hpp"

namespace kr::script {

using kw::script::toInteger;

namespace {

Value number(double n) { return Value(n); }

} // namespace

Ref posTable(Engine& engine, std::int64_t x, std::int64_t y, std::int64_t floor) {
    Ref t = engine.newTable();
    engine.set(t, "x", number(double(x)));
    engine.set(t, "y", number(double(y)));
    engine.set(t, "z", number(double(floor)));
    return t;
}

Ref statsTable(Engine& engine, const kr::net::Stats& s) {
    Ref t = engine.newTable();
    engine.set(t, "health", number(s.health));
    engine.set(t, "healthMax", number(s.healthMax));
    engine.set(t, "level", number(s.level));
    engine.set(t, "experience", number(double(s.experience)));
    engine.set(t, "levelPercent", number(s.levelPercent));
    engine.set(t, "speed", number(s.speed));
    engine.set(t, "balance", number(double(s.balance)));
    return t;
}

std::string_view entityKindName(std::uint32_t kind) {
    static constexpr std::string_view names[4] = {"player", "companion", "wild", "npc"};
    return names[kind & 3];
}

Ref entityTable(Engine& engine, const kr::net::WorldLink::EntitySummary& e) {
    Ref t = engine.newTable();
    engine.set(t, "id", number(e.id));
    engine.set(t, "kind", Value(std::string(entityKindName(e.kind))));
    engine.set(t, "name", Value(std::string(e.name)));
    engine.setRef(t, "pos", posTable(engine, e.x, e.y, e.floor));
    engine.set(t, "health", number(double(std::int32_t(e.health))));
    engine.set(t, "look", number(e.look));
    engine.set(t, "colors", number(e.colors));
    engine.set(t, "addons", number(e.addons));
    if (e.owner != 0) engine.set(t, "owner", number(e.owner));
    return t;
}

Ref placeTable(Engine& engine, const kr::net::ScriptPlace& p) {
    Ref t = engine.newTable();
    if (p.kind == 1) {
        engine.set(t, "slot", number(p.slot));
    } else if (p.kind == 2) {
        engine.set(t, "window", number(p.window));
        engine.set(t, "index", number(double(p.index) + 1));
    } else {
        engine.set(t, "x", number(p.x));
        engine.set(t, "y", number(p.y));
        engine.set(t, "z", number(p.floor));
        engine.set(t, "stack", number(p.stack));
    }
    return t;
}

Ref itemTable(Engine& engine, std::uint16_t type, std::int64_t count, std::uint8_t tag,
              const kr::net::ScriptPlace& place) {
    Ref t = engine.newTable();
    engine.set(t, "type", number(type));
    engine.set(t, "count", number(double(count)));
    engine.set(t, "tag", number(tag));
    engine.setRef(t, "place", placeTable(engine, place));
    return t;
}

bool numberField(Engine& engine, const Ref& table, std::string_view name, double& out) {
    Value v = engine.getPath(table, name);
    if (v.kind != Value::Number || v.number != v.number) return false;
    out = v.number;
    return true;
}

bool readPlace(Engine& engine, const Ref& table, kr::net::ScriptPlace& out, int defaultIndex) {
    if (table.empty()) return false;
    Ref from = table;
    Value inner = engine.getPath(table, "place");
    if (inner.kind == Value::Table && !inner.ref.empty()) from = inner.ref;
    using kw::script::kInt32Max;
    kr::net::ScriptPlace p;
    p.floor = 7;
    double a = 0, b = 0, c = 0;
    if (numberField(engine, from, "slot", a)) {
        std::int64_t slot = toInteger(a, -1, 11, -1);
        if (slot < 0 || slot > 10) return false;
        p.kind = 1, p.slot = std::int32_t(slot);
    } else if (numberField(engine, from, "window", a)) {
        std::int64_t window = toInteger(a, -1, 16, -1);
        std::int64_t index = defaultIndex;
        if (numberField(engine, from, "index", b)) index = toInteger(b, 0, kInt32Max, 0);
        if (window < 0 || window > 15 || index < 1) return false;
        p.kind = 2, p.window = std::int32_t(window), p.index = std::int32_t(index - 1);
    } else if (numberField(engine, from, "x", a) && numberField(engine, from, "y", b) &&
               numberField(engine, from, "z", c)) {
        p.kind = 0;
        p.x = kw::script::toInt32(a, 0), p.y = kw::script::toInt32(b, 0);
        p.floor = kw::script::toInt32(c, 0);
        double s = 0;
        p.stack = numberField(engine, from, "stack", s) ? kw::script::toInt32(s, 0) : 0;
    } else {
        return false;
    }
    out = p;
    return true;
}

} // namespace kr::script
