// The registry on real folders: registering with and without cards, finding
// required modules beside the one that asks, the in-game rule, start, game
// entry and leave, unloading with dependents, and exports with kr.use.
#include "assets/game_pack.hpp"
#include "host_fixture.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace kr::script::test {
namespace {

using Registry = HostTest;

TEST(PathFunctions, FolderAndParent) {
    struct Row {
        const char* path;
        const char* name;
        const char* parent;
    };
    for (const Row& r :
         {Row{"mods/hud/", "hud", "mods"}, Row{"mods/hud", "hud", "mods"}, Row{"hud", "hud", "."},
          Row{"/", "", "."}, Row{"", "", "."}, Row{"a\\b\\hud\\\\", "hud", "a\\b"},
          Row{"pack:ui/hud", "hud", "pack:ui"}, Row{"pack:hud", "hud", "pack:"},
          Row{"pack:hud/", "hud", "pack:"}, Row{"/abs/hud", "hud", "/abs"}}) {
        EXPECT_EQ(folderName(r.path), r.name) << r.path;
        EXPECT_EQ(parentFolder(r.path), r.parent) << r.path;
    }
}

TEST_F(Registry, RegisteringFolders) {
    std::string error;
    // Without a module.kr the folder name names the module, and the entry falls back to main.lua
    // and LoadMode::Always.
    std::string plain = module("plain", {{"main.lua", ""}});
    ASSERT_TRUE(host.addModule(plain, error)) << error;
    const Host::Entry* e = host.entry("plain");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->card.script, "main.lua");
    EXPECT_EQ(e->card.load, LoadMode::Always);

    // The card gives no script key and both hud.lua and main.lua are there, so this settles which
    // one wins: the file named after the module.
    std::string own =
        module("hud", {{"module.kr", "module hud {}"}, {"hud.lua", ""}, {"main.lua", ""}});
    ASSERT_TRUE(host.addModule(own, error)) << error;
    EXPECT_EQ(host.entry("hud")->card.script, "hud.lua");
    ASSERT_TRUE(host.addModule(own, error)) << error; // the same folder again
    EXPECT_EQ(host.registrationOrder(), (std::vector<std::string>{"plain", "hud"}));

    std::string empty = module("empty", {});
    std::string misnamed = module("bars", {{"module.kr", "module chat {}"}, {"main.lua", ""}});
    std::string broken = module("broken", {{"module.kr", "module broken {\n load: never }"}});
    // A different folder with the same last part. The name comes from that part, so it collides
    // with the registered hud, unlike registering the same folder twice, which succeeds and adds
    // nothing.
    std::string twin = (root.path / "extra" / "hud").string();
    writeFile(twin + "/main.lua", "");
    const std::pair<std::string, std::string> failures[] = {
        {empty, "cannot read " + empty + "/main.lua"},
        {misnamed, misnamed + "/module.kr names the module 'chat', but its folder is 'bars'"},
        {broken, broken + "/module.kr, line 2: load is always, in-game or on-demand, not 'never'"},
        {twin, "two modules are called 'hud': " + own + " and " + twin},
        {"/", "a module needs a folder"},
    };
    for (const auto& [folder, message] : failures) {
        error.clear();
        EXPECT_FALSE(host.addModule(folder, error)) << folder;
        EXPECT_EQ(error, message);
    }
    EXPECT_EQ(host.registrationOrder().size(), 2u); // nothing half registered
    EXPECT_EQ(host.entry("hud")->folder, own);
}

TEST_F(Registry, RequiredModulesAreFoundBesideTheOneThatAsks) {
    std::string hud = module("hud", {{"module.kr", "module hud { requires: [chat] }"},
                                     {"main.lua", "order = (order or '') .. 'hud'"}});
    // chat is only written to disk and not passed to addModule: loading hud has to find it in
    // mods, the parent of hud's own folder.
    module("chat", {{"main.lua", "kr.export({ loaded = true })"}});
    std::string error;
    ASSERT_TRUE(host.addModule(hud, error)) << error;
    ASSERT_TRUE(host.loadWith("hud", error)) << error;
    EXPECT_EQ(host.loadOrderNow(), (std::vector<std::string>{"chat", "hud"}));
    // The two orders differ: chat is loaded before hud because hud requires it, but registered
    // after hud because the search for it starts from hud.
    EXPECT_EQ(host.registrationOrder(), (std::vector<std::string>{"hud", "chat"}));

    std::string map =
        module("map", {{"module.kr", "module map { requires: [bad] }"}, {"main.lua", ""}});
    std::string bad =
        module("bad", {{"module.kr", "module bad {\n  colour: red }"}, {"main.lua", ""}});
    ASSERT_TRUE(host.addModule(map, error)) << error;
    EXPECT_FALSE(host.loadWith("map", error));
    // bad does lie beside map, but its card is refused, so it counts as not there, and the reason
    // for the refusal is added in brackets.
    EXPECT_EQ(error,
              "module 'map' requires 'bad', which is not there (" + bad +
                  "/module.kr, line 2: the card has no key 'colour' (version, requires, load, "
                  "script))");
    EXPECT_FALSE(host.isLoaded("map"));
}

