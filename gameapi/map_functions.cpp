// The kr.map and kr.minimap functions. Every argument takes its default when
// it is missing or of another kind; only kr.minimap.mark fails, with one of
// its four texts and nothing added.
#include "gameapi/map_functions.hpp"

#include "gameapi/tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kr::script {
namespace {

using kw::script::toInt32;
using kw::script::toInteger;

constexpr const char* kMarkUsage = "kr.minimap.mark(pos [, { color, edge, label }])";
constexpr const char* kMarkColor =
    "kr.minimap.mark: color is a colour of the game's palette, 0 to 215";
constexpr const char* kMarkLabel = "kr.minimap.mark: label takes at most 64 bytes";
constexpr const char* kMarkLimit = "kr.minimap.mark: a module keeps at most 256 marks";
// A door list is read until its first nil; a table whose index never gives
// nil (a metatable) stops here, past every item number there is.
constexpr std::int64_t kMostDoorItems = 65536;

struct Tile {
    int x = 0, y = 0, z = 0;
};

// The camera tile with each numeric field x, y, z of a table argument in
// place of its coordinate, truncated toward zero.
Tile positionFrom(MapContext& c, const Call& call, int i) {
    // Starts from the camera tile, so a missing or non-table argument means the tile in view. With
    // the camera at (100, 200, 7), { x = 105.9 } gives (105, 200, 7).
    const MapScene::Position at = c.scene.camera();
    Tile t{at.x, at.y, at.floor};
    const Value v = call.arg(i);
    if (v.kind != Value::Table || v.ref.empty()) return t;
    Engine& engine = c.host.engine();
    double n = 0;
    if (numberField(engine, v.ref, "x", n)) t.x = toInt32(n, t.x);
    if (numberField(engine, v.ref, "y", n)) t.y = toInt32(n, t.y);
    if (numberField(engine, v.ref, "z", n)) t.z = toInt32(n, t.z);
    return t;
}

// Takes a double, so the integer and float fields of the scene all reach the script as the same
// kind of number.
Value num(double n) { return Value(n); }

void state(MapContext& c, Call& call) {
    Engine& e = c.host.engine();
    const MapScene::ViewOptions view = c.scene.view();
    // Seven is the number of fields set below; keep both in step when adding one.
    Ref t = e.newTable(0, 7);
    const MapScene::Position at = c.scene.camera();
    e.set(t, "x", num(at.x));
    e.set(t, "y", num(at.y));
    e.set(t, "z", num(at.floor));
    e.set(t, "firstFloor", num(c.scene.firstFloor()));
    e.set(t, "creatures", num(c.scene.counters().creatures));
    e.set(t, "scale", num(view.scale));
    e.set(t, "upperFloors", num(view.upperFloors));
    call.pushRef(t);
}

void setScale(MapContext& c, Call& call) {
    // Converted to an integer first, then limited: 9 becomes 4, 0 becomes 1, and a call without a
    // number sets 2.
    const std::int32_t zoom = std::clamp(toInt32(call.number(1, 2), 2), 1, 4);
    c.scene.editView([zoom](MapScene::ViewOptions& o) { o.scale = zoom; });
}

void cycleUpperFloors(MapContext& c, Call&) {
    c.scene.editView([](MapScene::ViewOptions& o) {
        // Steps 0, 1, 2 and back to 0. Other code that gives upperFloors a fourth mode must change
        // the 3.
        o.upperFloors = static_cast<std::uint8_t>((o.upperFloors + 1) % 3);
    });
}

void screenOf(MapContext& c, Call& call) {
    const Tile t = positionFrom(c, call, 1);
    float sx = 0, sy = 0;
    // The floor of the position is not used here: two positions that differ in z alone give the
    // same point.
    c.scene.screenOf(t.x, t.y, sx, sy);
    Engine& e = c.host.engine();
    Ref point = e.newTable(0, 2);
    e.set(point, "x", num(sx));
    e.set(point, "y", num(sy));
    call.pushRef(point);
}

// Item numbers keep their low 16 bits; an item that is no number is 0.
void doors(MapContext& c, Call& call) {
    // Stays empty when the argument is no table, and the empty list is still handed to the scene,
    // so a call without arguments passes no door items.
    std::vector<std::uint16_t> numbers;
    const Value list = call.arg(1);
    if (list.kind == Value::Table && !list.ref.empty()) {
        Engine& e = c.host.engine();
        for (std::int64_t i = 1; i <= kMostDoorItems; ++i) {
            const Value item = e.getPath(list.ref, std::to_string(i));
            // The first gap ends the list: entries behind a nil are not read.
            if (item.kind == Value::Nil) break;
            const bool number = item.kind == Value::Number;
            // An item of another kind still takes its place as 0, so it does not end the list. The
            // cast wraps larger numbers: 65541 is stored as 5.
            numbers.push_back(
                number ? static_cast<std::uint16_t>(toInteger(item.number, INT64_MIN, INT64_MAX, 0))
                       : 0);
        }
    }
    c.scene.setDoors(numbers);
}

void door(MapContext& c, Call& call) {
    const Tile t = positionFrom(c, call, 1);
    c.scene.setDoor(t.x, t.y, t.z, call.boolean(2), call.boolean(3));
}

void doorPicture(MapContext& c, Call& call) {
    const Tile t = positionFrom(c, call, 1);
    const int phase = c.scene.doorPicture(t.x, t.y, t.z);
    // A negative phase stands for no picture and reaches the script as nil; 0 is a valid phase.
    call.push(phase < 0 ? Value() : num(phase));
}

void follow(MapContext& c, Call& call) {
    const Value id = call.arg(1);
    // followId is a reference, so this writes straight into the application's variable. Nil, and
    // an argument of another kind through the default 0, return the view to the player.
    c.followId = id.kind == Value::Nil ? 0
                                       : static_cast<std::uint32_t>(toInteger(
                                             call.number(1, 0), 0, kw::script::kUint32Max, 0));
}

void walkable(MapContext& c, Call& call) {
    const Tile t = positionFrom(c, call, 1);
    // Filled by the query but not passed on; the script gets the yes or no alone.
    std::uint16_t ground = 0;
    call.push(Value::fromBool(c.scene.walkable(t.x, t.y, t.z, ground)));
}

void tileAt(MapContext& c, Call& call) {
    // Missing coordinates become -1, a point left of and above the screen's origin.
    const double px = call.number(1, -1), py = call.number(2, -1);
    int tx = 0, ty = 0;
    // Non-finite points pass no rectangle test of their own: refused here.
    if (!std::isfinite(px) || !std::isfinite(py) || !c.scene.tileAt(float(px), float(py), tx, ty))
        return call.push(Value());
    // The floor is that of position(), not of the camera() tile the position arguments start from,
    // so the two must not be swapped without checking both.
    call.pushRef(posTable(c.host.engine(), tx, ty, c.scene.position().floor));
}

void color(MapContext& c, Call& call) {
    const Tile t = positionFrom(c, call, 1);
    const std::uint8_t index = c.minimap ? c.minimap->colorAt(t.x, t.y, t.z) : 255;
    // The minimap's own marker for an uncoloured tile is turned into nil, so scripts need not know
    // its value.
    call.push(index == world::Minimap::kNoColor ? Value() : num(index));
}

void mark(MapContext& c, Call& call, std::int32_t module) {
    // Unlike the other functions, which fall back to the camera tile, a mark needs a position
    // table. Its missing fields still come from the camera.
    if (call.arg(1).kind != Value::Table) return call.fail(kMarkUsage);
    const Tile t = positionFrom(c, call, 1);
    MarkOptions options;
    std::string error;
    const Value given = call.arg(2);
    // Options of another kind than a table count as none given, and the defaults apply.
    const Ref table = given.kind == Value::Table ? given.ref : Ref();
    if (!readMarkOptions(c.host.engine(), table, options, error)) return call.fail(error);
    // Checked after the options, so wrong options fail in the same way with and without an
    // explored map; a valid call without one returns nil.
    if (!c.minimap) return call.push(Value());
    const std::int64_t id =
        c.minimap->mark(module, t.x, t.y, t.z, options.color, options.edge ? 1 : 0, options.label);
    // The minimap answers 0 when it adds no mark, so 0 cannot serve as the id of a real one.
    if (id == 0) return call.fail(kMarkLimit);
    call.push(num(double(id)));
}

void unmark(MapContext& c, Call& call, std::int32_t module) {
    // A missing or non-numeric id becomes 0, the number that mark treats as a refusal.
    const std::int64_t id = toInteger(call.number(1, 0), INT64_MIN, INT64_MAX, 0);
    // The calling module goes along with the id, so that the minimap can compare it with the
    // mark's owner. Without an explored map the answer is false.
    call.push(Value::fromBool(c.minimap && c.minimap->unmark(id, module)));
}

void marks(MapContext& c, Call& call, std::int32_t module) {
    Engine& e = c.host.engine();
    Ref list = e.newTable();
    std::int64_t n = 0;
    if (c.minimap)
        for (const world::Minimap::Mark& m : c.minimap->marks()) {
            // The explored map holds the marks of all modules in one collection; a script sees its
            // own.
            if (m.owner != module) continue;
            Ref t = e.newTable(0, 7);
            e.set(t, "x", num(m.x));
            e.set(t, "y", num(m.y));
            e.set(t, "z", num(m.z));
            e.set(t, "id", num(double(m.id)));
            e.set(t, "color", num(m.color));
            e.set(t, "edge", Value::fromBool(m.edge != 0));
            e.set(t, "label", Value(m.label));
            // The index grows with the accepted marks, not with the loop: if the first and third
            // marks belong to the module, they land at 1 and 2, leaving no gap.
            e.setRefAt(list, ++n, t);
        }
    call.pushRef(list);
}

void stats(MapContext& c, Call& call) {
    // Without a counters hook the picture counters read 0, so the table has the same fields in
    // every run.
    const MapCounters counters = c.counters ? c.counters() : MapCounters{};
    Engine& e = c.host.engine();
    Ref t = e.newTable(0, 7);
    e.set(t, "chunks", num(double(c.minimap ? c.minimap->blocks() : 0)));
    e.set(t, "made", num(double(c.minimap ? c.minimap->made : 0)));
    // Without an explored map the version reads 1, while the other numbers taken from it read 0.
    e.set(t, "version", num(double(c.minimap ? c.minimap->version : 1)));
    e.set(t, "uploads", num(double(counters.uploads)));
    e.set(t, "worldUploads", num(double(counters.worldUploads)));
    e.set(t, "worldPieces", num(double(counters.worldPieces)));
    e.set(t, "fromDisk", num(double(counters.fromDisk)));
    call.pushRef(t);
}

} // namespace

