// The client functions: the photo request, the stats table with the ping in
// rounded milliseconds, the hide rule (only the boolean true hides), the
// module-owned frame fit and the checked turn direction.
#include "gameapi/client_functions.hpp"

#include "base/script/integer.hpp"

#include <cmath>

namespace kr::script {

namespace {

// The result divides pointer coordinates, so it has to be above zero. A missing callback, a scale
// of 0, a negative one and NaN all fall back to 1.
float scaleOf(const ClientContext& ctx) {
    const float s = ctx.scale ? ctx.scale() : 1.0f;
    return s > 0 ? s : 1.0f;
}

void pushStats(ClientContext& ctx, Call& c) {
    kw::script::Engine& engine = ctx.host.engine();
    kw::script::Ref t = engine.newTable(0, 2);
    engine.set(t, "fps", Value(ctx.fps));
    std::int64_t us = -1;
    // The ping field is set only with a measured round trip, so a script sees it missing rather
    // than as a false number. Adding 500 before the division rounds to the nearest millisecond:
    // 1499 gives 1 and 1500 gives 2.
    if (ctx.roundTrip && ctx.roundTrip(us) && us >= 0)
        engine.set(t, "ping", Value(double((us + 500) / 1000)));
    c.push(Value(t));
}

void hide(ClientContext& ctx, Call& c) {
    HiddenInterface& h = ctx.hiddenState;
    const Value first = c.arg(1);
    h.hidden = first.kind == Value::Boolean && first.boolean;
    // Each call replaces the notice, so a call with fewer than two arguments clears an earlier
    // one.
    h.notice = c.count() >= 2 ? c.text(2) : std::string();
    // Hiding at frame time 10.0 keeps the notice until 12.5.
    h.until = h.hidden ? ctx.now + kNoticeSeconds : 0;
}

// A width without a height counts as no area, so fewer than two arguments clear the fit. The
// latest caller takes over the area and its ownership, whichever module held it before.
void setFit(ClientContext& ctx, Call& c, std::int32_t module) {
    const bool given = c.count() >= 2;
    const double w = given ? c.number(1, 0) : 0, h = given ? c.number(2, 0) : 0;
    // NaN and infinities are no area.
    ctx.fit.width = std::isfinite(w) ? float(w) : 0;
    ctx.fit.height = std::isfinite(h) ? float(h) : 0;
    // Ownership follows the width alone. An owner of 0 makes a later releaseFit return early.
    ctx.fit.owner = ctx.fit.width > 0 ? module : 0;
    if (ctx.relayout) ctx.relayout();
}

} // namespace

// The handlers keep a pointer to the context and run long after this returns, so the context must
// outlive them.
void offerClientInput(ClientContext& context) {
    ClientContext* ctx = &context;
    ctx->host.offer("client", "capture", [ctx](Call& c) {
        std::string folder = c.text(1);
        // An empty request means no photo, so an empty folder has to become the default one.
        ctx->photoRequest = folder.empty() ? std::string(kDefaultPhotoFolder) : std::move(folder);
    });
    ctx->host.offer("input", "walking", [ctx](Call& c) {
        kw::script::Engine& engine = ctx->host.engine();
        kw::script::Ref t = engine.newTable(0, 4);
        const char* names[] = {"north", "east", "south", "west"};
        for (std::size_t d = 0; d < 4; ++d)
            engine.set(t, names[d], Value::fromBool(ctx->walking[d]));
        c.push(Value(t));
    });
    ctx->host.offer("map", "mouse", [ctx](Call& c) {
        // The scale is read once so that both coordinates use the same value. At scale 1.5 a
        // pointer at 300 pixels is reported as 200 units.
        const float s = scaleOf(*ctx);
        c.push(Value(double(ctx->pointerX) / s));
        c.push(Value(double(ctx->pointerY) / s));
    });
}

void offerClientControls(ClientContext& context) {
    ClientContext* ctx = &context;
    ctx->host.offer("client", "stats", [ctx](Call& c) { pushStats(*ctx, c); });
    ctx->host.offer("client", "copy", [ctx](Call& c) {
        if (ctx->copy) ctx->copy(c.text(1));
    });
    ctx->host.offer("client", "hideInterface", [ctx](Call& c) { hide(*ctx, c); });
    ctx->host.offer("client", "interfaceHidden",
                    [ctx](Call& c) { c.push(Value::fromBool(ctx->hiddenState.hidden)); });
    ctx->host.offer("game", "turn", [ctx](Call& c) {
        // Out of range (and NaN) becomes -1, which no direction is.
        const std::int64_t d = kw::script::toInteger(c.number(1, 0), -1, 4, -1);
        if (d >= 0 && d <= 3 && ctx->turn) ctx->turn(std::int32_t(d));
    });
}

void offerClientEnd(ClientContext& context) {
    ClientContext* ctx = &context;
    ctx->host.offer("client", "quit", [ctx](Call&) { ctx->quit = true; });
    ctx->host.offerForModule("client", "fit",
                             [ctx](Call& c, std::int32_t module) { setFit(*ctx, c, module); });
}

// Module 0 is refused because owner 0 stands for no fit. If module 5 set an area and module 6
// replaced it, unloading 5 changes nothing. The fields are cleared before relayout so that the
// callback finds no area.
void releaseFit(ClientContext& context, std::int32_t module) {
    if (module == 0 || module != context.fit.owner) return;
    context.fit.width = context.fit.height = 0;
    context.fit.owner = 0;
    if (context.relayout) context.relayout();
}

} // namespace kr::script
