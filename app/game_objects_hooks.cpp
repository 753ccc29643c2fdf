// Slot animation phases, item tooltips and globe markers.
#include "app/game_objects_hooks.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kr::app {
namespace {

// Turns the state of things and map marks into what the interface draws: a frame index from a
// clock, a tooltip string, and canvas shapes. Marks go through writeMarks, which takes a slot from
// shapeAt for each pin and has writeMarkerPin fill it. Appending starts at the list's end,
// replacing at index 0 with the surplus cut off afterwards. Colours are packed with red in the
// lowest byte and alpha in the highest.
constexpr render::Color rgba(unsigned r, unsigned g, unsigned b, unsigned a) {
    return r | g << 8 | b << 16 | a << 24;
}

constexpr render::Color markDark = rgba(12, 15, 22, 235);
constexpr render::Color markOwn = rgba(92, 207, 255, 255);
constexpr render::Color markWhite = rgba(255, 255, 255, 255);

// Reads the index as three base-6 digits, red first, each worth 51: index 37 is digits 1, 0, 1 and
// gives (51, 0, 51). From 216 on the colours repeat.
render::Color markColor(unsigned index) {
    return rgba(index / 36 % 6 * 51, index / 6 % 6 * 51, index % 6 * 51, 255);
}

// Milliseconds of an animated item's frame without its own duration: about
// 180 ms at 14 phases, longer for fewer.
std::uint32_t itemFrameMs(const assets::ObjectInfo& info, int phases) {
    if (info.frameMs != 0) return info.frameMs;
    // Four phases give 180 * sqrt(3.5), rounded to 337 ms. The caller has already turned away
    // counts below 2, so the division never meets 0.
    const double ms = std::round(180.0 * std::sqrt(14.0 / phases));
    return static_cast<std::uint32_t>(std::clamp(ms, 60.0, 500.0));
}

} // namespace

int thingPhase(const assets::ObjectInfo& info, const ui::Thing& thing) {
    const bool creature = thing.kind == ui::Thing::Kind::Creature;
    const int phases = info.phases;
    const double t = thing.clock;
    if (creature && info.has(assets::ObjectFlag::AlwaysAnimated)) {
        // One phase needs no clock, and a negative clock must not reach the cast to an unsigned
        // type below, where its result would be undefined.
        if (phases <= 1 || t < 0) return 0;
        // Frames last whole milliseconds, so the cycle is only about a second: 3 phases give 333
        // ms frames and a 999 ms cycle, and t = 0.7 falls in 700 / 333, phase 2. The minimum of 1
        // prevents a division by 0 at huge phase counts.
        const auto frame =
            std::max<std::uint64_t>(static_cast<std::uint64_t>(std::llround(1000.0 / phases)), 1);
        return static_cast<int>(static_cast<std::uint64_t>(t * 1000) % (frame * phases) / frame);
    }
    if (thing.animate && creature) {
        // The walking phases follow the idle ones, and at least one phase counts as idle. When the
        // idle count would leave nothing to walk with, only phase 0 is set aside. With 9 phases
        // and 1 idle, 8 remain at 16 a second, so t = 0.3 gives 1 + 4 = phase 5.
        const int first =
            phases > std::max<int>(info.idlePhases, 1) ? std::max<int>(info.idlePhases, 1) : 1;
        const int moving = phases - first;
        if (moving <= 0 || t < 0) return 0;
        const int rate = std::max(2 * moving, 4);
        return first + static_cast<int>(static_cast<std::int64_t>(rate * t) % moving);
    }
    if (thing.animate) {
        if (phases <= 1 || t < 0) return 0;
        return static_cast<int>(static_cast<std::uint64_t>(t * 1000 / itemFrameMs(info, phases)) %
                                static_cast<std::uint64_t>(phases));
    }
    if (creature) {
        // Two phases pass each second, so 3 idle phases take 1.5 seconds. The minimum keeps an
        // idle count above the phase count from leading past the last phase.
        const int idle = std::min<int>(phases, info.idlePhases);
        if (idle <= 1 || t < 0) return 0;
        return static_cast<int>(static_cast<std::int64_t>(2 * t) % idle);
    }
    return 0;
}

std::string itemTooltipText(std::string_view name, std::string_view description,
                            std::uint32_t count) {
    if (name.empty()) return {};
    std::string text(name);
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (count > 1) text.append(" (").append(std::to_string(count)).append(")");
    if (!description.empty()) text.append(1, '\n').append(description);
    return text;
}