bool readMarkOptions(Engine& engine, const Ref& table, MarkOptions& out, std::string& error) {
    // Resets the result first, so nothing remains from an earlier use. After a failure `out` may
    // hold the fields read so far; use it when the result is true.
    out = {};
    if (table.empty()) return true;
    const Value color = engine.getPath(table, "color");
    if (color.kind == Value::Number) {
        // Negative numbers and NaN wrap or fall to the top: both outside.
        const std::int64_t n = toInteger(color.number, -1, 256, -1);
        // The comma expression stores the text and returns false. 215 is the last accepted colour,
        // 216 the first refused.
        if (n < 0 || n >= kPaletteColors) return error = kMarkColor, false;
        out.color = static_cast<std::uint8_t>(n);
    } else if (color.kind != Value::Nil) {
        // A colour given as text, such as "12", is refused instead of being converted or replaced
        // by the default.
        return error = kMarkColor, false;
    }
    const Value edge = engine.getPath(table, "edge");
    // Nil and false turn the edge off; any other value turns it on, the number 0 and empty text
    // included.
    out.edge = !(edge.kind == Value::Nil || (edge.kind == Value::Boolean && !edge.boolean));
    const Value label = engine.getPath(table, "label");
    if (label.kind == Value::Text) out.label = label.str;
    // Counts bytes, not characters: 40 letters of two bytes each make 80 and are refused. A label
    // that is not text was skipped above and leaves the label empty.
    if (out.label.size() > kMarkLabelBytes) return error = kMarkLabel, false;
    return true;
}

