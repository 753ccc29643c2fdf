// Script tables of game records, and the number and place readers of script
// arguments.
#include "gameapi/tables.hpp"

#include "base/script/table_writer.hpp"

namespace kr::script {

using kw::script::toInteger;

namespace {

using kw::script::TableWriter;

// Kinds 1 and 2 are inventory and container; every other kind is written as a ground position.
// readPlace accepts the same field names, so a table made here can be handed back by a script.
void writePlace(TableWriter& w, const kr::net::ScriptPlace& p) {
    if (p.kind == 1) {
        w.number("slot", p.slot);
    } else if (p.kind == 2) {
        w.number("window", p.window);
        // Stored indexes count from 0 and script ones from 1: a stored 0 is shown as 1, and
        // readPlace subtracts it again.
        w.number("index", double(p.index) + 1);
    } else {
        w.number("x", p.x);
        w.number("y", p.y);
        w.number("z", p.floor);
        w.number("stack", p.stack);
    }
}

// The number of fields writePlace writes for the kind, used to size the table; change the two
// together.
int placeFields(const kr::net::ScriptPlace& p) { return p.kind == 1 ? 1 : p.kind == 2 ? 2 : 4; }

} // namespace

Ref posTable(Engine& engine, std::int64_t x, std::int64_t y, std::int64_t floor) {
    TableWriter w(engine, 0, 3);
    w.number("x", double(x));
    w.number("y", double(y));
    w.number("z", double(floor));
    return w.finish();
}

Ref statsTable(Engine& engine, const kr::net::Stats& s) {
    TableWriter w(engine, 0, 7);
    w.number("health", s.health);
    w.number("healthMax", s.healthMax);
    w.number("level", s.level);
    w.number("experience", double(s.experience));
    w.number("levelPercent", s.levelPercent);
    w.number("speed", s.speed);
    w.number("balance", double(s.balance));
    return w.finish();
}

std::string_view entityKindName(std::uint32_t kind) {
    static constexpr std::string_view names[4] = {"player", "companion", "wild", "npc"};
    // The mask keeps the index inside the four names whatever the higher bits hold: kind 5 gives
    // 1, "companion".
    return names[kind & 3];
}

Ref entityTable(Engine& engine, const kr::net::WorldLink::EntitySummary& e) {
    // The owner field is present only when it is not 0, and pos counts as one field, hence 8 or 9.
    TableWriter w(engine, 0, e.owner != 0 ? 9 : 8);
    w.number("id", e.id);
    w.text("kind", entityKindName(e.kind));
    w.text("name", e.name);
    w.open("pos", 0, 3);
    w.number("x", e.x);
    w.number("y", e.y);
    w.number("z", e.floor);
    w.close();
    // Read as a signed 32-bit number: a health with all 32 bits set reaches the script as -1.
    w.number("health", double(std::int32_t(e.health)));
    w.number("look", e.look);
    w.number("colors", e.colors);
    w.number("addons", e.addons);
    if (e.owner != 0) w.number("owner", e.owner);
    return w.finish();
}

Ref placeTable(Engine& engine, const kr::net::ScriptPlace& p) {
    TableWriter w(engine, 0, placeFields(p));
    writePlace(w, p);
    return w.finish();
}

Ref itemTable(Engine& engine, std::uint16_t type, std::int64_t count, std::uint8_t tag,
              const kr::net::ScriptPlace& place) {
    TableWriter w(engine, 0, 4);
    w.number("type", type);
    w.number("count", double(count));
    w.number("tag", tag);
    w.open("place", 0, placeFields(place));
    writePlace(w, place);
    w.close();
    return w.finish();
}

bool numberField(Engine& engine, const Ref& table, std::string_view name, double& out) {
    Value v = engine.getPath(table, name);
    // NaN is the one number unequal to itself. On failure out is left alone, so callers set their
    // default beforehand.
    if (v.kind != Value::Number || v.number != v.number) return false;
    out = v.number;
    return true;
}

bool readPlace(Engine& engine, const Ref& table, kr::net::ScriptPlace& out, int defaultIndex) {
    if (table.empty()) return false;
    Ref from = table;
    Value inner = engine.getPath(table, "place");
    // An inner place wins over fields of the table itself, so a whole item table works as well as
    // a bare place.
    if (inner.kind == Value::Table && !inner.ref.empty()) from = inner.ref;
    using kw::script::kInt32Max;
    kr::net::ScriptPlace p;
    // Remains for slot and window places; a ground place overwrites it with its z.
    p.floor = 7;
    double a = 0, b = 0, c = 0;
    if (numberField(engine, from, "slot", a)) {
        std::int64_t slot = toInteger(a, -1, 11, -1);
        // The first form whose field is a number decides. A table with slot 11 fails here even if
        // it also has a valid window.
        if (slot < 0 || slot > 10) return false;
        p.kind = 1, p.slot = std::int32_t(slot);
    } else if (numberField(engine, from, "window", a)) {
        std::int64_t window = toInteger(a, -1, 16, -1);
        std::int64_t index = defaultIndex;
        if (numberField(engine, from, "index", b)) index = toInteger(b, 0, kInt32Max, 0);
        // An index of at least 1 is required before 1 is taken off below, so the stored index is
        // never negative: 3 becomes 2, and 0 is refused.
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
