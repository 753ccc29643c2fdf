// The update controls: the state table read from the updater's atomics and
// its locked texts, and the phase rules of again and restart.
#include "gameapi/update_functions.hpp"

#include <algorithm>

namespace kr::script {

namespace {

using Phase = kr::net::Updater::Phase;

void pushState(UpdateContext& ctx, Call& c) {
    kw::script::Engine& engine = ctx.host.engine();
    const kr::net::Updater& u = ctx.updater;
    const std::int64_t total = u.total.load();
    const std::int64_t done = std::min(u.done.load(), total);
    kw::script::Ref t = engine.newTable(0, 7);
    engine.set(t, "phase", Value(std::string(kr::net::Updater::phaseName(u.phase.load()))));
    engine.set(t, "done", Value(double(done)));
    engine.set(t, "total", Value(double(total)));
    engine.set(t, "release", Value(u.release()));
    engine.set(t, "error", Value(u.error()));
    engine.set(t, "paused", Value::fromBool(u.paused.load()));
    engine.set(t, "first", Value::fromBool(ctx.firstRun));
    c.push(Value(t));
}

// A run may start again only once the last one has ended.
bool mayStartAgain(Phase p) {
    return p == Phase::Idle || p == Phase::Current || p == Phase::Failed;
}

} // namespace

void offerUpdate(UpdateContext& context) {
    UpdateContext* ctx = &context;
    ctx->host.offer("update", "state", [ctx](Call& c) {
        if (ctx->updatesOn) pushState(*ctx, c);
    });
    ctx->host.offer("update", "pause",
                    [ctx](Call& c) { ctx->updater.paused.exchange(c.boolean(1)); });
    ctx->host.offer("update", "again", [ctx](Call&) {
        if (ctx->updatesOn && mayStartAgain(ctx->updater.phase.load()))
            ctx->updater.start(ctx->settings);
    });
    ctx->host.offer("update", "restart", [ctx](Call& c) {
        const bool now = ctx->updatesOn && ctx->run != RunKind::Robot &&
                         ctx->updater.phase.load() == Phase::Ready && ctx->restart;
        if (now) ctx->restart();
        c.push(Value::fromBool(now));
    });
}

} // namespace kr::script
