// kr.ui.draw, kr.ui.globe and kr.ui.globeSpot: script lists of shapes become
// the canvas records of a canvas or globe element (all of them or, on the
// first fault, none), and script tables become the moves, veil and weather
// of a globe, whose state and projected points go back to the script.
#include "script/host.hpp"

#if __has_include("ui/canvas_shape.hpp") && __has_include("ui/view.hpp")
#include "ui/canvas_shape.hpp"
#include "ui/globe.hpp"
#include "ui/view.hpp"
// Set only when both headers are found; it picks the real bodies below, or else the stubs near the
// end, so that Host has these methods either way.
#define KR_SCRIPT_HAS_CANVAS 1
#endif

#include <cmath>
#include <limits>
#include <span>

namespace kr::script {

#ifdef KR_SCRIPT_HAS_CANVAS
namespace {

using kr::ui::CanvasShape;
using kr::ui::ShapeKind;
using kw::Plain;
using kw::script::PlainView;
using kw::script::PlainViews;

constexpr const char* kDrawUsage = "kr.ui.draw(id, { { \"rect\", x, y, w, h, \"#rrggbb\" }, ... })";
// Shown when a shape's name is unknown, so it has to be kept in step with kKinds by hand.
constexpr const char* kKindList = "(rect, line, path, circle, ring, arc, text, image, creature)";
constexpr std::int32_t kIntLow = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntHigh = std::numeric_limits<std::int32_t>::max();

struct KindName {
    std::string_view name;
    ShapeKind kind;
    // Also places the colour: a rect has its name at item 0, its four numbers at 1 to 4 and its
    // colour at 5. Texts and images have their text in between, which moves the colour one
    // further.
    std::size_t numbers; // before the colour (a path's come in a table)
};

constexpr KindName kKinds[] = {
    {"rect", ShapeKind::Rect, 4},         {"line", ShapeKind::Line, 4},
    {"path", ShapeKind::Path, 0},         {"circle", ShapeKind::Circle, 3},
    {"ring", ShapeKind::Ring, 3},         {"arc", ShapeKind::Arc, 5},
    {"text", ShapeKind::Text, 2},         {"image", ShapeKind::Image, 2},
    {"creature", ShapeKind::Creature, 4},
};

// A value as text: texts as they are, numbers and booleans written out.
std::string plainText(const PlainView& p) {
    switch (p.kind) {
    case Plain::Text:
        return std::string(p.text);
    case Plain::Number:
        return kw::script::numberText(p.number);
    case Plain::Boolean:
        return p.boolean ? "true" : "false";
    default:
        // Tables and other kinds have no text form here and give an empty text, not a fault.
        return {};
    }
}

// Doubles beyond the float range become infinities (which the view drops)
// rather than reaching an out-of-range cast.
float toFloat(double d) {
    constexpr double most = std::numeric_limits<float>::max();
    if (d > most) return std::numeric_limits<float>::infinity();
    if (d < -most) return -std::numeric_limits<float>::infinity();
    // NaN fails both comparisons above and passes through the cast as NaN.
    return static_cast<float>(d);
}

// Both overloads accept null, so the result of find() or item() can be tested without a check of
// its own.
bool isNumber(const Plain* p) { return p && p->kind == Plain::Number; }
bool isNumber(const PlainView* p) { return p && p->kind == Plain::Number; }

// One shape table of the list, its values in the list of views.
struct ShapeTable {
    // A table's children lie together in this one list: first its items, from `first` on, then its
    // named fields. With first 10 and 6 items, the items are at 10 to 15 and the fields start at
    // 16.
    const PlainViews& views;
    const PlainView& table;

