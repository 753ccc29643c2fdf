// The gamepad functions, the robot's simulated pad and the pad events.
#include "gameapi/pad_functions.hpp"

#include "base/script/integer.hpp"
#include "base/script/table_writer.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace kr::script {

namespace {

using kr::input::EventType;
using kr::input::InputEvent;
using kw::script::toInt32;

// Holds the argument to the -1, 0 or 1 that PadInput keeps for walking: 5 becomes 1, -3 becomes
// -1, and a missing argument stands still at 0.
std::int32_t unitStep(const Call& c, int i) {
    return std::clamp(toInt32(c.number(i, 0), 0), -1, 1);
}

// Motion that is not a finite number moves nothing (and never poisons the
// carry).
double finiteOr0(double n) { return std::isfinite(n) ? n : 0.0; }

// A script number as a float; beyond the float range it becomes an
// infinity instead of an undefined conversion.
float toFloat(double n) {
    if (n > double(FLT_MAX)) return std::numeric_limits<float>::infinity();
    if (n < -double(FLT_MAX)) return -std::numeric_limits<float>::infinity();
    // NaN fails both comparisons above and reaches this cast, which keeps it NaN.
    return static_cast<float>(n);
}

// NaN is not greater than 0 and so stops the motor, as a negative level does; 1.7 is cut to 1.
double motorLevel(double n) { return n > 0 ? std::min(n, 1.0) : 0.0; }

// The event takes the pointer's position at the time of the call, so a button queued after a move
// in the same frame lands where that move ended.
void queueAtPointer(PadContext& ctx, EventType type, std::int32_t code) {
    InputEvent e;
    e.type = type;
    e.x = ctx.pointerX;
    e.y = ctx.pointerY;
    e.code = code;
    ctx.queue.push_back(e);
}

// The pointer moved by a whole pixel count, held on the render target.
std::int32_t moved(std::int32_t at, std::int64_t by, std::int32_t size) {
    // Added in 64 bits, since a position plus a count near the 32-bit limits would overflow.
    const std::int64_t to = std::int64_t(at) + by;
    // The lower bound is applied last, so a size of 0 gives 0 and not -1. At 790 with 20 more on a
    // width of 800 the result is 799.
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(0, std::min<std::int64_t>(to, size - 1)));
}

// Scales the motion, gathers it in the carry and moves the pointer by the whole pixels only. At
// scale 1.5, a first call with 0.5 leaves 0.75 and moves nothing; a second makes 1.5, moves one
// pixel and leaves 0.5.
void move(PadContext& ctx, Call& c) {
    const double scale = ctx.view ? ctx.view->scale() : 1.0;
    PadInput& in = ctx.input;
    in.carryX += finiteOr0(c.number(1, 0)) * scale;
    in.carryY += finiteOr0(c.number(2, 0)) * scale;
    // Truncation goes toward zero, so both directions behave alike: -0.75 waits, -1.5 moves by -1
    // and leaves -0.5.
    const double wholeX = std::trunc(in.carryX), wholeY = std::trunc(in.carryY);
    if (wholeX == 0 && wholeY == 0) return;
    // The whole part is taken out even if the edge then stops the pointer, so pushing against an
    // edge builds up no motion to undo later.
    in.carryX -= wholeX;
    in.carryY -= wholeY;
    std::int32_t width = 0, height = 0;
    // Without the callback both sizes stay 0 and the pointer goes to 0, 0.
    if (ctx.targetSize) ctx.targetSize(width, height);
    ctx.pointerX = moved(
        ctx.pointerX,
        kw::script::toInteger(wholeX, kw::script::kInt32Min, kw::script::kInt32Max, 0), width);
    ctx.pointerY = moved(
        ctx.pointerY,
        kw::script::toInteger(wholeY, kw::script::kInt32Min, kw::script::kInt32Max, 0), height);
    in.warpPending = true;
    queueAtPointer(ctx, EventType::PointerMove, 0);
}

