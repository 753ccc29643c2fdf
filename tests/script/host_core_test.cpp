// The host core: kr tables from the host's functions, offers and listeners;
// events in module name order; the timing of nested calls with its reports;
// timers and the tick; kr.log and kr.dev.stats; runaway and failing calls.
#include "host_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <lua.hpp>
#include <optional>

namespace kr::script::test {
namespace {

using Core = HostTest;

// The keys of a table, sorted, joined by blanks.
const char* kKeys =
    "function keys(t) local k = {} for n in pairs(t) do k[#k + 1] = tostring(n) end "
    "table.sort(k) return table.concat(k, ' ') end\n";

// Loads small Lua modules into the fixture's host, drives them with emits, ticks and direct engine
// calls, and reads the effects back from their globals, from the host's records and from the log
// lines. Time is simulated: kr.advance moves the clock by milliseconds, so a handler's cost is
// exact, and timers are run by tick. An emit goes through the handlers module by module and times
// each call; slow ones are logged and, in developer mode, queued until a tick hands them out as
// 'dev.slow' events. Several tests therefore depend on the order of load, emit and tick.
TEST_F(Core, KrTableHoldsTheHostFunctionsAndTheOffers) {
    host.offer("", "now", [](Call& c) { c.push(Value(-1)); });    // replaces kr.now
    host.offer("", "export", [](Call& c) { c.push(Value(-1)); }); // replaced by kr.export
    host.offer("game", "hp", [](Call& c) { c.push(Value(1)); });
    host.offer("game", "hp", [](Call& c) { c.push(Value(2)); });   // the later one wins
    host.offer("dev", "extra", [](Call& c) { c.push(Value(3)); }); // shares kr.dev with stats
    host.offer("a.b", "x", [](Call& c) { c.push(Value(4)); });     // one key with a point
    host.offerForModule("game", "me", [](Call& c, std::int32_t id) { c.push(Value(id)); });
    host.offerListener("net", "on", "net:");
    // A null function keeps its place in the table: 'empty' is listed among the keys of kr.game,
    // and the error comes when it is called.
    host.offer("game", "empty", nullptr);
    // Takes an id before hud does, so kr.game.me cannot pass by giving the first id handed out.
    load("alpha", "");
    Host::Module& m = load("hud", std::string(kKeys) + R"(
        top = keys(kr); dev = keys(kr.dev); game = keys(kr.game)
        now = kr.now(); hp = kr.game.hp(); extra = kr.dev.extra(); dotted = kr["a.b"].x()
        me = kr.game.me(); exportIsHost = pcall(kr.export, {})
        empty = select(2, pcall(kr.game.empty))
    )");
    EXPECT_EQ(text("hud", "top"), "a.b advance after dev emit every export game input log net now "
                                  "on only options settings ui use");
    EXPECT_EQ(text("hud", "dev"), "extra stats");
    EXPECT_EQ(text("hud", "game"), "empty hp me");
    EXPECT_EQ(text("hud", "empty"), "kr.game.empty is not available");
    EXPECT_EQ(text("hud", "now"), "-1");
    EXPECT_EQ(text("hud", "hp"), "2");
    EXPECT_EQ(text("hud", "extra"), "3");
    EXPECT_EQ(text("hud", "dotted"), "4");
    EXPECT_EQ(text("hud", "me"), std::to_string(m.id));
    EXPECT_EQ(text("hud", "exportIsHost"), "true");
}

TEST_F(Core, ListenerKeysAndUsage) {
    host.offerListener("net", "on", "net:");
    Host::Module& m = load("hud", R"(
        local f = function() end
        kr.net.on(5, f) kr.net.on(1.5, f) kr.net.on(true, f) kr.net.on({}, f) kr.net.on("x", f)
        nilKey = select(2, pcall(kr.net.on, nil, f))
        noFunction = select(2, pcall(kr.net.on, "x", 3))
    )");
    // The key is turned into text behind the prefix: 5 gives "net:5", true gives "net:true", and a
    // table, which has no text, gives the bare "net:". The comparison also relies on the handlers
    // being walked in order of their names.
    std::vector<std::string> events;
    for (const auto& [name, list] : m.handlers)
        events.push_back(name + "=" + std::to_string(list.size()));
    EXPECT_EQ(events, (std::vector<std::string>{"net:=1", "net:1.5=1", "net:5=1", "net:true=1",
                                                "net:x=1"}));
    // nil is the one key refused here, with the same usage text as a missing function. kr.on is
    // stricter and also refuses a table.
    EXPECT_EQ(text("hud", "nilKey"), "kr.net.on(key, function)");
    EXPECT_EQ(text("hud", "noFunction"), "kr.net.on(key, function)");
}

TEST_F(Core, AFunctionActsForTheModuleWhoseTableItCameFrom) {
    // Has to be loaded before b, whose script calls kr.use('a') while it runs.
    Host::Module& a = load("a", "kr.export({ on = kr.on })");
    load("b", R"(
        local on = kr.use('a').on
        on('ping', function() end)
        function later() on('pong', function() end) end
    )");
    // The handler was registered by code of b, yet it belongs to a, because the function is bound
    // to the module whose kr table held it.
    EXPECT_EQ(a.handlers.count("ping"), 1u);
    EXPECT_TRUE(host.module("b")->handlers.empty());
    // Fetched while both modules are loaded, to be called once a is gone.
    Value later = global("b", "later");
    host.unloadModule("a");
    std::string error;
    ASSERT_TRUE(host.engine().call(later.ref, {}, error)) << error; // lands on a's retired record
    EXPECT_TRUE(host.module("b")->handlers.empty());
    // The handler for 'pong' went to a module that is no longer loaded, so the emit finds no
    // listener and logs nothing.
    host.emit("pong", {});
    EXPECT_TRUE(lines.empty());
}

TEST_F(Core, EmitWalksModulesInNameOrder) {
    // Loaded before a, although its handler has to run after those of a: the order is that of the
    // names, not of loading.
    load("b", "kr.on('go', function(t) t.seen = (t.seen or '') .. 'b' end)");
    load("a", R"(
        kr.on('go', function(t) t.seen = (t.seen or '') .. 'a1'
            kr.on('go', function(t) t.seen = t.seen .. 'late' end) end)
        kr.on('go', function(t) t.seen = t.seen .. 'a2' end)
        shared = {}
        function fire() kr.emit('go', shared) end
    )");
    std::string error;
    Value fire = global("a", "fire");
    ASSERT_TRUE(host.engine().call(fire.ref, {}, error)) << error;
    // The handler added during this emit does not run in it; each module's list counts as it stood
    // before.
    EXPECT_EQ(text("a", "shared.seen"), "a1a2b");
    ASSERT_TRUE(host.engine().call(fire.ref, {}, error)) << error;
    // `shared` is one table for both emits, so the text grows. The second round adds "a1a2lateb":
    // the handler added in the first round now runs, and the one added in this round waits again.
    EXPECT_EQ(text("a", "shared.seen"), "a1a2ba1a2lateb");
    // An event without listeners is no error.
    host.emit("nothing", {});
    EXPECT_TRUE(lines.empty());
}

// Every handler of one emit gets that emit's arguments, also after a nested
// emit with others, a failed handler, and an emit from inside a coroutine;
// arguments given as Values or already pushed, which are removed after.
TEST_F(Core, NestedEmitsKeepTheirOwnArguments) {
    load("a", R"(
        log = {}
        local function add(tag, x, y) log[#log + 1] = tag .. ':' .. tostring(x) .. tostring(y) end
        kr.on('outer', function(x, y) add('o1', x, y) kr.emit('inner', 'i', 7) add('o1', x, y) end)
        kr.on('outer', function() error('boom') end)
        kr.on('outer', function(x, y)
            coroutine.wrap(function() kr.emit('inner', 'c', 8) end)()
            add('o3', x, y)
        end)
        kr.on('inner', function(x, y) add('in', x, y) end)
        function joined() return table.concat(log, ' ') end
    )");
    load("b", "kr.on('outer', function(x, y, t) t.n = (t.n or 0) + 1 seen = x .. y .. t.n end)");
    Value table(host.engine().newTable());
    table.kind = Value::Table;
    lua_State* L = host.engine().state->lua;
    // The depth of the Lua stack before the emits. Both ways of emitting have to return to it, or
    // each emit would leave values behind.
    const int top = lua_gettop(L);
    for (int round = 1; round <= 2; ++round) {
        // Cleared in each round, so that the single line expected below is this round's 'boom'.
        lines.clear();
        if (round == 1) {
            host.emit("outer", {Value("a"), Value(round), table});
        } else {
            // The second round puts the arguments on the stack itself, in order; emitPushed is
            // told how many of the top entries are its own and takes them off.
            for (const Value& v : {Value("a"), Value(round), table}) host.engine().push(v);
            host.emitPushed("outer", 3);
        }
        EXPECT_EQ(lua_gettop(L), top);
        // One failing handler costs one log line, and the handlers after it still run.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("[a] error: ")) << lines[0];
        // Both rounds pass the same table, so t.n equals the round: b sees "a11" first and "a22"
        // in the second.
        EXPECT_EQ(text("b", "seen"), "a" + std::to_string(round) + std::to_string(round));
    }
    Value joined;
    std::string error;
    ASSERT_TRUE(host.engine().call(global("a", "joined").ref, {}, error, &joined)) << error;
    // In each round the first handler logs its arguments, the nested emit logs i7, and the first
    // handler logs its own values again, unchanged. The second handler fails, the third emits c8
    // from a coroutine and still sees its own values after it.
    EXPECT_EQ(joined.str, "o1:a1 in:i7 o1:a1 in:c8 o3:a1 o1:a2 in:i7 o1:a2 in:c8 o3:a2");
    // The failed handler and the coroutine must not leave a timing record open, or later calls
    // would be charged to the wrong one.
    EXPECT_TRUE(host.timingStack().empty());
    host.engine().push(Value(1));
    // Arguments have to be removed even when nobody listens.
    host.emitPushed("unheard", 1);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(Core, NestedCallsChargeTheirOwnTime) {
    // Turned on before the emit, as the test reads slowCalls.
    host.developer = true;
    load("m", R"(
        kr.on('outer', function() kr.advance(2) kr.emit('inner') end)
        kr.on('inner', function() kr.advance(4) end)
    )");
    clockMs = 5000;
    host.emit("outer", {});
    Host::Module& m = *host.module("m");
    EXPECT_EQ(m.slow, 2);
    // The outer call spans 6 ms but is charged 2, since the 4 ms of the nested call go to that
    // call alone; 2 + 4 gives 6, where counting the nested time twice would give 10.
    EXPECT_DOUBLE_EQ(m.totalMs, 6);
    EXPECT_DOUBLE_EQ(m.slowestMs, 4);
    ASSERT_EQ(host.slowCalls().size(), 2u);
    // The inner call ends first and is therefore listed first.
    EXPECT_EQ(host.slowCalls()[0].label, "on 'inner'");
    EXPECT_DOUBLE_EQ(host.slowCalls()[0].ms, 4);
    EXPECT_EQ(host.slowCalls()[1].label, "on 'outer'");
    EXPECT_DOUBLE_EQ(host.slowCalls()[1].ms, 2);
    EXPECT_TRUE(host.timingStack().empty());
}

TEST_F(Core, SlowCallsReportOnceASecondAndOverTheLimitEveryTime) {
    load("m", R"(
        kr.on('slow', function() kr.advance(30) end)
        kr.on('over', function() kr.advance(60) end)
    )");
    lines.clear();
    for (int i = 0; i < 3; ++i) host.emit("slow", {});
    // Three slow calls of 30 ms each end within one second, so just the first is logged. Moving
    // the clock on by 1000 ms lets the fourth report again.
    clockMs += 1000;
    host.emit("slow", {});
    host.emit("over", {});
    host.emit("over", {});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[m] slow: on 'slow' took 30.00 ms (the budget is 1.00 ms)",
                         "[m] slow: on 'slow' took 30.00 ms (the budget is 1.00 ms)",
                         "[m] error: on 'over' took 60.00 ms, over the limit of 50.00 ms",
                         "[m] error: on 'over' took 60.00 ms, over the limit of 50.00 ms"}));
    // The counters include calls whose report was held back: four slow ones, with two lines in the
    // log. Calls over the limit are counted apart and do not add to `slow`.
    EXPECT_EQ(host.module("m")->slow, 4);
    EXPECT_EQ(host.module("m")->over, 2);
}

TEST_F(Core, EntryScriptsHaveTenTimesTheBudget) {
    // An entry script is slow above 10 ms and over the limit above 500 ms, so 60 ms is a warning
    // and 600 ms an error. The messages still quote the plain figures of 1.00 and 50.00 ms.
    load("fine", "kr.advance(60)");
    load("late", "kr.advance(600)");
    EXPECT_EQ(firstLines(),
              (std::vector<std::string>{
                  "[fine] slow: the script main.lua took 60.00 ms (the budget is 1.00 ms)",
                  "[late] error: the script main.lua took 600.00 ms, over the limit of 50.00 ms"}));
}

TEST_F(Core, SlowCallsBecomeDevSlowEventsCappedAt32) {
    host.developer = true;
    load("m", R"(
        got = {}
        kr.on('work', function() kr.advance(2) end)
        kr.on('dev.slow', function(m, label, ms) got[#got + 1] = m .. ' ' .. label .. ' ' .. ms
            kr.advance(5) end)
    )");
    // Each call takes 2 ms against a budget of 1 ms, so all 40 are slow; the list keeps 32 of
    // them.
    for (int i = 0; i < 40; ++i) host.emit("work", {});
    EXPECT_EQ(host.slowCalls().size(), 32u);
    // The tick passes the queued records to the handlers of 'dev.slow' and empties the list. These
    // handlers take 5 ms themselves; if they were listed, each tick would create work for the
    // next.
    host.tick(1);
    EXPECT_EQ(host.engine().lengthAt(host.module("m")->environment, "got"), 32);
    EXPECT_EQ(text("m", "got.1"), "m on 'work' 2");
    EXPECT_TRUE(host.slowCalls().empty()); // the dev.slow handlers themselves are not listed
}

TEST_F(Core, TimersRunAtTicks) {
    // Delays are in milliseconds while tick takes seconds, so the first tick at 0.25 is 250 ms
    // after loading. A delay given as the text "10" is accepted.
    Host::Module& m = load("m", R"(
        n = { after = 0, every0 = 0, half = 0, hundred = 0, text = 0, step = 0 }
        nowAtLoad = kr.now()
        kr.after(0, function() n.after = n.after + 1 end)
        kr.every(0, function() n.every0 = n.every0 + 1 end)
        kr.every(0.5, function() n.half = n.half + 1 end)
        kr.every(100, function() n.hundred = n.hundred + 1 end)
        kr.after("10", function() n.text = kr.now() end)
        local function step() n.step = n.step + 1 kr.after(0, step) end
        kr.on('go', function() kr.after(0, step) end)
    )");
    EXPECT_EQ(text("m", "nowAtLoad"), "0");
    // Arms `step` before the first tick, so that it is due at each of the three.
    host.emit("go", {});
    host.tick(0.25);
    host.tick(0.5);
    host.tick(0.75);
    EXPECT_EQ(text("m", "n.after"), "1");
    EXPECT_EQ(text("m", "n.every0"), "3");
    EXPECT_EQ(text("m", "n.half"), "3");
    // The ticks are 250 ms apart and so span more than one interval of 100 ms, yet the timer runs
    // once per tick; missed intervals are not made up.
    EXPECT_EQ(text("m", "n.hundred"), "3");
    // Inside a timer kr.now gives the time of the running tick, in seconds.
    EXPECT_EQ(text("m", "n.text"), "0.25");
    EXPECT_EQ(text("m", "n.step"), "3"); // re-armed at every tick, once per tick
    // Left are the three repeating timers and the `step` that armed itself again; one-shot timers
    // are removed after they run.
    EXPECT_EQ(m.timers.size(), 4u);
}

TEST_F(Core, BadArgumentsOfTheCoreFunctions) {
    // `err` keeps the message alone: select skips pcall's false, gsub cuts the position, and the
    // outer parentheses drop gsub's count, which would otherwise end up in the joined list.
    load("m", R"(
        local f = function() end
        local function err(...) return (select(2, pcall(...)):gsub('^[^:]*:%d+: ', '')) end
        out = table.concat({ err(kr.after, -1, f), err(kr.after, 'soon', f), err(kr.after, 0 / 0, f),
            err(kr.every, 0 / 0, f), err(kr.after, 5), err(kr.on, '', f), err(kr.on, {}, f),
            err(kr.on, 'x') }, '|')
        kr.on(5, f)
    )");
    // NaN is refused like a negative delay; it compares false with everything, so a test for "less
    // than 0" alone would let it through.
    EXPECT_EQ(text("m", "out"), "kr.after(milliseconds, function)|kr.after(milliseconds, function)|"
                                "kr.after(milliseconds, function)|kr.every(milliseconds, function)|"
                                "kr.after(milliseconds, function)|kr.on(event, function)|"
                                "kr.on(event, function)|kr.on(event, function)");
    // A number is taken as an event name and stored as text, while '' and a table are refused.
    EXPECT_EQ(host.module("m")->handlers.count("5"), 1u);
    // A refused call must not leave a timer behind.
    EXPECT_TRUE(host.module("m")->timers.empty());
}

TEST_F(Core, LogAndPrintLines) {
    load("m", R"(
        kr.log() kr.log('a', 2, true, nil) print('plain', 1)
        for _, x in ipairs({0.1, 1 / 3, -2.5e-7, 1e15, 9e15, 123456789012.5, 2^63, -0.0}) do
            kr.log(x) end
    )");
    // Two lines from kr.log, one from print, and one for each of the eight numbers.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "[m]");
    // nil is written as empty text but keeps its separating blank, hence the blank at the end.
    EXPECT_EQ(lines[1], "[m] a 2 true ");
    // print joins with tabs and, unlike kr.log, puts no module name in front.
    EXPECT_EQ(lines[2], "plain\t1");
    // Numbers as Python's '%.14g' writes them, whole ones below 9e15 as integers.
    FILE* python =
        popen("/usr/bin/python3 -c \"import sys\n"
              "for x in [0.1, 1/3, -2.5e-7, 1e15, 9e15, 123456789012.5, 2.0**63, -0.0]:\n"
              "    print(('%d' % x) if x == int(x) and abs(x) < 9e15 else '%.14g' % x)\"",
              "r");
    ASSERT_NE(python, nullptr);
    char buffer[64];
    for (std::size_t i = 3; i < lines.size() && fgets(buffer, sizeof buffer, python); ++i) {
        // strcspn finds the line break that fgets keeps, so it is cut before the comparison. At
        // the edges, 1e15 is written in full as 1000000000000000, 9e15 itself is no longer below
        // the bound and becomes 9e+15, and -0.0 becomes 0.
        std::string expected = "[m] " + std::string(buffer, strcspn(buffer, "\n"));
        EXPECT_EQ(lines[i], expected);
    }
    pclose(python);
}

TEST_F(Core, DevStats) {
    std::string error;
    Host::Module& a = load("a", R"(
        function stats() return kr.dev.stats() end
        kr.on('x', function() end)
    )",
                           "module a { version: \"2.1\" }");
    Value stats;
    ASSERT_TRUE(host.engine().call(global("a", "stats").ref, {}, error, &stats)) << error;
    // Looks into whatever table `stats` holds at the time, so it reads the new result after the
    // second call below.
    auto at = [&](const std::string& path) {
        return host.engine().getPath(stats.ref, path).text();
    };
    EXPECT_EQ(at("modules.1.name"), "a");
    EXPECT_EQ(at("modules.1.version"), "2.1");
    EXPECT_EQ(at("modules.1.load"), "always");
    EXPECT_EQ(at("modules.1.calls"), std::to_string(a.calls));
    // The same budget and limit that the log lines quote, in milliseconds.
    EXPECT_EQ(at("warnMs"), "1");
    EXPECT_EQ(at("errorMs"), "50");
    EXPECT_GT(host.engine().getPath(stats.ref, "modules.1.memory").number, 56);
    EXPECT_GT(host.engine().getPath(stats.ref, "memory").number, 10000);
    // Fetched before unloading, as the module's globals are looked up by its name.
    Value function = global("a", "stats");
    host.unloadModule("a");
    ASSERT_TRUE(host.engine().call(function.ref, {}, error, &stats)) << error;
    // With no module loaded the list is empty but still a table, so Lua code may go through it
    // without a check for nil.
    EXPECT_EQ(host.engine().lengthAt(stats.ref, "modules"), 0);
    EXPECT_EQ(host.engine().getPath(stats.ref, "modules").kind, Value::Table);
    EXPECT_EQ(at("warnMs"), "1");
}

// A memory cap the test reaches quickly.
class SmallHost : public HostTest {
  protected:
    // The memory cap, 32 shifted left by 20, is 33,554,432 bytes or 32 MiB.
    SmallHost() : HostTest(kw::script::Limits{20'000'000, std::size_t(32) << 20, 5'000}) {}
};

TEST_F(SmallHost, RunawayCallsAreStoppedAndTheEmitGoesOn) {
    load("a", "kr.on('go', function() while true do end end)");
    load("b", "kr.on('go', function() local t = {} for i = 1, 1e9 do t[i] = i end end)");
    load("c", "kr.on('go', function() reached = true end)");
    lines.clear();
    host.emit("go", {});
    // One line each for a, stopped in its endless loop, and b, stopped by the memory cap; c comes
    // after both and has to run normally.
    ASSERT_EQ(lines.size(), 2u) << lines.back();
    EXPECT_TRUE(lines[0].starts_with("[a] error: ")) << lines[0];
    EXPECT_NE(lines[0].find("the script ran for too long and was stopped"), std::string::npos);
    EXPECT_NE(lines[0].find("stack traceback:"), std::string::npos);
    EXPECT_TRUE(lines[1].starts_with("[b] error: ")) << lines[1];
    EXPECT_NE(lines[1].find("not enough memory"), std::string::npos) << lines[1];
    EXPECT_EQ(text("c", "reached"), "true");
    // Stopped calls have to close their timing records too, and the tick afterwards must find and
    // leave the stack empty.
    EXPECT_TRUE(host.timingStack().empty());
    host.tick(1);
    EXPECT_TRUE(host.timingStack().empty());
}

TEST_F(Core, IdsAndNames) {
    Host::Module& first = load("a", "");
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(host.moduleName(1), "a");
    // 0 stands for no module: it has an empty name here, and moduleId gives 0 for a module that is
    // not loaded.
    EXPECT_EQ(host.moduleName(0), "");
    std::string error;
    host.unloadModule("a");
    EXPECT_EQ(host.moduleName(1), "");
    EXPECT_EQ(host.moduleId("a"), 0);
    ASSERT_TRUE(host.loadWith("a", error)) << error;
    // The reloaded module gets a new id and not its old 1, so an id kept from before the unload
    // cannot point at the new one.
    EXPECT_EQ(host.moduleId("a"), 2);
}

TEST(HostLife, ReferencesOutliveTheirHost) {
    // Held in an optional so that it can be ended early. Left to the end of the scope, the host
    // would be destroyed after the references declared below it, and the case would not arise.
    std::optional<Host> host(std::in_place);
    Ref environment = host->engine().newEnvironment();
    std::string error;
    ASSERT_TRUE(host->engine().run(environment, "f = function() end", "probe", error));
    Value f = host->engine().getPath(environment, "f");
    // Shares ownership of the engine's state, which keeps it readable after the host is gone.
    std::shared_ptr<kw::script::EngineState> state = host->engine().state;
    host.reset();
    // The state stays behind as a marker: closed, with no engine to reach. References released
    // later depend on it to know that there is nothing left to release in Lua.
    EXPECT_TRUE(state->closed);
    EXPECT_EQ(state->engine, nullptr);
    // f and environment are released after the engine closed.
}

} // namespace
} // namespace kr::script::test
