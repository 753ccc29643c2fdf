// Developer reload on real folders (edits in place, by write-then-rename and
// by removal), reports of broken cards and scripts, and re-entrant unloads
// and reloads from inside handlers and timers.
#include "host_fixture.hpp"
#include "ui/view.hpp"

#include <cstdio>
#include <lua.hpp>
#include <map>

namespace kr::script::test {
namespace {

// The view is made before the host over it and outlives it.
struct ReloadView {
    kr::ui::View view;
};

class Reload : protected ReloadView, public HostTest {
  protected:
    Reload() : HostTest(view) { host.developer = true; }

    // Replaces a file the way editors save: a new file renamed over it.
    void save(const std::string& folder, const std::string& file, std::string_view text) {
        std::string temporary = folder + "/." + file + ".tmp";
        writeFile(temporary, text);
        ASSERT_EQ(std::rename(temporary.c_str(), (folder + "/" + file).c_str()), 0);
    }

    // Ticks past the next periodic check.
    void check() {
        now += 0.6;
        host.tick(now);
    }

    double now = 0;
};

TEST_F(Reload, ChangedScriptsReloadWithTheirDependents) {
    std::string hud = module("hud", {{"main.lua", "version = 1"}});
    module("bars", {{"module.kr", "module bars { requires: [hud] }"}, {"main.lua", ""}});
    module("other", {{"main.lua", ""}, {"notes.txt", "x"}});
    std::string error;
    for (const char* name : {"hud", "bars", "other"})
        ASSERT_TRUE(host.addModule((root.path / "mods" / name).string(), error)) << error;
    ASSERT_TRUE(host.start(error)) << error;
    check();
    EXPECT_TRUE(lines.empty());
    std::int32_t bars = host.moduleId("bars");

    save(hud, "main.lua", "version = 2");
    check();
    EXPECT_EQ(lines, (std::vector<std::string>{"[hud] files changed: loading again"}));
    EXPECT_EQ(text("hud", "version"), "2");
    EXPECT_GT(host.moduleId("bars"), bars);
    EXPECT_EQ(host.loadOrderNow(), (std::vector<std::string>{"other", "hud", "bars"}));

    // Other extensions and files in subfolders change nothing; a new sheet,
    // a removed one and an edit in place do.
    lines.clear();
    writeFile(hud + "/picture.png", "png");
    writeFile(hud + "/notes.txt", "text");
    writeFile(hud + "/sub/inner.lua", "x");
    writeFile(hud + "/.lua", "no extension");
    check();
    EXPECT_TRUE(lines.empty());
    writeFile(hud + "/look.krss", "a {}");
    check();
    std::filesystem::remove(hud + "/look.krss");
    check();
    writeFile(hud + "/main.lua", "version = 33");
    check();
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(text("hud", "version"), "33");
}

// A reload takes along the modules that require the module or used it from
// their entry scripts, and those that depend on these; a module that took
// its view later, in a handler or a timer, keeps running with the view,
// which shows the new exports.
TEST_F(Reload, ItTakesAlongWhatDependsOnItAtLoad) {
    struct Row {
        const char* name;
        const char* card;
        const char* script;
        bool reloaded;
    };
    const Row rows[] = {
        {"required", "module required { requires: [a] }", "", true},
        {"early", "", "local a = kr.use('a')", true},
        {"chained", "module chained { requires: [early] }", "", true},
        {"handler", "", "kr.on('go', function() view = kr.use('a') end)", false},
        {"timer", "", "kr.after(0, function() view = kr.use('a') end)", false},
        {"apart", "", "", false},
    };
    load("a", "kr.export({ v = 1 })");
    for (const Row& r : rows) load(r.name, r.script, r.card);
    host.emit("go", {});
    host.tick(1);
    std::map<std::string, std::int32_t> ids;
    for (const Row& r : rows) ids[r.name] = host.moduleId(r.name);

    writeFile(root.path / "mods" / "a" / "main.lua", "kr.export({ v = 2 })");
    std::string error;
    ASSERT_TRUE(host.reload("a", error)) << error;
    for (const Row& r : rows) {
        ASSERT_TRUE(host.isLoaded(r.name)) << r.name;
        EXPECT_EQ(host.moduleId(r.name) != ids[r.name], r.reloaded) << r.name;
    }
    EXPECT_EQ(text("handler", "view.v"), "2");
    EXPECT_EQ(text("timer", "view.v"), "2");
    // Leaving the world still takes every user along (the in-game rule of
    // dependents): the handler's and the timer's uses count there.
    EXPECT_EQ(host.dependentsOf("a"),
              (std::vector<std::string>{"handler", "timer", "required", "early", "chained"}));
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// In the world the modules a reload loads hear game.enter, the others not
// again; outside it nobody does.
TEST_F(Reload, ModulesReloadedInTheWorldHearGameEnter) {
    const char* listen = "entered = 0 kr.on('game.enter', function() entered = entered + 1 end)";
    load("a", listen);
    load("user", listen, "module user { requires: [a] }");
    load("apart", listen);
    std::string error;
    ASSERT_TRUE(host.reload("a", error)) << error;
    EXPECT_EQ(text("a", "entered") + text("user", "entered"), "00");
    host.enterGame();
    ASSERT_TRUE(host.reload("a", error)) << error;
    EXPECT_EQ(text("a", "entered"), "1");
    EXPECT_EQ(text("user", "entered"), "1");
    EXPECT_EQ(text("apart", "entered"), "1"); // at the entry only
}

TEST_F(Reload, AFolderEventChecksAtOnce) {
    std::string hud = module("hud", {{"main.lua", "version = 1"}});
    std::string error;
    ASSERT_TRUE(host.addModule(hud, error));
    ASSERT_TRUE(host.start(error));
    host.tick(10);
    save(hud, "main.lua", "version = 2");
    save(hud, "main.lua", "version = 3"); // a burst of saves reloads once
    host.tick(10.01);                     // well before the next periodic check
    EXPECT_EQ(lines, (std::vector<std::string>{"[hud] files changed: loading again"}));
    EXPECT_EQ(text("hud", "version"), "3");
}

TEST_F(Reload, CardFaultsReportAtEveryCheckScriptErrorsOnce) {
    std::string hud = module("hud", {{"module.kr", "module hud {}"}, {"main.lua", "v = 1"}});
    module("bars", {{"module.kr", "module bars { requires: [hud] }"}, {"main.lua", ""}});
    std::string error;
    ASSERT_TRUE(host.addModule(hud, error));
    ASSERT_TRUE(host.addModule((root.path / "mods" / "bars").string(), error));
    ASSERT_TRUE(host.start(error));
    check();

    save(hud, "module.kr", "module hud { colour: red }");
    check();
    check();
    const std::string fault = "[hud] error: reload failed: " + hud +
                              "/module.kr, line 1: the card has no key 'colour' (version, "
                              "requires, load, script)";
    EXPECT_EQ(lines, (std::vector<std::string>{"[hud] files changed: loading again", fault,
                                               "[hud] files changed: loading again", fault}));
    EXPECT_FALSE(host.isLoaded("hud"));
    EXPECT_FALSE(host.isLoaded("bars"));

    // Mended back to the very text it had: loads again with its dependents.
    lines.clear();
    save(hud, "module.kr", "module hud {}");
    check();
    EXPECT_EQ(lines, (std::vector<std::string>{"[hud] files changed: loading again"}));
    EXPECT_TRUE(host.isLoaded("hud"));
    EXPECT_TRUE(host.isLoaded("bars"));

    lines.clear();
    save(hud, "main.lua", "v = = 1");
    check();
    check();
    std::vector<std::string> first = firstLines();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], "[hud] files changed: loading again");
    EXPECT_TRUE(first[1].starts_with("[hud] error: hud/main.lua:1:")) << first[1];
    EXPECT_TRUE(first[2].starts_with("[hud] error: reload failed: hud/main.lua:1:")) << first[2];