// Press and release are queued together, so a module cannot leave Escape held; with any other name
// the call fails before anything is queued.
void key(PadContext& ctx, Call& c) {
    if (c.text(1) != "escape") return c.fail("kr.pad.key: only escape");
    for (EventType type : {EventType::KeyDown, EventType::KeyUp}) {
        InputEvent e;
        e.type = type;
        e.code = kr::input::key::kEscape;
        ctx.queue.push_back(e);
    }
}

} // namespace

void offerPad(PadContext& context) {
    // The functions capture this pointer and not a copy, so a view or callback set on the context
    // later takes effect at the next call.
    PadContext* ctx = &context;
    ctx->host.offer("pad", "walk", [ctx](Call& c) {
        ctx->input.walkX = unitStep(c, 1);
        ctx->input.walkY = unitStep(c, 2);
    });
    ctx->host.offer("pad", "move", [ctx](Call& c) { move(*ctx, c); });
    ctx->host.offer("pad", "over", [ctx](Call& c) {
        c.push(Value::fromBool(ctx->view && ctx->view->overActive()));
    });
    ctx->host.offer("pad", "button", [ctx](Call& c) {
        // Exactly 1 means the right button; every other number, and a missing one, means the left.
        const std::int32_t code = c.number(1, 0) == 1 ? std::int32_t(kr::input::Button::Right)
                                                      : std::int32_t(kr::input::Button::Left);
        queueAtPointer(*ctx, c.boolean(2) ? EventType::ButtonDown : EventType::ButtonUp, code);
    });
    ctx->host.offer("pad", "wheel", [ctx](Call& c) {
        queueAtPointer(*ctx, EventType::Wheel, toInt32(c.number(1, 0), 0));
    });
    ctx->host.offer("pad", "key", [ctx](Call& c) { key(*ctx, c); });
    ctx->host.offer("pad", "rumble", [ctx](Call& c) {
        if (ctx->rumble) ctx->rumble(motorLevel(c.number(1, 0)), motorLevel(c.number(2, 0)));
    });
}

// Ors the masks together, so a repeated name changes nothing: "a,start" gives 0x1000 | 0x0010 =
// 0x1010.
std::uint16_t padButtons(std::string_view names) {
    std::uint16_t bits = 0;
    while (true) {
        const std::size_t comma = names.find(',');
        // For the last name comma is npos and substr takes all that is left, so the table is
        // searched before the loop ends.
        for (const PadButton& b : kPadButtons)
            if (names.substr(0, comma) == b.name) bits |= b.mask;
        if (comma == std::string_view::npos) return bits;
        names.remove_prefix(comma + 1);
    }
}

void readRobotPad(const Call& c, SimulatedPad& out) {
    // Cleared first, so that a nil first argument leaves no buttons from the call before.
    out = {};
    out.connected = c.count() >= 1 && c.arg(1).kind != Value::Nil;
    if (out.connected) out.state.buttons = padButtons(c.text(1));
    // The order must match the script's arguments: entry 0 (lx) is argument 2 and entry 5 (rt) is
    // argument 7.
    float* axes[] = {&out.state.lx, &out.state.ly, &out.state.rx,
                     &out.state.ry, &out.state.lt, &out.state.rt};
    for (int i = 0; i < 6; ++i) *axes[i] = toFloat(c.number(i + 2, 0));
}

void offerRobotPad(Host& host, SimulatedPad& pad) {
    SimulatedPad* p = &pad;
    host.offer("robot", "pad", [p](Call& c) { readRobotPad(c, *p); });
}

void emitPadConnected(Host& host, bool connected) {
    host.emit("pad.connected", {Value::fromBool(connected)});
}

void emitPad(Host& host, const PadState& s) {
    // Room for 20 named fields: the 14 buttons and the six axes. Released buttons are written as
    // false, so modules find every name.
    kw::script::TableWriter w(host.engine(), 0, int(kPadButtons.size()) + 6);
    for (const PadButton& b : kPadButtons) w.boolean(b.name, (s.buttons & b.mask) != 0);
    w.number("lx", s.lx);
    w.number("ly", s.ly);
    w.number("rx", s.rx);
    w.number("ry", s.ry);
    w.number("lt", s.lt);
    w.number("rt", s.rt);
    host.emit("pad", {Value(w.finish())});
}

} // namespace kr::script
