// Calls into modules: timed sections with their accounting and slow reports,
// events to every module's handlers, the timers of the tick, the core kr
// functions (on, after, every, log) and kr.dev.stats.
#include "script/host.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace kr::script {
namespace {

constexpr std::size_t kMaxSlowCalls = 32;
constexpr std::string_view kScriptLabel = "the script ";

} // namespace

Host::Timed::Timed(Host& host, std::int32_t module, std::string_view label)
    : host_(host), label_(label) {
    host_.beginTiming(module);
}

Host::Timed::~Timed() { host_.endTiming(label_); }

std::string Host::formatMs(double ms) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", ms);
    return text;
}

void Host::beginTiming(std::int32_t module) {
    assert(clock && "the host needs a clock");
    timing_.push_back({module, clock(), 0});
}

void Host::endTiming(std::string_view label) {
    if (timing_.empty()) return;
    std::int32_t id = timing_.back().module;
    double now = clock();
    double own = popTiming(now);
    if (Module* module = findModule(id)) account(*module, own, now, label);
}

double Host::popTiming(double now) {
    TimingEntry top = timing_.back();
    timing_.pop_back();
    lastEnd_ = now;
    double elapsed = now - top.start;
    if (!timing_.empty()) timing_.back().nested += elapsed;
    return std::max(0.0, elapsed - top.nested);
}

void Host::account(Module& module, double own, double now, std::string_view label) {
    module.calls += 1;
    module.totalMs += own;
    module.slowestMs = std::max(module.slowestMs, own);
    if (!(own > budget)) return; // the common case, whatever the label's factor
    double factor = label.starts_with(kScriptLabel) ? 10 : 1;
    if (!(own > factor * budget)) return;
    if (own > factor * limit) {
        module.over += 1;
        if (onMessage)
            onMessage("[" + module.name + "] error: " + std::string(label) + " took " +
                      formatMs(own) + " ms, over the limit of " + formatMs(limit) + " ms");
    } else {
        module.slow += 1;
        if (now - module.lastSlowReport >= 1000) {
            module.lastSlowReport = now;
            if (onMessage)
                onMessage("[" + module.name + "] slow: " + std::string(label) + " took " +
                          formatMs(own) + " ms (the budget is " + formatMs(budget) + " ms)");
        }
    }
    if (developer && label != "on 'dev.slow'" && slowCalls_.size() < kMaxSlowCalls)
        slowCalls_.push_back({module.name, std::string(label), own});
    lastEnd_ = clock(); // a chained next call must not be charged for the report
}

// endTiming for a call into a known record: records are never freed, so it
// is charged directly while it is loaded, without a lookup.
void Host::closeCall(Module& module, std::string_view label) {
    if (timing_.empty()) return;
    double now = clock();
    double own = popTiming(now);
    if (loaded(&module)) account(module, own, now, label);
}

// A call into the module timed from `start` (a reading of the clock just
// taken) or, when it is null, from a new reading; `run` makes the call.
template <class Run>
bool Host::timedCall(Module& module, std::string_view label, const double* start, Run&& run) {
    std::string error;
    bool ok;
    {
        timing_.push_back({module.id, start ? *start : clock(), 0});
        // Closes the section also when an error unwinds through here.
        struct End {
            Host& host;
            Module& module;
            std::string_view label;
            ~End() { host.closeCall(module, label); }
        } end{*this, module, label};
        ok = run(error);
    }
    if (!ok) reportError(module, error);
    return ok;
}

void Host::callModule(Module& module, const Ref& function, const std::vector<Value>& args,
                      std::string_view label) {
    timedCall(module, label, nullptr,
              [&](std::string& error) { return engine_.call(function, args, error); });
}

