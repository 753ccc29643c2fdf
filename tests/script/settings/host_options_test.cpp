// Options and input actions through a real host: kr.settings, kr.options
// and kr.input of modules, the tick's option changes and saves, key presses
// running actions, and bindings that outlive the host in the options file.
#include "temp_folder.hpp"
#include "tests/script/host_fixture.hpp"

namespace kr::script::test {
namespace {

// error text of a failing call, without the position in front.
const char* kErr = "function err(f, ...) local ok, e = pcall(f, ...) "
                   "return ok and 'no error' or (tostring(e):gsub('^[^:]*:%d+: ', '')) end\n";

using Options = HostTest;

// Both scripts run as module code and leave their results in globals, which the C++ side reads
// back by module and name. Errors are caught inside Lua by err, so a refused call doesn't stop the
// rest of the script.
TEST_F(Options, SettingsDeclaresViewsAndRefuses) {
    // kErr goes in front of the script because err has to exist in the same chunk. Its gsub cuts
    // the chunk name and line number, so the expected texts below don't shift when the script is
    // edited.
    load("chat", std::string(kErr) + R"(
        opt = kr.settings("chat", { size = 14, font = { default = "mono", label = "Font",
            choices = { "mono", "sans" } }, low = { default = 9, min = 8 } })
        size = opt.size; opt.size = 16; after = opt.size
        wrongKind = err(function() opt.size = "big" end)
        below = err(function() opt.low = 7 end)
        local seen = {} for k, v in pairs(opt) do seen[#seen + 1] = k .. "=" .. tostring(v) end
        walk = table.concat(seen, " ")
        noDefault = err(kr.settings, "chat2", { x = { label = "X" } })
        nan = err(kr.settings, "chat3", { x = 0/0 })
        badGroup = err(kr.settings, 5, {})
    )");
    // A second module is needed here: the group 'chat' is already declared by the first one, so
    // this declaration has to be refused even though its contents are valid.
    load("other", std::string(kErr) + R"(
        taken = err(kr.settings, "chat", { size = 1 })
        client = err(kr.settings, "client", { x = 1 })
    )");
    EXPECT_EQ(text("chat", "size"), "14");
    // The write shows up on the next read of the same view, with no tick in between.
    EXPECT_EQ(text("chat", "after"), "16");
    EXPECT_EQ(text("chat", "wrongKind"), "chat.size takes a number");
    // low was declared with a min and no max, so the open end appears as 1e+300. The 7 is refused
    // for being under 8.
    EXPECT_EQ(text("chat", "below"), "chat.low goes from 8 to 1e+300");
    // pairs walks the view by option name, not in the order of the script's table. low is still 9
    // because the refused write of 7 changed nothing, while size shows the 16 set earlier.
    EXPECT_EQ(text("chat", "walk"), "font=mono low=9 size=16");
    EXPECT_EQ(text("chat", "noDefault"),
              "kr.settings: x needs a default: true or false, a number or text");
    // 0/0 has the Lua type number, yet NaN is refused with the same words as a value of the wrong
    // type.
    EXPECT_EQ(text("chat", "nan"), "kr.settings: the default of chat3.x takes a number");
    EXPECT_EQ(text("chat", "badGroup"), "kr.settings(group, { name = default, ... })");
    EXPECT_EQ(text("other", "taken"), "kr.settings: the options 'chat' belong to another module");
    EXPECT_EQ(text("other", "client"),
              "kr.settings: the group 'client' is the engine's (its own options)");
    const Settings::Option* size = host.settings.option("chat", "size");
    ASSERT_NE(size, nullptr);
    // An option declared by a bare default gets its own name as label and no range. font, declared
    // by a table with a label, keeps the one it was given.
    EXPECT_EQ(size->label, "size");
    EXPECT_FALSE(size->hasRange);
    EXPECT_EQ(host.settings.option("chat", "font")->label, "Font");
}

// One option is declared from C++ without a module and one by the script, so listing and setting
// are checked across owners.
TEST_F(Options, ListAndSetAnyOption) {
    Settings::Option fps;
    fps.group = "client";
    fps.name = "fps";
    fps.type = Settings::Type::Number;
    fps.defaultValue = Value(60);
    fps.hasRange = true;
    fps.minimum = 30;
    fps.maximum = 240;
    fps.step = 10;
    fps.label = "Frames";
    std::string error, warning;
    ASSERT_TRUE(host.settings.declare(fps, error, warning));
    // show joins the fields with single spaces, so the empty help, page and section of fps leave
    // four spaces between Frames and its order 0. The absent min, max and step of mode print as
    // nil. names is shorter than choices: a is shown as Alpha, while b and c fall back to their
    // own values.
    load("menu", std::string(kErr) + R"(
        kr.settings("menu", { mode = { default = "a", choices = { "a", "b", "c" }, names = { "Alpha" },
            page = "P", section = "S", order = 2, help = "H" } })
        local function show(o)
            local t = { o.group, o.key, "[" .. o.module .. "]", o.type, o.label, o.help, o.page,
                o.section, tostring(o.order), tostring(o.value), tostring(o.default),
                tostring(o.changed), tostring(o.min), tostring(o.max), tostring(o.step) }
            for _, c in ipairs(o.choices or {}) do t[#t + 1] = c.value .. ":" .. c.text end
            return table.concat(t, " ")
        end
        function listed() local l = kr.options.list() local out = {}
            for i, o in ipairs(l) do out[i] = show(o) end return table.concat(out, "\n") end
        first = listed()
        set1 = kr.options.set("client", "fps", 120)
        same = kr.options.set("client", "fps", 120)
        second = listed()
        reset = kr.options.set("menu", "mode", nil)
        missing = err(kr.options.set, "menu", "nope", nil)
        missing2 = err(kr.options.set, "menu", "nope", 1)
        range = err(kr.options.set, "client", "fps", 10)
        choice = err(kr.options.set, "menu", "mode", "d")
    )");
    EXPECT_EQ(text("menu", "first"),
              "client fps [] number Frames    0 60 60 false 30 240 10\n"
              "menu mode [menu] text mode H P S 2 a a false nil nil nil a:Alpha b:b c:c");
    EXPECT_EQ(text("menu", "set1"), "120");
    EXPECT_EQ(text("menu", "same"), "120");
    // The first 54 characters are exactly the fps line up to its step. Against the first listing
    // the value is 120 and changed has become true, while the default stays 60.
    EXPECT_EQ(text("menu", "second").substr(0, 54),
              "client fps [] number Frames    0 120 60 true 30 240 10");
    // Setting nil goes back to the default, and the call returns the value now in force.
    EXPECT_EQ(text("menu", "reset"), "a");
    EXPECT_EQ(text("menu", "missing"), "kr.options.set: there is no option 'nope' in 'menu'");
    EXPECT_EQ(text("menu", "missing2"), "kr.options.set: there is no option 'nope' in 'menu'");
    EXPECT_EQ(text("menu", "range"), "kr.options.set: client.fps goes from 30 to 240");
    EXPECT_EQ(text("menu", "choice"), "kr.options.set: menu.mode is one of: a, b, c");
    // This test runs no tick, so the changes are still waiting here. The second set to 120 and the
    // refused 10 and "d" must not have added entries.
    std::vector<Settings::Change> changes = host.settings.takeChanges();
    ASSERT_EQ(changes.size(), 1u); // fps once; mode was reset without a stored value
    EXPECT_EQ(changes[0].after.number, 120);
}

// The file is loaded before the module declares its option. The 40 is therefore held by name and
// is first checked against the range 8 to 20 when the script runs.
TEST_F(Options, TickHandsChangesOnAndSavesAfterAQuietSecond) {
    std::string path = (root.path / "options.txt").string(), error;
    writeText(path, "chat.size = 40\n");
    ASSERT_TRUE(host.settings.load(path, error));
    std::vector<std::string> heard;
    // The listener writes before->after, while the Lua event below passes after first and then
    // before.
    host.onOptionChange = [&](const Settings::Change& c) {
        heard.push_back("listener " + c.group + "." + c.name + " " + c.before.text() + "->" +
                        c.after.text());
    };
    load("chat", R"(
        opt = kr.settings("chat", { size = { default = 14, min = 8, max = 20 } })
        events = {}
        kr.on("settings.change", function(g, n, after, before)
            events[#events + 1] = g .. "." .. n .. " " .. tostring(after) .. " " .. tostring(before) end)
        function bump(v) opt.size = v end
    )");
    EXPECT_EQ(
        firstLines(),
        (std::vector<std::string>{
            "[chat] dropped the value of chat.size from the file: chat.size goes from 8 to 20"}));
    // bump calls the module's function straight from the test, so several writes can pile up
    // between two ticks.
    auto bump = [&](double v) {
        std::string e;
        host.engine().call(global("chat", "bump").ref, {Value(v)}, e);
    };
    host.tick(5.0); // the dropped value is saved at once
    EXPECT_EQ(fileText(path), "# DODavadi options (written by the client)\n");
    bump(15);
    bump(16);
    host.tick(5.1);
    // 15 and 16 are merged into one change from the value last handed on, 14, to the latest, 16.
    // Listener and event each hear it once, and the 15 is never seen.
    EXPECT_EQ(heard, (std::vector<std::string>{"listener chat.size 14->16"}));
    EXPECT_EQ(text("chat", "events.1"), "chat.size 16 14");
    EXPECT_EQ(host.engine().lengthAt(host.module("chat")->environment, "events"), 1);
    EXPECT_EQ(fileText(path), "# DODavadi options (written by the client)\n"); // a second not over
    // The wait runs from the tick at 5.0 that saved, not from the latest change. At 5.9 only 0.9
    // seconds have passed and the file stays as it was. At 6.0 the second is full and 17 is
    // written, though it was handed on just 0.1 seconds before.
    bump(17);
    host.tick(5.9);
    EXPECT_TRUE(host.settings.unsaved());
    host.tick(6.0);
    EXPECT_FALSE(host.settings.unsaved());
    EXPECT_EQ(fileText(path), "# DODavadi options (written by the client)\nchat.size = 17\n");
    bump(18);
    bump(17); // set back within the frame: no event, but the file waits
    host.tick(6.1);
    // The two events are 14 to 16 and 16 to 17. Going to 18 and back leaves the value equal to the
    // one last handed on, so no third is sent.
    EXPECT_EQ(host.engine().lengthAt(host.module("chat")->environment, "events"), 2);
}

TEST_F(Options, SaveFailureIsReportedOnce) {
    std::string error;
    // A file that doesn't exist loads as an empty one, even when its folder is missing too. The
    // trouble first shows when something has to be saved.
    ASSERT_TRUE(host.settings.load((root.path / "no/folder/options.txt").string(), error));
    host.settings.setRaw("keys.x", "M");
    host.tick(1);
    // Two seconds later the save could be due again, but the failed one counts as done, so the
    // list of errors still holds one line.
    host.tick(3);
    EXPECT_EQ(firstLines(),
              (std::vector<std::string>{"settings: cannot write " +
                                        (root.path / "no/folder/options.txt").string()}));
}

} // namespace
} // namespace kr::script::test