TEST_F(Registry, InGameRuleAndStart) {
    std::string world =
        module("world", {{"module.kr", "module world { load: in-game }"}, {"main.lua", ""}});
    std::string portal =
        module("portal", {{"module.kr", "module portal { requires: [world] }"}, {"main.lua", ""}});
    std::string atlas =
        module("atlas", {{"module.kr", "module atlas { load: on-demand requires: [world] }"},
                         {"main.lua", "kr.on('game.enter', function() end)"}});
    std::string broken = module("broken", {{"main.lua", "error('boom')"}});
    std::string fine = module("fine", {{"main.lua", ""}});
    std::string error;
    for (const std::string& f : {world, portal, atlas, broken, fine})
        ASSERT_TRUE(host.addModule(f, error)) << error;
    // start returns false but does not stop at a failure: fine, registered last, is loaded all the
    // same. The refused portal shows up in error, while broken's script error goes to the report
    // lines, which therefore hold exactly one entry.
    EXPECT_FALSE(host.start(error));
    EXPECT_EQ(error,
              "module 'portal' loads always and cannot require 'world', which loads in-game");
    EXPECT_TRUE(host.isLoaded("fine"));
    EXPECT_FALSE(host.isLoaded("broken"));
    EXPECT_FALSE(host.isLoaded("world"));
    ASSERT_EQ(firstLines(), (std::vector<std::string>{"[broken] error: broken/main.lua:1: boom"}));
    // The rule holds back an on-demand module only while world is not loaded; once enterGame has
    // loaded world, the same call succeeds.
    EXPECT_FALSE(host.loadWith("atlas", error));
    EXPECT_EQ(error,
              "module 'atlas' loads on-demand and cannot require 'world', which loads in-game");
    host.enterGame();
    EXPECT_TRUE(host.isLoaded("world"));
    EXPECT_TRUE(host.loadWith("atlas", error)) << error;
}

// An entry script that vanished or cannot be read after registering (a
// folder in its place, or no read permission for users other than root).
TEST_F(Registry, UnreadableEntryScript) {
    std::string hud = module("hud", {{"main.lua", ""}});
    std::string error;
    ASSERT_TRUE(host.addModule(hud, error));
    // Root reads a file whatever its mode, so taking the permissions away would not make the load
    // fail. For root a folder put in the script's place makes the reading fail instead.
    if (geteuid() == 0) {
        std::filesystem::remove(hud + "/main.lua");
        std::filesystem::create_directory(hud + "/main.lua");
    } else {
        chmod((hud + "/main.lua").c_str(), 0);
    }
    EXPECT_FALSE(host.loadWith("hud", error));
    EXPECT_EQ(error, "cannot read " + hud + "/main.lua");
    EXPECT_FALSE(host.isLoaded("hud"));
}

