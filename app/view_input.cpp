// Input the interface did not take: the host's key routing (modifiers,
// releases, capture, input actions, steering), Ctrl+arrow turning, the
// Escape rule, the walk letters, and the map's buttons with their world
// clicks, the pick-up of a tile's top item and its drop back on the map.
#include "app/view.hpp"
#include "app/view_map.hpp"
#include "app/window.hpp"
#include "gameapi/tables.hpp"
#include "script/host.hpp"

namespace kr::app {

namespace {

// Takes an input event through steps that answer true when the event is used up, so the caller can
// stop there. Map buttons become world.click events, and a left press on a tile may also start a
// drag: pressWorld stores the stack in worldDrag_ and hands the interface a ghost to carry. When
// the drag ends, routeDrop or routeDropOutside compares the source with that ghost to tell a map
// item from an interface element, and stackTable rebuilds the item from worldDrag_. Steering is
// polled from held keys rather than taken from events.
constexpr std::int32_t kArrowKeys[4] = {key::kUp, key::kRight, key::kDown, key::kLeft};
// Items whose type has any of these flags (the stack-order bits and bit 15)
// stay where they lie.
constexpr std::uint32_t kUnpickable = 0x800f;

// The index in kArrowKeys is the direction number: up 0, right 1, down 2, left 3; any other key
// gives -1.
std::int32_t arrowDirection(std::int32_t code) {
    for (std::int32_t d = 0; d < 4; ++d)
        if (kArrowKeys[d] == code) return d;
    return -1;
}

bool isPointer(EventType type) {
    return type == EventType::PointerMove || type == EventType::ButtonDown ||
           type == EventType::ButtonUp || type == EventType::Wheel;
}

std::string_view buttonText(MapButtons::Click click) {
    switch (click) {
    case MapButtons::Click::Left:
        return "left";
    case MapButtons::Click::Right:
        return "right";
    case MapButtons::Click::Middle:
        return "middle";
    case MapButtons::Click::Both:
        return "both";
    case MapButtons::Click::None:
        break;
    }
    return {};
}

} // namespace

// The host hears every event's modifiers and releases; while a module waits
// for a key, presses and characters go to it alone and a button press ends
// the wait before going on.
bool View::routeToHost(const InputEvent& e) {
    if (!host) return false;
    host->modifiers = e.modifiers;
    if (e.type == EventType::KeyUp) host->keyUp(e.code);
    // Releases may go to another window after the focus is lost, so code 0 is sent in place of a
    // single key.
    if (e.type == EventType::FocusLost) host->keyUp(0);
    if (host->captureOwner() == 0) return false;
    if (e.type == EventType::KeyDown) {
        host->captureKey(e.code, e.modifiers, e.repeat != 0);
        return true;
    }
    // The character belongs to a press the capture took; passing it on could type it into the
    // interface.
    if (e.type == EventType::Character) return true;
    if (e.type == EventType::ButtonDown) host->cancelCapture();
    return false;
}

bool View::turnKey(const InputEvent& e) {
    const std::int32_t direction = arrowDirection(e.code);
    // Repeats are left out, so a held arrow turns once.
    if (e.type != EventType::KeyDown || e.repeat || (e.modifiers & kCtrl) == 0 || direction < 0)
        return false;
    if (!online || !scene || ui.interaction.focus || (host && host->steerOwner() != 0))
        return false;
    mapFlow.turnSelf(direction);
    return true;
}

bool View::interfaceTakes(const InputEvent& e) {
    if (!uiLoaded || (hidden && isPointer(e.type))) return false;
    if (!ui.handleEvent(e)) return false;
    // The press may have begun on the map; its button state has to learn of a release the
    // interface took.
    if (e.type == EventType::ButtonUp) mapFlow.releasedElsewhere(e.code);
    return true;
}

bool ViewMap::mapButton(const InputEvent& e) {
    if (e.type != EventType::ButtonDown && e.type != EventType::ButtonUp) return false;
    if (e.code < 0 || e.code > 2 || !view_.host || !view_.scene || !view_.online) return false;
    if (e.type == EventType::ButtonDown) {
        const MapButtons::Outcome o = mapButtons.press(e.code);
        // Of a press only the middle click is reported; left, right and both wait for the release
        // outcome.
        if (o.click == MapButtons::Click::Middle) clickWorld(e, "middle");
        if (e.code == 0) pressWorld(e);
        return o.taken;
    }
    const MapButtons::Outcome o = mapButtons.release(e.code);
    if (o.click == MapButtons::Click::None) return o.taken;
    return clickWorld(e, buttonText(o.click));
}

bool View::escape(const InputEvent& e) {
    if (e.type != EventType::KeyDown || !host) return false;
    // The host is offered each key press here, not just Escape; the rest applies when it declines.
    if (host->keyDown(e.code, e.modifiers, e.repeat != 0)) return true;
    // Ignoring repeats keeps a held Escape from closing one window after another.
    if (e.code != key::kEscape || e.modifiers != 0 || e.repeat) return false;
    if (!ui.closeTopWindow()) host->emit("input.escape", {});
    return true;
}

bool View::letterWalks(std::int32_t letter) const {
    const script::Value on = host->settings.get("client", "walkLetters");
    // Only nil and false turn this off; a number or text, even 0, counts as on.
    const bool allowed =
        !(on.kind == script::Value::Nil || (on.kind == script::Value::Boolean && !on.boolean));
    return allowed && !host->actions.find(script::KeyChord{letter, 0});
}

bool View::steerFrame(const Window* window) {
    if (!host || host->steerOwner() == 0) return false;
    // Arrows held while an element has the keyboard focus move its caret or
    // selection there; they steer nothing then.
    const bool typing = uiLoaded && ui.interaction.focus;
    auto held = [&](std::int32_t code) { return std::int32_t(!typing && keyHeld(window, code)); };
    // Opposite keys cancel out; right with up gives 1 and -1. Zeros go to steer as well, so it
    // learns that keys were let go.
    std::int32_t dx = held(key::kRight) - held(key::kLeft);
    std::int32_t dy = held(key::kDown) - held(key::kUp);
    if (robotFlow.robotArrows.dx != 0 || robotFlow.robotArrows.dy != 0)
        dx = robotFlow.robotArrows.dx, dy = robotFlow.robotArrows.dy;
    const bool ctrl = window ? window->held(key::kCtrl) : robotFlow.robotArrows.ctrl;
    host->steer(dx, dy, ctrl);
    return true;
}

void ViewMap::itemsOn(std::int32_t x, std::int32_t y, std::int32_t floor,
                      std::vector<std::uint32_t>& out) const {
    out.clear();
    if (view_.online) return view_.link.itemsAt(x, y, floor, out);
    // Offline the world file is the map's only source.
    const world::Chunk::Tile* tile = nullptr;
    const world::Chunk* chunk = nullptr;
    // The tile only refers to its items; the chunk it lies in is needed to reach them.
    tile = view_.scene->tile(x, y, floor, &chunk);
    if (!tile) return;
    // The id sits in the low half and the value in the high half: id 100 with value 5 becomes 5 *
    // 65536 + 100 = 327780.
    for (const world::Chunk::Item& it : chunk->itemsOf(*tile))
        out.push_back(std::uint32_t(it.id) | std::uint32_t(it.value) << 16);
}

bool ViewMap::clickWorld(const InputEvent& e, std::string_view button) {
    int x = 0, y = 0;
    if (!view_.scene || !view_.host || !view_.scene->tileAt(float(e.x), float(e.y), x, y))
        return false;
    const std::int32_t floor = view_.scene->position().floor;
    std::vector<net::WorldLink::EntitySummary> entities;
    view_.link.listEntities(entities);
    script::Value creature;
    // The first entity listed on the tile is reported; with none, creature stays a default value,
    // so the arguments after it keep their places.
    for (const net::WorldLink::EntitySummary& entity : entities)
        if (entity.x == x && entity.y == y && entity.floor == floor) {
            creature = script::Value(script::entityTable(view_.host->engine(), entity));
            break;
        }
    view_.host->emit("world.click",
                     {script::Value(script::posTable(view_.host->engine(), x, y, floor)),
                      script::Value(std::string(button)), creature, script::Value(e.x),
                      script::Value(e.y)});
    return true;
}

void ViewMap::pressWorld(const InputEvent& e) {
    int x = 0, y = 0;
    if (!view_.scene || !view_.scene->tileAt(float(e.x), float(e.y), x, y)) return;
    const std::int32_t floor = view_.scene->position().floor;
    std::vector<std::uint32_t> items;
    itemsOn(x, y, floor, items);
    if (items.empty()) return;
    // The end of the list is the top of the stack. Only this item is tried: if it cannot be taken,
    // nothing under it is.
    const std::uint32_t top = items.back();
    const assets::ObjectInfo* info =
        view_.sprites.table().find(assets::ObjectKind::Items, top & 0xFFFF);
    if (!info || (info->flags & kUnpickable) != 0) return;
    // The starting tile is noted now, because the scene may have moved by the time of the drop.
    worldDrag_ = {top, x, y, floor};
    view_.ui.dragItem(top & 0xFFFF, top >> 16, float(e.x), float(e.y));
}

kw::script::Ref ViewMap::stackTable() {
    net::ScriptPlace place;
    place.x = worldDrag_.x, place.y = worldDrag_.y, place.floor = worldDrag_.floor;
    // The place is where the stack was picked up, not where it lands. Callers test the host first.
    return script::itemTable(view_.host->engine(), std::uint16_t(worldDrag_.item & 0xFFFF),
                             worldDrag_.item >> 16, 0, place);
}

void ViewMap::dropOnWorld(float px, float py) {
    int x = 0, y = 0;
    if (!view_.scene || !view_.host || !view_.scene->tileAt(px, py, x, y)) return;
    const script::Value tile(
        script::posTable(view_.host->engine(), x, y, view_.scene->position().floor));
    view_.host->emit("world.drop", {script::Value(stackTable()), tile});
}

void ViewMap::routeDrop(ui::Element& source, ui::Element& target) {
    ++view_.uiEvents;
    if (!view_.host) return;
    if (&source == &view_.ui.dragGhost())
        view_.host->dropFromWorld(stackTable(), target);
    else
        view_.host->dropOnElement(source, target);
}

void ViewMap::routeDropOutside(ui::Element& source, float x, float y) {
    ++view_.uiEvents;
    if (!view_.host) return;
    if (&source == &view_.ui.dragGhost())
        dropOnWorld(x, y);
    else
        view_.host->dropOutside(source, x, y);
}

void ViewMap::turnSelf(std::int32_t direction) {
    // The cast turns -1 into 4294967295, so one test refuses both negative and too large numbers.
    if (std::uint32_t(direction) > 3 || !view_.scene) return;
    if (view_.online) view_.link.sendTurn(std::uint8_t(direction));
    // The walker turns at once, without waiting for the server's answer.
    view_.scene->editWalker([&](auto& w) { w.direction = std::uint8_t(direction); });
    if (view_.host) view_.host->emit("self.turn", {script::Value(direction)});
}

} // namespace kr::app
