// Element events and drag and drop: the view names a module function in an
// element's on:* attribute; the host finds the owning module, builds the
// arguments that suit the element (its row, a globe pick, a map's pan, wheel
// or spot) and calls the function, then refreshes that module's screens.
#include "script/host.hpp"
#include "ui/thing.hpp"

#include <cmath>

namespace kr::script {
namespace {

constexpr const char* kCloseName = "window:close";

// Floor division of whole numbers (rounding toward minus infinity).
std::int32_t floorDiv(std::int32_t a, std::int32_t n) {
    std::int32_t q = a / n;
    return (a % n != 0 && ((a < 0) != (n < 0))) ? q - 1 : q;
}

// The spot formula: a cell offset from the grid's centre to a world tile.
std::int32_t spotOf(std::int32_t centre, std::int32_t offset, std::int32_t n) {
    if (n <= 1) return centre + offset;
    return n * (offset + floorDiv(centre, n)) + n / 2;
}

} // namespace

Host::Module* Host::ownerOf(const kr::ui::Element& element) {
    return findModule(element.root().module);
}

Ref Host::handlerOf(Module& module, const std::string& name) {
    Value function = engine_.getPath(module.environment, name);
    return function.kind == Value::Function ? function.ref : Ref();
}

void Host::reportMissing(Module& module, const std::string& name) {
    reportError(module,
                "the screen asks for '" + name + "', which is not a function of the module");
}

// Calls the module's function of that name; a missing one is reported.
void Host::callHandler(Module& module, const std::string& name, const std::vector<Value>& args,
                       std::string_view label) {
    Ref function = handlerOf(module, name);
    if (function.empty()) return reportMissing(module, name);
    callModule(module, function, args, label);
}

// The value an element carries, read through its module's model; nil when
// it carries nothing or the module has no model.
Value Host::carriedValue(Module* module, const kr::ui::Element& element) {
    if (!module || module->model.empty() || !view_) return {};
    std::string path = view_->carryPath(element);
    if (path.empty()) return {};
    return engine_.getPath(module->model, path);
}

void Host::elementEvent(const std::string& name, kr::ui::Element& element) {
    Module* module = ownerOf(element);
    if (!module || !view_) return;
    bool closing = name == kCloseName;
    Ref function = handlerOf(*module, closing ? "onClose" : name);
    if (function.empty()) {
        if (!closing) reportMissing(*module, name);
        return;
    }
    std::vector<Value> args;
    if (closing) args.emplace_back(element.id);
    kr::ui::View::RowRef row = view_->rowOf(element);
    if (row.index >= 1 && !module->model.empty()) {
        args.push_back(engine_.getPath(module->model, row.path + "." + std::to_string(row.index)));
        args.emplace_back(row.index);
    }
    if (element.is("globe")) {
        const kr::ui::Globe& globe = view_->globeOf(element);
        if (globe.pointerOn || !globe.pickedKey.empty()) {
            Ref spot = engine_.newTable();
            engine_.set(spot, "x", Value(std::floor(globe.pointerX)));
            engine_.set(spot, "y", Value(std::floor(globe.pointerY)));
            engine_.set(spot, "z", Value(7));
            if (!globe.pickedKey.empty()) engine_.set(spot, "key", Value(globe.pickedKey));
            args.emplace_back(spot);
        }
    }
    if (element.is("worldmap") && name == element.attribute("on:pan")) {
        args.emplace_back(element.map.panX);
        args.emplace_back(element.map.panY);
    } else if (kr::ui::View::isMapKind(element) && name == element.attribute("on:wheel")) {
        args.emplace_back(element.map.wheelSteps);
    } else if (kr::ui::View::isMapKind(element) && minimapSpot) {
        std::int32_t cx = 0, cy = 0, z = 0;
        if (minimapSpot(element, cx, cy, z)) {
            std::int32_t n = view_->minimapGrid(element).tilesPerCell;
            std::int32_t x = spotOf(cx, element.map.cellX, n);
            std::int32_t y = spotOf(cy, element.map.cellY, n);
            Ref spot = engine_.newTable();
            engine_.set(spot, "x", Value(x));
            engine_.set(spot, "y", Value(y));
            engine_.set(spot, "z", Value(z));
            if (std::int32_t mark = minimapMark ? minimapMark(element, x, y, z) : 0)
                engine_.set(spot, "mark", Value(mark));
            args.emplace_back(spot);
        }
    }
    callModule(*module, function, args, "action '" + name + "'");
    if (loaded(module)) refreshNow(*module);
}

Value Host::dragData(const kr::ui::Element& element) {
    Ref data = engine_.newTable();
    kr::ui::Thing thing = view_ ? view_->thingOf(element) : kr::ui::Thing{};
    engine_.set(data, "item", Value(double(thing.id)));
    engine_.set(data, "count", Value(thing.count));
    engine_.set(data, "slot", Value(element.id));
    kr::ui::View::RowRef row = view_ ? view_->rowOf(element) : kr::ui::View::RowRef{};
    if (row.index >= 1) engine_.set(data, "index", Value(row.index));
    if (Module* module = ownerOf(element)) {
        engine_.set(data, "module", Value(module->name));
        Value carried = carriedValue(module, element);
        Value copy;
        std::string error;
        if (carried.kind == Value::Table && !deepCopy_.empty() &&
            engine_.call(deepCopy_, {carried}, error, &copy) && copy.kind == Value::Table)
            engine_.set(data, "data", copy);
    }
    return Value(data);
}

void Host::deliverDrop(const Value& data, kr::ui::Element& target) {
    Module* module = ownerOf(target);
    if (!module) return;
    std::string name = target.attribute("on:drop");
    if (name.empty()) return;
    std::vector<Value> args{data, carriedValue(module, target)};
    kr::ui::View::RowRef row = view_ ? view_->rowOf(target) : kr::ui::View::RowRef{};
    args.push_back(row.index >= 1 ? Value(row.index) : Value());
    callHandler(*module, name, args, "on:drop '" + name + "'");
    if (loaded(module)) refreshNow(*module);
}

void Host::dropOnElement(kr::ui::Element& source, kr::ui::Element& target) {
    // The source may go while the target's handler runs: its module is
    // taken first and only its id is trusted afterwards.
    std::int32_t sourceModule = source.root().module;
    deliverDrop(dragData(source), target);
    if (Module* module = findModule(sourceModule)) refreshNow(*module);
}

void Host::dropFromWorld(const Ref& stack, kr::ui::Element& target) {
    Ref data = engine_.newTable();
    engine_.set(data, "item", engine_.getPath(stack, "type"));
    engine_.set(data, "count", engine_.getPath(stack, "count"));
    engine_.set(data, "slot", Value(""));
    engine_.set(data, "module", Value(""));
    engine_.setRef(data, "data", stack);
    deliverDrop(Value(data), target);
}

void Host::dropOutside(kr::ui::Element& source, float x, float y) {
    Module* module = ownerOf(source);
    if (!module) return;
    std::string name = source.attribute("on:dropout");
    if (name.empty()) return;
    callHandler(*module, name, {dragData(source), Value(double(x)), Value(double(y))},
                "on:dropout '" + name + "'");
    if (loaded(module)) refreshNow(*module);
}

} // namespace kr::script