TEST_F(Registry, GameEntryAndLeaveWithTheirEvents) {
    load("base", R"(
        heard = {}
        for _, e in ipairs({'game.entering', 'game.enter', 'game.leave'}) do
            kr.on(e, function() heard[#heard + 1] = e end) end
        function names() local n = {} for _, m in ipairs(kr.dev.stats().modules) do n[#n + 1] = m.name end
            return table.concat(n, ' ') end
    )");
    std::string error;
    for (const char* name : {"map", "minimap"}) {
        std::string card = std::string("module ") + name + " { load: in-game" +
                           (name == std::string("minimap") ? " requires: [map] }" : " }");
        ASSERT_TRUE(host.addModule(
            module(name, {{"module.kr", card},
                          {"main.lua", "kr.on('game.enter', function() kr.log('enter') end)"}}),
            error))
            << error;
    }
    // picker ties itself to map through kr.use alone. That makes it a dependent of an in-game
    // module, so it goes when the game is left, although an explicit call loaded it.
    ASSERT_TRUE(host.addModule(module("picker", {{"module.kr", "module picker { load: on-demand }"},
                                                 {"main.lua", "kr.use('map')"}}),
                               error));
    host.enterGame();
    // The second call changes nothing: a repeated entry would log enter again and add to heard,
    // and a repeated leave would add another game.leave.
    host.enterGame();
    ASSERT_TRUE(host.loadWith("picker", error)) << error;
    EXPECT_EQ(lines, (std::vector<std::string>{"[map] enter", "[minimap] enter"}));
    EXPECT_EQ(host.loadOrderNow(), (std::vector<std::string>{"base", "map", "minimap", "picker"}));
    host.leaveGame();
    host.leaveGame();
    EXPECT_EQ(host.loadOrderNow(), (std::vector<std::string>{"base"}));
    EXPECT_FALSE(host.entry("picker")->wanted);
    // heard.4 has to add nothing to the text: a fourth event would make the string longer.
    EXPECT_EQ(text("base", "heard.1") + text("base", "heard.2") + text("base", "heard.3") +
                  text("base", "heard.4"),
              "game.enteringgame.entergame.leave");
}

TEST_F(Registry, DependentsThroughRequiresAndUses) {
    load("a", "");
    load("b", "", "module b { requires: [a] }");
    load("c", "", "module c { requires: [b] }");
    load("d", "kr.use('b')");
    load("e", "");
    // Dependents are followed through several steps and both kinds of link: b requires a, c
    // requires b, and d used b. a itself is not in the list.
    EXPECT_EQ(host.dependentsOf("a"), (std::vector<std::string>{"b", "c", "d"}));
    std::vector<std::string> unloaded;
    host.addCallback([&](std::int32_t id) { unloaded.push_back(host.moduleName(id)); });
    host.unloadWithDependents("a");
    // The unload runs in the reverse of the load order, so a dependent is gone before the module
    // it builds on: d and c before b, b before a. The callback can still turn the id into a name
    // at that moment.
    EXPECT_EQ(unloaded, (std::vector<std::string>{"d", "c", "b", "a"}));
    EXPECT_EQ(host.loadOrderNow(), (std::vector<std::string>{"e"}));
    EXPECT_FALSE(host.entry("c")->wanted);
    host.unloadModule("ghost"); // nothing happens
}

TEST_F(Registry, AlwaysModulesKeepWhatTheyUsedInGame) {
    std::string error;
    ASSERT_TRUE(host.addModule(module("map", {{"module.kr", "module map { load: in-game }"},
                                              {"main.lua", "kr.export({ size = 7 })"}}),
                               error));
    ASSERT_TRUE(host.addModule(module("finder", {{"module.kr", "module finder { load: on-demand }"},
                                                 {"main.lua", "kr.use('map')"}}),
                               error));
    // pcall turns a refused kr.use into a returned message, so one function shows both states: the
    // error text while map is not loaded, its size afterwards. The use happens at call time, so
    // hud loads without map.
    Host::Module& hud = load("hud", R"(
        function peek() local ok, v = pcall(kr.use, 'map') if ok then return v.size end return v end
    )");
    Value peek = global("hud", "peek");
    Value out;
    ASSERT_TRUE(host.engine().call(peek.ref, {}, error, &out));
    EXPECT_EQ(out.text(), "kr.use: module 'map' is not loaded (it loads in-game)");
    host.enterGame();
    ASSERT_TRUE(host.loadWith("finder", error)) << error;
    ASSERT_TRUE(host.engine().call(peek.ref, {}, error, &out));
    EXPECT_EQ(out.text(), "7");
    host.leaveGame();
    // hud and finder both used map but part here: hud loads always and stays, while finder loads
    // on demand and goes with map. The unchanged id shows that hud was not loaded again.
    EXPECT_TRUE(host.isLoaded("hud"));
    EXPECT_FALSE(host.isLoaded("finder"));
    EXPECT_EQ(host.moduleId("hud"), hud.id);
}

TEST_F(Registry, ExportsAndUse) {
    // A module folder that a name with ".." would reach from b's folder.
    writeFile(root.path / "elsewhere" / "x" / "main.lua", "kr.export({ reached = true })");
    load("a", "kr.export({ greet = function() return 'hi' end, nested = { x = 1 } })");
    load("ondemand", "kr.export({ n = 1 })", "module ondemand { load: on-demand }");
    // err returns the bare message: gsub cuts a leading position, such as "b/main.lua:5: ", and
    // the outer brackets keep only its first result, dropping the count of replacements.
    load("b", R"(
        local function err(f) local ok, e = pcall(f) return (tostring(e):gsub('^[^:]*:%d+: ', '')) end
        greeting = kr.use('a').greet()
        same = kr.use('a') == kr.use('a')
        write = err(function() kr.use('a').x = 1 end)
        nested = err(function() kr.use('a').nested.y = 1 end)
        raw = err(function() rawset(kr.use('a'), 'greet', 1) end)
        rawNested = err(function() rawset(kr.use('a').nested, 'x', 2) end)
        kind = type(kr.use('a'))
        self = err(function() kr.use('b') end)
        none = err(function() kr.use() end)
        ghost = err(function() kr.use('ghost') end)
        escape = err(function() kr.use('../elsewhere/x') end)
        exportText = err(function() kr.export('x') end)
        n = kr.use('ondemand').n
        view = kr.use('a')
    )");
    EXPECT_EQ(text("b", "greeting"), "hi");
    EXPECT_EQ(text("b", "same"), "true");
    EXPECT_EQ(text("b", "write"), "the exports of module 'a' cannot be written ('x')");
    EXPECT_EQ(text("b", "nested"), "the exports of module 'a' cannot be written ('y')");
    // rawset skips metamethods in plain Lua, so a __newindex guard alone would not stop these two
    // writes. They have to fail with the same message as an ordinary assignment, and nested.x
    // keeps its 1.
    EXPECT_EQ(text("b", "raw"), "the exports of module 'a' cannot be written ('greet')");
    EXPECT_EQ(text("b", "rawNested"), "the exports of module 'a' cannot be written ('x')");
    EXPECT_EQ(text("b", "view.nested.x"), "1");
    EXPECT_EQ(text("b", "kind"), "table");
    EXPECT_EQ(text("b", "self"), "kr.use: a module does not use itself");
    EXPECT_EQ(text("b", "none"), "kr.use: kr.use(name)");
    EXPECT_EQ(text("b", "ghost"), "kr.use: there is no module 'ghost'");
    // From b's folder this name leads to mods/../elsewhere/x, where a module folder does exist, so
    // the message shows that the name itself is refused.
    EXPECT_EQ(text("b", "escape"), "kr.use: there is no module '../elsewhere/x'");
    EXPECT_EQ(text("b", "exportText"), "kr.export(table)");
    EXPECT_EQ(text("b", "n"), "1");
    EXPECT_TRUE(host.isLoaded("ondemand"));
    // a is used many times but listed once, and the uses that failed, of b itself, ghost and the
    // path, leave no entry.
    EXPECT_EQ(host.entry("b")->uses, (std::vector<std::string>{"a", "ondemand"}));
    EXPECT_EQ(host.registrationOrder(), (std::vector<std::string>{"a", "ondemand", "b"}));
    EXPECT_EQ(host.module("x"), nullptr);

    // unloadModule takes only a, so b keeps running with its view, which now reads as empty.
    // Loading a again fills that same view without another kr.use.
    host.unloadModule("a");
    EXPECT_EQ(global("b", "view.greet").kind, Value::Nil);
    EXPECT_EQ(host.engine().lengthAt(host.module("b")->environment, "view"), 0);
    std::string error;
    ASSERT_TRUE(host.loadWith("a", error)) << error;
    EXPECT_EQ(global("b", "view.greet").kind, Value::Function); // the new exports
}

TEST_F(Registry, UseWhileTheUsedModuleStillRuns) {
    std::string error;
    ASSERT_TRUE(
        host.addModule(module("b", {{"module.kr", "module b { load: on-demand }"},
                                    {"main.lua", "early = kr.use('a') before = early.value"}}),
                       error));
    load("a", "kr.use('b') kr.export({ value = 5 })");
    // a's script loads b halfway through, before it reaches kr.export, so b finds an empty view
    // and before becomes nil. early is that same view read later, after a exported 5.
    EXPECT_EQ(global("b", "before").kind, Value::Nil);
    EXPECT_EQ(text("b", "early.value"), "5");
}

TEST_F(Registry, ModulesOfTheGamePack) {
    kw::packer::PackWriter pack;
    kw::packer::EntryOptions options;
    std::string error;
    auto add = [&](const std::string& name, std::string_view text) {
        kw::Bytes bytes(text.begin(), text.end());
        ASSERT_TRUE(pack.add(name, 0, bytes, options, error)) << error;
    };
    add("hud/module.kr", "module hud { requires: [chat] }");
    add("hud/main.lua", "kr.log('hud', kr.use('chat').lines)");
    add("chat/main.lua", "kr.export({ lines = 3 })");
    std::string file = (root.path / "game.pack").string();
    ASSERT_TRUE(pack.write(file, false, error)) << error;
    ASSERT_TRUE(kr::assets::openGameFile(file));
    // Only hud is registered by hand. Its parent is pack:, so the required chat is looked for as
    // pack:chat in the opened pack.
    ASSERT_TRUE(host.addModule("pack:hud", error)) << error;
    ASSERT_TRUE(host.loadWith("hud", error)) << error;
    EXPECT_EQ(host.entry("chat")->folder, "pack:chat");
    EXPECT_EQ(lines, (std::vector<std::string>{"[hud] hud 3"}));
    EXPECT_TRUE(host.scanFiles(*host.entry("hud")).empty());
}

} // namespace
} // namespace kr::script::test