void Host::addHandler(Module& module, std::string event, const Ref& function) {
    auto [slot, added] = module.handlers.try_emplace(std::move(event));
    slot->second.push_back(function);
    if (!added || !loaded(&module)) return;
    std::vector<Listening>& list = listening_[slot->first];
    auto at = std::lower_bound(
        list.begin(), list.end(), module.name,
        [](const Listening& l, const std::string& name) { return l.module->name < name; });
    list.insert(at, {&module, &slot->second});
}

void Host::dropHandlers(Module& module) {
    for (auto& [event, handlers] : module.handlers) {
        auto found = listening_.find(event);
        if (found == listening_.end()) continue;
        std::erase_if(found->second, [&](const Listening& l) { return l.module == &module; });
        if (found->second.empty()) listening_.erase(found);
    }
    module.handlers.clear();
}

void Host::emit(std::string_view event, const std::vector<Value>& args) {
    auto found = listening_.find(event);
    if (found == listening_.end()) return;
    kw::script::SharedArguments shared(engine_, args);
    emitTo(found->second, event, shared);
}

void Host::emitSince(std::string_view event, std::int32_t firstId) {
    auto found = listening_.find(event);
    if (found == listening_.end()) return;
    std::vector<Listening> newer;
    for (const Listening& l : found->second)
        if (l.module->id >= firstId) newer.push_back(l);
    kw::script::SharedArguments shared(engine_, 0); // no arguments
    emitTo(newer, event, shared);
}

void Host::emitPushed(std::string_view event, int count) {
    kw::script::SharedArguments shared(engine_, count); // removes them in the end
    auto found = listening_.find(event);
    if (found != listening_.end()) emitTo(found->second, event, shared);
}

// The walk takes the modules listening when it starts, in name order, and
// skips those that unloaded meanwhile. Handlers are only ever appended (or
// all dropped by an unload), so the handlers present when a module's turn
// comes are the first `count` ones. Back-to-back handlers share one clock
// reading: the end of one call starts the next.
void Host::emitTo(const std::vector<Listening>& listening, std::string_view event,
                  kw::script::SharedArguments& shared) {
    if (emitLevels_.size() <= emitDepth_) emitLevels_.emplace_back();
    EmitLevel& here = emitLevels_[emitDepth_];
    // Nested emits use the levels above (and may add levels).
    struct Level {
        std::size_t& depth;
        ~Level() { --depth; }
    } nested{++emitDepth_};
    here.modules.assign(listening.begin(), listening.end());
    here.label.assign("on '").append(event).append("'");
    bool chained = false;
    for (const Listening& l : here.modules) {
        Module* module = l.module;
        if (!loaded(module)) continue; // its handlers are gone with it
        const std::vector<Ref>& handlers = *l.handlers;
        for (std::size_t i = 0, count = handlers.size(); i < count && loaded(module); ++i) {
            // The function is read before the handler runs, so the list may
            // grow during the call.
            const Ref& handler = handlers[i];
            chained = timedCall(*module, here.label, chained ? &lastEnd_ : nullptr,
                                [&](std::string& error) { return shared.call(handler, error); });
        }
    }
}

void Host::onEvent(Module& module, Call& call) {
    std::string name = call.text(1);
    if (name.empty() || call.arg(2).kind != Value::Function)
        return call.fail("kr.on(event, function)");
    addHandler(module, std::move(name), call.ref(2));
}

void Host::addTimer(Module& module, Call& call, bool repeating) {
    double ms = call.number(1, -1);
    if (std::isnan(ms) || ms < 0 || call.arg(2).kind != Value::Function)
        return call.fail(repeating ? "kr.every(milliseconds, function)"
                                   : "kr.after(milliseconds, function)");
    double period = repeating ? (ms < 1 ? 0.001 : ms / 1000) : 0;
    module.timers.push_back({now_ + ms / 1000, period, call.ref(2)});
}

void Host::logLine(Module& module, Call& call) {
    std::string line = "[" + module.name + "]";
    for (int i = 1, n = call.count(); i <= n; ++i) {
        line += ' ';
        line += call.arg(i).text();
    }
    if (onMessage) onMessage(line);
}