    // The module that failed with it loads again once it is mended.
    lines.clear();
    save(hud, "main.lua", "v = 2");
    check();
    EXPECT_TRUE(host.isLoaded("bars"));
    EXPECT_EQ(text("hud", "v"), "2");
}

TEST_F(Reload, ReloadOfUnknownModules) {
    std::string error;
    EXPECT_FALSE(host.reload("ghost", error));
    EXPECT_EQ(error, "there is no module 'ghost'");
    EXPECT_TRUE(lines.empty());
}

// Handlers and timers that unload or reload modules while the host walks them.
TEST_F(Reload, ReentrantUnloadsAndReloads) {
    host.offer("", "unload", [this](Call& c) { host.unloadModule(c.text(1)); });
    host.offer("", "reload", [this](Call& c) {
        std::string error;
        host.reload(c.text(1), error);
    });
    load("a", R"(
        kr.on('go', function() kr.unload('a') kr.log('after own unload') end)
        kr.on('go', function() kr.log('never') end)
    )");
    load("b", "kr.on('go', function() kr.unload('c') end)");
    load("c", "kr.on('go', function() kr.log('c ran') end)");
    lines.clear();
    host.emit("go", {});
    // a's first handler goes on after its own unload; its second and c's do not run.
    EXPECT_EQ(lines, (std::vector<std::string>{"[a] after own unload"}));
    EXPECT_EQ(host.loadOrderNow(), (std::vector<std::string>{"b"}));
    lines.clear();

    load("d", R"(
        n = (n or 0) + 1
        kr.on('again', function() kr.reload('d') kr.log('old handler goes on') end)
        kr.after(0, function() kr.unload('e') end)
        kr.every(0, function() kr.unload('d') end)
    )");
    load("e", "kr.after(0, function() kr.log('e timer') end)");
    host.emit("again", {});
    EXPECT_EQ(lines, (std::vector<std::string>{"[d] old handler goes on"}));
    EXPECT_EQ(text("d", "n"), "1"); // a fresh instance
    host.tick(1);
    EXPECT_FALSE(host.isLoaded("d"));
    EXPECT_FALSE(host.isLoaded("e"));
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(host.timingStack().empty());
}

// An unloaded instance lets go of its script state: 200 reloads of a module
// whose globals, handler, timer, action, exports, open menu and running
// animation hold a 1 MiB table leave the script heap where the first reload
// left it.
TEST_F(Reload, ReloadsFreeWhatTheOldInstanceHeld) {
    writeFile(root.path / "mods" / "big" / "s.krui", "window#w { label#l }");
    Host::Module& first = load("big", R"(
        big = {} for i = 1, 65536 do big[i] = i + 0.5 end
        local function keep() return big end
        kr.on('x', keep) kr.every(1000, keep) kr.export({ big = big })
        kr.input.action('big.grab', 'Ctrl+G', keep)
        kr.ui.open('s')
        kr.ui.menu({ { text = 'Grab', action = keep } }, { closed = keep })
        kr.anim('l', { x = 10 }, { ms = 60000, done = keep })
    )");
    EXPECT_EQ(first.menus.size(), 1u);
    EXPECT_EQ(first.animationCallbacks.size(), 1u);
    load("user", "view = kr.use('big')");
    lua_State* L = host.engine().state->lua;
    auto heap = [&] {
        lua_gc(L, LUA_GCCOLLECT);
        return host.engine().memoryInUse();
    };
    std::string error;
    ASSERT_TRUE(host.reload("big", error)) << error;
    const std::int64_t settled = heap();
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(host.reload("big", error)) << error;
    EXPECT_LT(heap() - settled, 256 << 10);
    EXPECT_EQ(view.menus.size(), 1u);
    EXPECT_EQ(view.animations.size(), 1u);
    EXPECT_TRUE(first.menus.empty() && first.animationCallbacks.empty()) << "retired";
    EXPECT_TRUE(host.isLoaded("user"));
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// A script that reloads its own module and then fails leaves the successor loaded.
TEST_F(Reload, AFailingScriptLeavesTheInstanceItLoaded) {
    bool first = true;
    host.offer("", "reloadFirst", [&](Call& c) {
        bool was = first;
        first = false;
        std::string error;
        if (was) host.reload(c.text(1), error);
        c.push(Value::fromBool(was));
    });
    std::string folder =
        module("f", {{"main.lua", "if kr.reloadFirst('f') then error('after') end"}});
    std::string error;
    ASSERT_TRUE(host.addModule(folder, error));
    EXPECT_FALSE(host.loadWith("f", error));
    EXPECT_TRUE(host.isLoaded("f"));
    EXPECT_EQ(host.loadOrderNow(), (std::vector<std::string>{"f"}));
}

} // namespace
} // namespace kr::script::test
