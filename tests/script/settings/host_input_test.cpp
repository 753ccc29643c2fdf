// kr.input through a real host: declaring, binding, forgetting and listing
// actions, capture and steering, key presses that run actions, unloading,
// and bindings kept across a new host through the options file.
#include "temp_folder.hpp"
#include "tests/script/host_fixture.hpp"
#include "ui/view.hpp"

namespace kr::script::test {
namespace {

// Runs small Lua modules in a host and checks what kr.input does for them, both through script
// calls and through the host's own key, capture and steering entry points. Scripts leave their
// results in globals, which the tests read back from the module's environment; most tests load a
// second module to show what one may do to another's actions. The err helper in this text calls a
// function under pcall and returns the message without its leading chunk and line, so expected
// errors can be compared whole. Modules are loaded in a fixed order, since the first to declare a
// chord keeps it.
const char* kErr = "function err(f, ...) local ok, e = pcall(f, ...) "
                   "return ok and 'no error' or (tostring(e):gsub('^[^:]*:%d+: ', '')) end\n";

using Input = HostTest;

// The middle argument may be left out, a key text, or a table with default and label, but the
// function must be there. The call returns the key text the action really got, so a.short and
// a.empty both give an empty text. Bad names, bad keys and another module's name raise errors
// instead.
TEST_F(Input, DeclaringActions) {
    load("a", std::string(kErr) + R"(
        short = kr.input.action("a.short", function() end)
        plain = kr.input.action("a.plain", "M", function() end)
        full = kr.input.action("a.full", { default = "Ctrl+K", label = "Open" }, function() end)
        empty = kr.input.action("a.empty", "", function() end)
        noFunction = err(kr.input.action, "a.x", "M")
        noKey = err(kr.input.action, "a.x", "Ctrl+", function() end)
        badName = err(kr.input.action, "a.", "", function() end)
    )");
    load("b", std::string(kErr) + R"(
        taken = kr.input.action("b.map", "M", function() end)
        theirs = err(kr.input.action, "a.plain", "P", function() end)
    )");
    EXPECT_EQ(text("a", "short"), "");
    EXPECT_EQ(text("a", "plain"), "M");
    EXPECT_EQ(text("a", "full"), "Ctrl+K");
    EXPECT_EQ(text("a", "empty"), "");
    EXPECT_EQ(text("a", "noFunction"),
              "kr.input.action(name, { default = \"Ctrl+K\", label = \"...\" }, function)");
    EXPECT_EQ(text("a", "noKey"), "kr.input.action: 'Ctrl+' names no key");
    EXPECT_EQ(text("a", "badName"),
              "kr.input.action: 'a.' is no action name (letters, digits, _ - and .)");
    // A default that is already held is no error for the script: it gets an empty text back, and
    // the warning is logged under the declaring module's name.
    EXPECT_EQ(text("b", "taken"), "");
    EXPECT_EQ(text("b", "theirs"),
              "kr.input.action: the action 'a.plain' belongs to another module");
    EXPECT_EQ(firstLines(), (std::vector<std::string>{
                                "[b] the action 'b.map' starts with no key: M is 'a.plain's"}));
    EXPECT_EQ(host.actions.named("a.plain")->label, "a.plain");
    EXPECT_EQ(host.actions.named("a.full")->label, "Open");
}

TEST_F(Input, BindingStoresKeysAndTellsModules) {
    load("a", R"(
        kr.input.action("a.map", "M", function() end)
        kr.input.action("a.chat", "Enter", function() end)
        changes = {}
        kr.on("keys.change", function(n) changes[#changes + 1] = n end)
    )");
    load("b", std::string(kErr) + R"(
        function bind(...) local ok, r = pcall(kr.input.bind, ...)
            return ok and ("= " .. r) or (tostring(r):gsub('^[^:]*:%d+: ', '')) end
    )");
    // Runs in b although the actions are a's, since binding is open to modules other than the
    // owner. A failed bind comes back as text through pcall, so the error checked here covers only
    // the running of the line itself. Successes are marked with an equals sign.
    auto bind = [&](const std::string& args) {
        std::string error;
        EXPECT_TRUE(host.engine().run(host.module("b")->environment, "out = bind(" + args + ")",
                                      "t", error))
            << error;
        return text("b", "out");
    };
    // An empty text means the action is stored as having no keys; (none) means no entry is stored,
    // so the default applies.
    auto stored = [&](const std::string& name) {
        std::string t;
        return host.settings.rawText("keys." + name, t) ? t : std::string("(none)");
    };
    // The rows share one host, so each starts from the slots the row before left, and reordering
    // them changes the results. After Ctrl+J has moved to slot 3, 2.9 is cut to slot 2 and gives
    // F2 and Ctrl+J; an empty key then frees slot 3. A nil key drops the stored entry and restores
    // the default in full, whatever slot is given: a.map gets M back and loses F2, and a.chat is
    // left stored with no keys.
    struct Case {
        std::string args, result, map, chat;
    } cases[] = {
        {"'a.chat', 'M'", "= M", "", "M"}, // the other action loses M
        {"'a.map', 'Ctrl+J', 2", "= Ctrl+J", " | Ctrl+J | ", "M"},
        {"'a.map', 'Ctrl+J', 3", "= Ctrl+J", " |  | Ctrl+J", "M"}, // moved, no loser
        {"'a.map', 'F2', 2.9", "= F2", " | F2 | Ctrl+J", "M"},
        {"'a.map', '', 3", "= ", " | F2 | ", "M"},
        {"'a.map', nil, 2", "= ", "(none)", ""}, // the default back, taken from a.chat
        {"'a.map', 'X', 4", "kr.input.bind: the slot is 1, 2 or 3", "(none)", ""},
        {"'a.map', 'X', 'two'", "kr.input.bind: the slot is 1, 2 or 3", "(none)", ""},
        {"'a.map', 'X', 0/0", "kr.input.bind: the slot is 1, 2 or 3", "(none)", ""},
        {"'a.map', 'X', -1e300", "kr.input.bind: the slot is 1, 2 or 3", "(none)", ""},
        {"'a.map', 5", "kr.input.bind(name, \"Ctrl+J\"): the key is text", "(none)", ""},
        {"'a.nope', 'X'", "kr.input.bind: there is no action 'a.nope'", "(none)", ""},
        {"'a.map', 'Ctrl+Q+'", "kr.input.bind: 'Ctrl+Q+' names no key", "(none)", ""},
        {"'a.map', 'M'", "= M", "M", ""}, // its own chord: no loser
        {"'a.chat', nil", "= Enter", "M", "(none)"},
    };
    // Stored texts are checked after the failing rows too, so a refused bind must change nothing.
    // Slots that are not a number (0/0) or far out of range get the same message as 4.
    for (const Case& c : cases) {
        EXPECT_EQ(bind(c.args), c.result) << c.args;
        EXPECT_EQ(stored("a.map"), c.map) << c.args;
        EXPECT_EQ(stored("a.chat"), c.chat) << c.args;
    }
    // One event per successful bind, naming the bound action only.
    std::string error;
    ASSERT_TRUE(host.engine().run(host.module("a")->environment,
                                  "seen = table.concat(changes, ' ')", "t", error));
    // Eight of the fifteen rows succeed, giving eight names. When a.map takes M back from a.chat,
    // only a.map is reported, so a listener that shows all keys must reread the others itself.
    EXPECT_EQ(text("a", "seen"), "a.chat a.map a.map a.map a.map a.map a.map a.chat");
    EXPECT_EQ(chordsText(host.actions.named("a.map")->slots), "M");
}

// Only the owner can forget an action: b gets false and a.first is still listed, then a gets true
// and it is gone.
TEST_F(Input, ForgetListAndHeld) {
    load("a", R"(
        kr.input.action("z.last", { default = "Ctrl+Shift+K", label = "Last" }, function() end)
        kr.input.action("a.first", "F5", function() end)
    )");
    load("b", R"(
        notMine = kr.input.forget("a.first")
        local out = {}
        for _, a in ipairs(kr.input.actions()) do
            out[#out + 1] = table.concat({ a.name, a.label, a.key, a.keys[1], a.keys[2], a.keys[3],
                a.default, a.module }, ",")
        end
        listed = table.concat(out, " ")
        local h = kr.input.held()
        held = tostring(h.shift) .. tostring(h.ctrl) .. tostring(h.alt)
    )");
    EXPECT_EQ(text("b", "notMine"), "false");
    // The list is sorted by name, not by declaration, so a.first leads. Empty slots come as empty
    // texts and not nil, which table.concat would refuse; they show as the bare commas after F5.
    EXPECT_EQ(
        text("b", "listed"),
        "a.first,a.first,F5,F5,,,F5,a z.last,Last,Ctrl+Shift+K,Ctrl+Shift+K,,,Ctrl+Shift+K,a");
    EXPECT_EQ(text("b", "held"), "falsefalsefalse");
    std::string error;
    ASSERT_TRUE(host.engine().run(host.module("a")->environment,
                                  "mine = kr.input.forget('a.first')", "t", error));
    EXPECT_EQ(text("a", "mine"), "true");
    EXPECT_EQ(host.actions.named("a.first"), nullptr);
}

TEST_F(Input, KeyPressesRunActionsAndReleasesReachEveryModule) {
    load("a", R"(
        ran = ""
        kr.input.action("a.chat", "Ctrl+K", function(name)
            local h = kr.input.held()
            ran = ran .. name .. ":" .. tostring(h.ctrl) .. tostring(h.shift) .. tostring(h.alt) .. " "
        end)
    )");
    load("b", R"(
        heard = ""
        kr.on("input.release", function(n) heard = heard .. "release " .. n .. " " end)
        kr.on("input.refused", function(n) heard = heard .. "refused " .. n .. " " end)
    )");
    // This is what kr.input.held reports to the script; the mask passed to keyDown is separate and
    // only picks the chord.
    host.modifiers = modifier::ctrl;
    EXPECT_TRUE(host.keyDown('K', modifier::ctrl, false));
    EXPECT_TRUE(host.keyDown('K', modifier::ctrl, true));
    EXPECT_FALSE(host.keyDown('K', 0, false));
    host.keyUp('K');
    host.onlyOwner = host.moduleId("b");
    // The press is still consumed when the action may not run: b hears input.refused and keyDown
    // returns true.
    EXPECT_TRUE(host.keyDown('K', modifier::ctrl, false));
    host.onlyModules = {"a"};
    EXPECT_TRUE(host.keyDown('K', modifier::ctrl, false));
    // Code 0 ends the running action without naming its key, so b hears a release although K
    // itself was never reported up again.
    host.keyUp(0);
    // Four presses were consumed but only two ran the action: the first, and the last, once a was
    // listed in onlyModules. The repeat was swallowed and the press limited to b was refused.
    EXPECT_EQ(text("a", "ran"), "a.chat:truefalsefalse a.chat:truefalsefalse ");
    EXPECT_EQ(text("b", "heard"), "release a.chat refused a.chat release a.chat ");
}

TEST_F(Input, CaptureAndSteerFromScripts) {
    load("a", std::string(kErr) + R"(
        got = ""
        function ask() kr.input.capture(function(k) got = got .. tostring(k) .. " " end) end
        bad = err(kr.input.capture, 5)
        badSteer = err(kr.input.steer, "x")
        ways = ""
        kr.input.steer(function(way, ctrl) ways = ways .. tostring(way) .. tostring(ctrl) .. " " end)
    )");
    load("b", R"(
        got = ""
        function ask() kr.input.capture(function(k) got = got .. tostring(k) .. " " end) end
        function letGo() kr.input.steer(nil) end
    )");
    auto run = [&](const std::string& module, const std::string& code) {
        std::string error;
        EXPECT_TRUE(host.engine().run(host.module(module)->environment, code, "t", error)) << error;
    };
    EXPECT_EQ(text("a", "bad"), "kr.input.capture(function(key) ... end), or nil to give up");
    EXPECT_EQ(text("a", "badSteer"),
              "kr.input.steer(function(way, ctrl) ... end), or nil to give the arrows back");
    run("a", "ask()");
    run("b", "ask()"); // a hears nil, b waits
    EXPECT_EQ(host.captureOwner(), host.moduleId("b"));
    // Only the waiting module gets the chord, as text in the usual modifier order.
    host.captureKey('J', modifier::ctrl | modifier::alt, false);
    EXPECT_EQ(text("a", "got"), "nil ");
    EXPECT_EQ(text("b", "got"), "Ctrl+Alt+J ");
    run("b", "letGo()"); // b does not steer: a keeps the arrows
    host.steer(1, 0, false);
    host.steer(1, 0, true);
    // Way 0 reaches the script as nil, which tells it that no direction is held.
    host.steer(0, 0, false);
    EXPECT_EQ(text("a", "ways"), "1false 1true nilfalse ");
    // A capture ends with the key it delivers, so b must ask again to have one pending when it is
    // unloaded.
    run("b", "ask()");
    host.unloadModule("b"); // its capture ends without a call
    EXPECT_EQ(host.captureOwner(), 0);
    host.unloadModule("a");
    EXPECT_EQ(host.steerOwner(), 0);
    EXPECT_EQ(host.actions.sorted().size(), 0u);
}

TEST_F(Input, BindingsOutliveTheHost) {
    std::string path = (root.path / "options.txt").string(), error;
    std::string folder = module("a", {{"main.lua", R"(
        kr.input.action("a.map", "M", function() end)
        kr.settings("a", { size = 3 })
        function rebind() kr.input.bind("a.map", "Ctrl+J", 2) end
        function grow() kr.options.set("a", "size", 4) end
    )"}});
    // Settings are loaded before the module, because main.lua declares its action while loading
    // and the saved keys must be there by then. Loading must also succeed on the first start,
    // before anything has written the options file.
    auto start = [&] {
        auto h = std::make_unique<Host>();
        EXPECT_TRUE(h->settings.load(path, error));
        EXPECT_TRUE(h->addModule(folder, error) && h->loadWith("a", error)) << error;
        return h;
    };
    auto run = [&](Host& h, const char* function) {
        std::string e;
        EXPECT_TRUE(
            h.engine().call(h.engine().getPath(h.module("a")->environment, function).ref, {}, e))
            << e;
    };
    std::unique_ptr<Host> first = start();
    run(*first, "rebind");
    first->tick(0.5); // the first save goes at once
    // Only what was changed is written: size still has its default of 3 and so has no line.
    const std::string saved = "# DODavadi options (written by the client)\n"
                              "keys.a.map = \"M | Ctrl+J | \"\n";
    EXPECT_EQ(fileText(path), saved);
    run(*first, "grow");
    first->tick(0.7); // within the quiet second: held back
    EXPECT_EQ(fileText(path), saved);
    // The first host must be gone before the second starts, or the second would read a file
    // without the new size.
    first.reset(); // the destructor writes it
    EXPECT_EQ(fileText(path), "# DODavadi options (written by the client)\na.size = 4\n"
                              "keys.a.map = \"M | Ctrl+J | \"\n");
    std::unique_ptr<Host> second = start();
    // The script declares M and size 3 again on this start, so these checks show the saved values
    // winning over the declared ones.
    EXPECT_EQ(chordsText(second->actions.named("a.map")->slots), "M | Ctrl+J | ");
    EXPECT_EQ(second->settings.get("a", "size").number, 4);
    EXPECT_TRUE(second->keyDown('J', modifier::ctrl, false));
}

// While a field of the view has the focus, only function keys reach actions.
TEST(InputOverView, FocusedFieldsKeepAllButFunctionKeys) {
    TempFolder root;
    // Declared before the host that is built on it: locals are destroyed in reverse order, so the
    // view outlives the host.
    kr::ui::View view;
    Host host(view);
    writeFile(root.path / "a" / "main.lua", R"(
        ran = ""
        kr.input.action("a.map", "M", function(n) ran = ran .. n .. " " end)
        kr.input.action("a.help", "F1", function(n) ran = ran .. n .. " " end)
    )");
    std::string error;
    ASSERT_TRUE(host.addModule((root.path / "a").string(), error) && host.loadWith("a", error))
        << error;
    std::int32_t id = host.moduleId("a");
    // The window is opened under the module's id, and find needs that same id to reach the field.
    ASSERT_TRUE(view.openMarkup("window#w { input#name }", error, id)) << error;
    view.setFocus(view.find("name", id));
    // False means the press was not taken, which leaves M to the focused field as typing.
    EXPECT_FALSE(host.keyDown('M', 0, false));
    EXPECT_TRUE(host.keyDown(112, 0, false));
    view.setFocus(nullptr);
    EXPECT_TRUE(host.keyDown('M', 0, false));
    // One a.map, after a.help, shows that the press made during focus neither ran the action nor
    // was kept for later.
    EXPECT_EQ(host.engine().getPath(host.module("a")->environment, "ran").text(), "a.help a.map ");
}

} // namespace
} // namespace kr::script::test