void Host::tick(double now) {
    now_ = now;
    bool watched = developer && watch_.changed();
    if (developer && (now >= nextFileCheck_ || watched)) {
        if (now >= nextFileCheck_) nextFileCheck_ = now + 0.5;
        checkFiles();
    }
    sendSettingsChanges();
    sendSlowCalls();
    saveSettings();
    std::vector<Module*> walk;
    walk.swap(tickList_); // kept between frames, so that a tick allocates nothing
    walk.clear();
    for (auto& [name, module] : modules_) walk.push_back(module.get());
    for (Module* module : walk) {
        if (!loaded(module)) continue;
        runTimers(*module);
        if (loaded(module) && module->refresh) {
            module->refresh = false;
            viewRefreshModule(module->id);
        }
    }
    tickList_.swap(walk);
}

void Host::sendSlowCalls() {
    if (slowCalls_.empty()) return;
    std::vector<SlowCall> taken;
    taken.swap(slowCalls_);
    for (SlowCall& slow : taken)
        emit("dev.slow", {Value(std::move(slow.module)), Value(std::move(slow.label)), slow.ms});
}

// Only the timers present when the walk begins run in it: a function that
// arms a new timer, even one due at once, has it run at the next tick.
void Host::runTimers(Module& module) {
    std::size_t count = module.timers.size();
    for (std::size_t i = 0; i < count && i < module.timers.size();) {
        Timer& timer = module.timers[i];
        if (timer.due > now_) {
            ++i;
            continue;
        }
        Ref function = timer.function;
        bool repeating = timer.period > 0;
        if (repeating) {
            timer.due = now_ + timer.period;
            ++i;
        } else {
            module.timers.erase(module.timers.begin() + std::ptrdiff_t(i));
            --count;
        }
        callModule(module, function, {}, repeating ? "kr.every" : "kr.after");
        if (!loaded(&module)) return;
    }
}

std::vector<ModuleStats> Host::collectStats() {
    std::vector<ModuleStats> all;
    for (const std::string& name : loadOrder_) {
        Module* m = module(name);
        if (!m) continue;
        ModuleStats stats{m->cardName,  m->version, m->load, m->calls, m->totalMs,
                          m->slowestMs, m->slow,    m->over, 0};
        Value result;
        std::string error;
        std::vector<Value> args{refValue(m->environment, Value::Table),
                                refValue(m->data, Value::Table),
                                refValue(m->exports, Value::Table)};
        if (engine_.call(memoryEstimate, args, error, &result) && result.kind == Value::Number)
            stats.memory = std::uint64_t(kw::script::toInteger(result.number, 0, INT64_MAX, 0));
        all.push_back(std::move(stats));
    }
    return all;
}

void Host::pushStats(Call& call) {
    std::vector<ModuleStats> all = collectStats();
    Ref result = engine_.newTable();
    Ref list = engine_.newTable();
    std::int64_t index = 0;
    for (const ModuleStats& s : all) {
        Ref row = engine_.newTable();
        engine_.set(row, "name", Value(s.name));
        engine_.set(row, "version", Value(s.version));
        engine_.set(row, "load", Value(std::string(loadModeName(s.load))));
        engine_.set(row, "calls", Value(double(s.calls)));
        engine_.set(row, "ms", Value(s.totalMs));
        engine_.set(row, "slowest", Value(s.slowestMs));
        engine_.set(row, "slow", Value(s.slow));
        engine_.set(row, "over", Value(s.over));
        engine_.set(row, "memory", Value(double(s.memory)));
        engine_.setRefAt(list, ++index, row);
    }
    engine_.setRef(result, "modules", list);
    engine_.set(result, "memory", Value(double(engine_.memoryInUse())));
    engine_.set(result, "warnMs", Value(budget));
    engine_.set(result, "errorMs", Value(limit));
    call.pushRef(result);
}

} // namespace kr::script