    const PlainView* item(std::size_t index) const {
        // An index past the end gives null, so a shape that is too short shows up as a missing
        // value and not as a read of the next table's views.
        return table.kind == Plain::Table && index < table.items ? &views[table.first + index]
                                                                 : nullptr;
    }
    std::span<const PlainView> fields() const {
        // The kind is not checked here; readShape turns away what is no table before it asks for
        // fields.
        return {views.data() + table.first + table.items, table.fields};
    }
};

// The named fields of a globe shape as its pin; false with the first field
// that is no pin key or holds a value of the wrong kind.
bool readPin(const kr::ui::View& view, const ShapeTable& shape, kr::ui::GlobePin& pin,
             std::string& wrong) {
    for (const PlainView& v : shape.fields()) {
        std::string_view name = v.name;
        bool number = v.kind == Plain::Number;
        // Picks the float member by name alone. The kind is tested further down, so dx = "3" finds
        // its target, fails the number test and ends in the last branch with `wrong` set to "dx".
        float* target = name == "from"    ? &pin.from
                        : name == "to"    ? &pin.to
                        : name == "dx"    ? &pin.dx
                        : name == "dy"    ? &pin.dy
                        : name == "area"  ? &pin.area
                        : name == "pulse" ? &pin.pulse
                        : name == "run"   ? &pin.run
                                          : nullptr;
        if (name == "frames" && number) {
            pin.frames = static_cast<std::int32_t>(
                kw::script::toInteger(toFloat(v.number), kIntLow, kIntHigh, 0));
        } else if (name == "free") {
            // Takes a value of any kind, but only a boolean true sets it: free = 1 reads as false
            // and is no fault.
            pin.free = v.kind == Plain::Boolean && v.boolean;
        } else if (name == "edge" && v.kind == Plain::Text && view.parseColor(v.text, pin.edge)) {
        } else if (target && number) {
            *target = toFloat(v.number);
        } else if (name == "key" || name == "tip" || name == "font") {
            (name == "key" ? pin.key : name == "tip" ? pin.tip : pin.font) = plainText(v);
        } else {
            // Reached by unknown names, by known ones with the wrong kind of value and by an edge
            // whose colour does not parse.
            wrong = name;
            return false;
        }
    }
    return true;
}

std::string shapeHead(std::size_t n) { return "kr.ui.draw: shape " + std::to_string(n); }

// The numbers of a shape and, for texts and images, its text; false when a
// number is missing. Gives the item of the colour in `next`.
bool readNumbers(const ShapeTable& shape, const KindName& kind, CanvasShape& out,
                 std::size_t& next) {
    next = 1 + kind.numbers;
    if (kind.kind == ShapeKind::Path) {
        // A path is never refused for its points: a missing table leaves it with none, and the
        // list ends at the first item that is no number, keeping those before it.
        if (const PlainView* points = shape.item(1); points && points->kind == Plain::Table) {
            ShapeTable list{shape.views, *points};
            for (std::size_t i = 0; i < points->items; ++i) {
                const PlainView* p = list.item(i);
                if (p->kind != Plain::Number) break;
                out.numbers.push_back(toFloat(p->number));
            }
        }
        // The points take up one item however many there are, so the colour follows at item 2.
        next = 2;
        return true;
    }
    out.numbers.reserve(kind.numbers);
    for (std::size_t i = 1; i < next; ++i) {
        const PlainView* p = shape.item(i);
        if (!isNumber(p)) return false;
        out.numbers.push_back(toFloat(p->number));
    }
    if (kind.kind == ShapeKind::Text || kind.kind == ShapeKind::Image) {
        if (const PlainView* t = shape.item(next)) out.text = plainText(*t);
        // Moves on even when the text is missing. For a text shape x and y are items 1 and 2, the
        // text is item 3 and the colour is looked for at item 4.
        ++next;
    }
    return true;
}

// One shape of the list; false with the fault's text.
bool readShape(const kr::ui::View& view, const ShapeTable& shape, std::size_t n, bool globe,
               CanvasShape& out, std::string& error) {
    if (shape.table.kind != Plain::Table) return (error = shapeHead(n) + " is not a table", false);
    const PlainView* first = shape.item(0);
    // An empty table gives an empty name, which matches no kind and so fails as an unknown shape.
    std::string name = first ? plainText(*first) : std::string();
    const KindName* kind = nullptr;
    for (const KindName& k : kKinds)
        if (k.name == name) kind = &k;
    if (!kind) return (error = shapeHead(n) + ": no shape '" + name + "' " + kKindList, false);
    out.kind = kind->kind;
    // The width used unless a number follows the colour; anything else in that place is ignored.
    out.width = 1;
    std::size_t next = 0;
    if (!readNumbers(shape, *kind, out, next))
        return (error = shapeHead(n) + " (" + name + ") wants " + std::to_string(kind->numbers) +
                        " numbers before its colour",
                false);
    const PlainView* colour = shape.item(next);
    // Must live as long as colourText, which may point into it. Writing the value out lets the
    // message quote a colour given as a number; a missing colour becomes an empty text.
    std::string written; // a colour that is no text, as text
    if (colour && colour->kind != Plain::Text) written = plainText(*colour);
    std::string_view colourText = colour && colour->kind == Plain::Text ? colour->text : written;
    if (!view.parseColor(colourText, out.color))
        return (error = shapeHead(n) + ": '" + std::string(colourText) + "' is not a colour",
                false);
    if (const PlainView* width = shape.item(next + 1); isNumber(width))
        out.width = toFloat(width->number);
    // Named fields count only on a globe. The same shape with a misspelt field passes on a plain
    // canvas, where its fields are not read, and fails here. A shape without fields gets no pin.
    if (globe && shape.table.fields > 0) {
        auto pin = std::make_shared<kr::ui::GlobePin>();
        std::string wrong;
        if (!readPin(view, shape, *pin, wrong))
            return (error = shapeHead(n) + " (" + name + "): '" + wrong +
                            "' is nothing a shape of a globe has",
                    false);
        out.pin = std::move(pin);
    }
    return true;
}

// x and y of a globe part ("from", "to"): a place only when both are numbers.
bool readPlace(const Plain& part, double& x, double& y) {
    const Plain* px = part.find("x");
    if (!isNumber(px)) return false;
    // x is written before y is known to be a number, so after a false result the caller may hold a
    // new x with an old y and has to go by the returned flag.
    x = px->number;
    const Plain* py = part.find("y");
    if (!isNumber(py)) return false;
    y = py->number;
    return true;
}

double readZoom(const Plain& part) {
    const Plain* z = part.find("zoom");
    // 0 stands for no zoom given, which is why a given 0 has to become another value: a missing
    // zoom gives 0, zoom = 0 gives -1 and zoom = 2.5 stays 2.5.
    if (!isNumber(z)) return 0;
    return z->number == 0 ? -1 : z->number; // a given 0 asks for the least zoom
}

// Strictly the boolean: a number such as 1 or the text "true" does not count.
bool isTrue(const Plain* p) { return p && p->kind == Plain::Boolean && p->boolean; }

kr::ui::GlobeMove readMove(const Plain& options) {
    kr::ui::GlobeMove move;
    if (const Plain* from = options.find("from")) {
        // Set by the mere presence of the field, so from = true still asks for a move, only
        // without a place, zoom or flat flag.
        move.from = true;
        if (from->kind == Plain::Table) {
            move.fromPlace = readPlace(*from, move.fromX, move.fromY);
            move.fromZoom = readZoom(*from);
            move.fromFlat = isTrue(from->find("flat"));
        }
    }
    if (const Plain* to = options.find("to")) {
        move.to = true;
        if (to->kind == Plain::Table) {
            move.toPlace = readPlace(*to, move.toX, move.toY);
            move.toZoom = readZoom(*to);
            if (const Plain* ms = to->find("ms"); isNumber(ms)) move.ms = ms->number;
            move.toLand = isTrue(to->find("land"));
        }
    }
    return move;
}

double numberOr(const Plain& table, const char* name, double fallback) {
    const Plain* p = table.find(name);
    return isNumber(p) ? p->number : fallback;
}

std::int32_t wholeOr0(const Plain& table, const char* name) {
    return static_cast<std::int32_t>(
        kw::script::toInteger(numberOr(table, name, 0), kIntLow, kIntHigh, 0));
}

std::vector<kr::ui::GlobeCell> readWeather(const Plain& weather) {
    std::vector<kr::ui::GlobeCell> cells;
    cells.reserve(weather.items.size());
    for (const Plain& c : weather.items) {
        // An entry that is no table still adds a cell with its default values, so the result has
        // as many cells as the list has items.
        kr::ui::GlobeCell cell;
        if (c.kind == Plain::Table) {
            cell.x = numberOr(c, "x", 0);
            cell.y = numberOr(c, "y", 0);
            cell.radius = numberOr(c, "radius", 0);
            cell.strength = numberOr(c, "strength", 0);
            const Plain* kind = c.find("kind");
            std::string_view k = kind && kind->kind == Plain::Text ? std::string_view(kind->text)
                                                                   : std::string_view();
            // A missing or unknown kind is not refused but becomes 1, as do kinds that are not
            // texts.
            cell.kind = k == "storm" ? 3 : k == "rain" ? 2 : 1;
        }
        cells.push_back(cell);
    }
    return cells;
}

} // namespace

void Host::drawFromScript(Module& module, Call& call) {
    std::string id = call.text(1);
    // A function passes the usage check too; whether it can be read as a list is left to the
    // reading below.
    Value list = call.arg(2);
    if (id.empty() || (list.kind != Value::Table && list.kind != Value::Function))
        return call.fail(kDrawUsage);
    kr::ui::Element* element = view_ ? view_->find(id, module.id) : nullptr;
    // False as well when there is no view or no such element. The fields of the shapes then go
    // unread, and the missing element is reported by the failed setCanvas at the end.
    bool globe = element && element->kind == "globe";
    // Lists of plain shapes are read where they lie; anything else is
    // copied, which also gives its faults.
    PlainViews& views = shapeViews_;
    // Declared outside the branch that fills it, so that it outlives the views made from it, which
    // are read until the shapes are finished.
    kw::Plain copy;
    std::string error;
    if (!engine_.readInPlace(list, views, 3)) {
        if (!engine_.toPlain(list, copy, error)) return call.fail("kr.ui.draw: " + error);
        kw::script::Engine::viewPlain(copy, views);
    }
    // Comes after the reading, so a list that cannot be read is reported first, and before the
    // loop, which needs the view to parse colours.
    if (!view_) return call.fail("kr.ui.draw: no canvas '" + id + "' in the module's screens");
    const PlainView root = views[0];
    // The shapes are collected here and handed over only after the last one has been read, so a
    // fault in shape 3 returns with the canvas untouched. Messages count from 1, as script lists
    // do.
    std::vector<CanvasShape> shapes(root.items);
    for (std::size_t i = 0; i < root.items; ++i)
        if (!readShape(*view_, {views, views[root.first + i]}, i + 1, globe, shapes[i], error))
            return call.fail(error);
    if (!view_->setCanvas(module.id, id, std::move(shapes)))
        call.fail("kr.ui.draw: no canvas '" + id + "' in the module's screens");
}

void Host::globeFromScript(Module& module, Call& call) {
    std::string id = call.text(1);
    // The options may be left out: without a table nothing is changed and the call only reports
    // the state.
    if (call.arg(2).kind == Value::Table) {
        kw::Plain options;
        std::string error;
        if (!engine_.toPlain(call.arg(2), options, error))
            return call.fail("kr.ui.globe: " + error);
        kr::ui::GlobeMove move = readMove(options);
        // moveGlobe runs only when `from` or `to` was given. If it fails, the call ends before
        // veil and weather are applied; without a move, those two are passed on with no check that
        // the globe exists.
        if ((move.from || move.to) && !(view_ && view_->moveGlobe(module.id, id, move)))
            return call.fail("kr.ui.globe: no globe '" + id + "' in the module's screens");
        const Plain* veil = options.find("veil");
        if (view_ && veil && veil->kind == Plain::Table) {
            const Plain* seen = veil->find("seen");
            // Missing or mistyped sizes become 0, the square 1 and `seen` an empty text, so a
            // partial veil table is still passed on.
            view_->setGlobeVeil(module.id, id, wholeOr0(*veil, "wide"), wholeOr0(*veil, "high"),
                                numberOr(*veil, "square", 1),
                                seen && seen->kind == Plain::Text ? std::string(seen->text)
                                                                  : std::string());
        }
        const Plain* weather = options.find("weather");
        if (view_ && weather && weather->kind == Plain::Table)
            view_->setGlobeWeather(module.id, id, readWeather(*weather));
    }
    if (!view_) return;
    // Queued before the state is asked for, so the request stands even when there is no state yet
    // and the script gets nothing back.
    view_->globeRequests.push_back({id, module.id});
    std::optional<kr::ui::GlobeState> state = view_->globeState(module.id, id);
    if (!state) return;
    Ref t = engine_.newTable();
    engine_.set(t, "x", Value(state->x));
    engine_.set(t, "y", Value(state->y));
    engine_.set(t, "zoom", Value(state->zoom));
    engine_.set(t, "aim", Value(state->aim));
    engine_.set(t, "least", Value(state->least));
    engine_.set(t, "flat", Value(state->flat));
    engine_.set(t, "moving", Value::fromBool(state->moving));
    engine_.set(t, "ready", Value::fromBool(state->ready));
    call.pushRef(t);
}

void Host::globeSpotFromScript(Module& module, Call& call) {
    if (!view_) return;
    std::optional<kr::ui::ScreenSpot> spot =
        view_->globeSpot(module.id, call.text(1), call.number(2, 0), call.number(3, 0));
    // With no spot nothing is pushed, so the script must be ready for no results; otherwise it
    // gets x, y and weight in this order.
    if (!spot) return;
    call.push(Value(spot->x));
    call.push(Value(spot->y));
    call.push(Value(spot->weight));
}

#else

void Host::drawFromScript(Module&, Call& call) {
    // The same message as for an unknown canvas, so a script sees no difference between a build
    // without the view and a missing element. The two globe stubs return nothing, as the real ones
    // do without a view.
    call.fail("kr.ui.draw: no canvas '" + call.text(1) + "' in the module's screens");
}
void Host::globeFromScript(Module&, Call&) {}
void Host::globeSpotFromScript(Module&, Call&) {}

#endif

void Host::installDrawing(Module& module, const Ref& ui) {
    // The lambdas keep this pointer for as long as the script can call the functions, which works
    // because module records are never freed.
    Module* m = &module;
    setModuleFunction(module, ui, "draw", [this, m](Call& c) { drawFromScript(*m, c); });
    setModuleFunction(module, ui, "globe", [this, m](Call& c) { globeFromScript(*m, c); });
    setModuleFunction(module, ui, "globeSpot", [this, m](Call& c) { globeSpotFromScript(*m, c); });
}

} // namespace kr::script