void offerMap(MapContext& context) {
    MapContext* c = &context;
    Host& h = context.host;
    // The stored function copies the context pointer and the function pointer; `h` is used only
    // while offering, so its capture by reference does not outlast this call.
    auto plain = [&h, c](const char* table, const char* name, void (*f)(MapContext&, Call&)) {
        h.offer(table, name, [c, f](Call& call) { f(*c, call); });
    };
    plain("map", "state", state);
    plain("map", "setScale", setScale);
    plain("map", "cycleUpperFloors", cycleUpperFloors);
    plain("map", "screenOf", screenOf);
    plain("map", "doors", doors);
    plain("map", "door", door);
    plain("map", "doorPicture", doorPicture);
    plain("map", "follow", follow);
    plain("map", "walkable", walkable);
    plain("map", "tileAt", tileAt);
    plain("minimap", "color", color);
    // For functions that depend on who calls: the host supplies the module number, so a script
    // does not pass it as an argument and its own arguments still start at 1.
    auto owned = [&h, c](const char* name, void (*f)(MapContext&, Call&, std::int32_t)) {
        h.offerForModule("minimap", name,
                         [c, f](Call& call, std::int32_t module) { f(*c, call, module); });
    };
    owned("mark", mark);
    owned("unmark", unmark);
    owned("marks", marks);
    plain("minimap", "stats", stats);
}

} // namespace kr::script