namespace {

// The shape at `index`, made when the list ends there. A shape of an earlier
// call keeps its storage, so markers redrawn every frame allocate nothing.
ui::CanvasShape& shapeAt(std::vector<ui::CanvasShape>& list, std::size_t index) {
    // `index` may be at most the list's size. Growing the list can move its shapes, so the
    // reference has to be used before the next call.
    if (index == list.size()) list.emplace_back();
    return list[index];
}

void writeMarkerPin(ui::CanvasShape& shape, std::int32_t x, std::int32_t y, std::int32_t floor,
                    const MarkerPin& pin) {
    // Ground is floor 7: on floor 5 the shift is 2, and tile x = 100 is drawn at 98.5, the half
    // being the tile's middle.
    const float shift = static_cast<float>(std::max(7 - floor, 0));
    shape.kind = pin.kind;
    shape.numbers.assign(
        {static_cast<float>(x) - shift + 0.5f, static_cast<float>(y) - shift + 0.5f, pin.radius});
    shape.color = pin.color;
    shape.width = pin.width;
    shape.text.clear();
    // A pin someone else still holds is left to them.
    if (!shape.pin || shape.pin.use_count() != 1) shape.pin = std::make_shared<ui::GlobePin>();
    ui::GlobePin& globe = *shape.pin;
    // The slot may hold a pin of an earlier call, so it is reset as a whole before the new values
    // go in.
    globe = ui::GlobePin{}; // empty texts keep their storage
    globe.pulse = pin.pulse;
    globe.from = pin.from;
    globe.tip.assign(pin.tip);
}

// Writes the marks' shapes from `next` on; the index after the last.
std::size_t writeMarks(std::vector<ui::CanvasShape>& list, std::size_t next,
                       std::span<const world::Minimap::Mark> marks, std::int32_t playerX,
                       std::int32_t playerY, std::int32_t playerFloor) {
    using ui::ShapeKind;
    auto put = [&](std::int32_t x, std::int32_t y, std::int32_t z, const MarkerPin& pin) {
        writeMarkerPin(shapeAt(list, next++), x, y, z, pin);
    };
    for (const world::Minimap::Mark& mark : marks) {
        const render::Color colour = markColor(mark.color);
        const bool edge = mark.edge != 0;
        const float from = edge ? 0.0f : 0.15f;
        // The braces fill MarkerPin by position, so a change in the order of its fields changes
        // these values too.
        if (edge) put(mark.x, mark.y, mark.z, {ShapeKind::Ring, 6, colour, 2, 14, 0, {}});
        put(mark.x, mark.y, mark.z,
            {ShapeKind::Circle, edge ? 6.0f : 4.0f, markDark, 1, 0, from, {}});
        // The label goes on the topmost shape alone, so a mark carries its tip once.
        put(mark.x, mark.y, mark.z,
            {ShapeKind::Circle, edge ? 4.0f : 3.0f, colour, 1, 0, from, mark.label});
    }
    const MarkerPin own[] = {
        {ShapeKind::Ring, 6, markOwn, 2, 18, 0, {}},
        {ShapeKind::Circle, 7, markDark, 1, 0, 0, {}},
        {ShapeKind::Circle, 5, markWhite, 1, 0, 0, {}},
        {ShapeKind::Circle, 3, markOwn, 1, 0, 0, {}},
    };
    for (const MarkerPin& pin : own) put(playerX, playerY, playerFloor, pin);
    return next;
}

} // namespace

void addMarkerPin(std::vector<ui::CanvasShape>& list, std::int32_t x, std::int32_t y,
                  std::int32_t floor, const MarkerPin& pin) {
    writeMarkerPin(shapeAt(list, list.size()), x, y, floor, pin);
}

void appendMarks(std::vector<ui::CanvasShape>& list, std::span<const world::Minimap::Mark> marks,
                 std::int32_t playerX, std::int32_t playerY, std::int32_t playerFloor) {
    writeMarks(list, list.size(), marks, playerX, playerY, playerFloor);
}

void replaceMarks(std::vector<ui::CanvasShape>& list, std::span<const world::Minimap::Mark> marks,
                  std::int32_t playerX, std::int32_t playerY, std::int32_t playerFloor) {
    // Two plain marks and one edge mark take 2 + 2 + 3 shapes and the player 4, so 11 stay and
    // older ones behind them go.
    list.resize(writeMarks(list, 0, marks, playerX, playerY, playerFloor));
}

} // namespace kr::app
