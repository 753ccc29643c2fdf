// Screens of modules over the real view: which screen names open, sheets
// once per open/close cycle, screens and sheets that do not parse, the data
// table behind the model and its refresh flag, write-back of the three kinds
// from real clicks and keys, window places kept through the options file
// across a new host, and a reload that keeps the data and reopens screens.
#include "screen_fixture.hpp"

namespace kr::script::test {
namespace {

// The fixture has no font, so without these rules the controls would have no area to click. Tests
// that click or drag give it to their screen as s.krss, the sheet read along with s.krui.
constexpr const char* kSizes = "window { width: 200; height: 120; } check { width: 20; height: "
                               "20; } button { width: 60; height: 20; } slider { width: 100; "
                               "height: 10; } input { width: 100; height: 20; }";

// Takes the expected message from the parser itself, so the tests check only what the host puts in
// front of it. The separate view keeps the failed text away from the fixture's view, where the
// tests count roots.
std::string parserError(std::string_view text, bool sheet) {
    kr::ui::View scratch;
    std::string error;
    bool ok = sheet ? scratch.loadStyle(text, error, 1) : scratch.openMarkup(text, error, 1);
    EXPECT_FALSE(ok) << text;
    return error;
}

TEST_F(Screens, OnlyScreensInsideTheModuleFolderOpen) {
    // The files that the bad names point at do exist: from m, '../other/s' reaches this one and
    // 'sub/..\../top' reaches top.krui beside the folders. A refusal therefore can't come from a
    // file that is merely absent.
    load("other", {{"s.krui", "window#stolen { }"}});
    writeFile(root.path / "top.krui", "window#top { }");
    Host::Module& m = load("m", {{"sub/page.krui", "window#page { }"}});
    for (const char* name : {"", "missing", "../other/s", "..", "sub/../../other/s", "/top",
                             "\\top", "..\\other\\s", "sub/..\\../top"}) {
        // Builds a Lua string literal with each backslash doubled, since Lua would otherwise read
        // it as an escape. The name ..\other\s is written as ..\\other\\s and arrives in the
        // script as the single form, which the expected message uses.
        std::string lua = "\"";
        for (const char* p = name; *p; ++p)
            lua += *p == '\\' ? std::string("\\\\") : std::string(1, *p);
        lua += "\"";
        EXPECT_EQ(failure("m", "kr.ui.open", lua),
                  "there is no screen '" + std::string(name) + "' in module m");
    }
    // A refused name leaves no window behind. The size check below adds that none of the refused
    // names was recorded either, as only 'sub/page' is in the list.
    EXPECT_EQ(rootsOf(m.id), 0u);
    EXPECT_EQ(run("m", "kr.ui.open('sub/page')"), "");
    EXPECT_NE(byId("page", m.id), nullptr);
    EXPECT_EQ(m.openedScreens.size(), 1u);
}

TEST_F(Screens, ScreensAndSheetsThatDoNotParseLeaveNothing) {
    const char* badMarkup = "window#w { label text=\"open";
    const char* badSheet = "label { color: ";
    Host::Module& m = load("m", {{"bad.krui", badMarkup},
                                 {"s.krui", "window#s { }"},
                                 {"s.krss", badSheet},
                                 {"each.krui", "window { list each={items} { label } }"}});
    // The host's message is the file name, a comma and a space, then the parser's own text.
    EXPECT_EQ(failure("m", "kr.ui.open", "'bad'"), "bad.krui, " + parserError(badMarkup, false));
    EXPECT_EQ(failure("m", "kr.ui.open", "'each'"),
              "each.krui, " + parserError("window { list each={items} { label } }", false));
    EXPECT_EQ(rootsOf(m.id), 0u);
    EXPECT_TRUE(m.openedScreens.empty());
    EXPECT_TRUE(m.model.empty()) << "no model before a screen opened";
    // The sheet flag was set by the first attempt that found its screen.
    Host::Module& n = load("n", {{"s.krui", "window#s { }"}, {"s.krss", badSheet}});
    EXPECT_EQ(failure("n", "kr.ui.open", "'s'"), "s.krss, " + parserError(badSheet, true));
    EXPECT_EQ(rootsOf(n.id), 0u);
    // The second attempt succeeds although s.krss is still broken, because the sheet was already
    // tried in this cycle and is not read again before a close.
    EXPECT_EQ(run("n", "kr.ui.open('s')"), "");
    EXPECT_EQ(rootsOf(n.id), 1u);
}

TEST_F(Screens, SheetsComeWithTheFirstScreenOfEachCycle) {
    Host::Module& m = load("m", {{"a.krui", "window#a { }"},
                                 {"a.krss", "window { width: 50; }"},
                                 {"b.krui", "window#b { }"},
                                 {"b.krss", "window {"},
                                 {"c.krui", "window#c { }"}});
    // Only the first screen of a cycle brings its sheet, so the unfinished b.krss goes unnoticed
    // while 'a' comes first.
    EXPECT_EQ(run("m", "kr.ui.open('a') kr.ui.open('b')"), "") << "b's sheet is not read";
    EXPECT_EQ(rootsOf(m.id), 2u);
    // Called without a name, close takes down both screens and ends the cycle, so the next open
    // reads a sheet again.
    EXPECT_EQ(run("m", "kr.ui.close()"), "");
    EXPECT_EQ(rootsOf(m.id), 0u);
    EXPECT_TRUE(m.openedScreens.empty());
    // Now b is the first screen and its sheet is read. Searching backwards from position 0 can
    // match only at the start, so this checks the prefix and leaves the parser's wording open.
    EXPECT_EQ(failure("m", "kr.ui.open", "'b'").rfind("b.krss, ", 0), 0u);
    // The close is needed even though the last open failed: that attempt used up the cycle's
    // sheet, and without a new cycle c.krss would not be looked for at all.
    EXPECT_EQ(run("m", "kr.ui.close() kr.ui.open('c')"), "") << "a missing sheet is no error";
    EXPECT_EQ(rootsOf(m.id), 1u);
}

TEST_F(Screens, TheModelWrapsTheFirstDataTableAndMarksRealChanges) {
    Host::Module& m = load(
        "m",
        {{"a.krui", "window#a { label#score text={score}\nlabel#n text={#items}\n"
                    "label#flag text={lit} }"},
         {"b.krui", "window#b { label#other text={score} }"},
         {"main.lua", "t = { score = 5, items = { 1, 2, 3 }, lit = false } u = { score = 99 }"}});
    // The first call fixes the data table as t. The second offers u and the third offers nothing,
    // and both bind to the model made over t.
    EXPECT_EQ(run("m", "ra = kr.ui.open('a', t) rb = kr.ui.open('b', u) kr.ui.open('a')"), "");
    EXPECT_EQ(eval("m", "rawequal(ra.model, rb.model)"), "true");
    EXPECT_EQ(byId("other", m.id)->attribute("text"), "5") << "u is ignored";
    EXPECT_EQ(rootsOf(m.id), 3u) << "a screen opened twice shows twice";
    // There is one entry per screen name, not per window: three roots are showing, but 'a' is
    // listed once, with its window id once.
    ASSERT_EQ(m.openedScreens.size(), 2u);
    EXPECT_EQ(m.openedScreens[0].first, "a");
    EXPECT_EQ(m.openedScreens[0].second, std::vector<std::string>{"a"});
    EXPECT_EQ(byId("n", m.id)->attribute("text"), "3");
    EXPECT_EQ(byId("flag", m.id)->attribute("text"), "false");

    EXPECT_EQ(run("m", "ra.model.score = 5"), "");
    EXPECT_FALSE(m.refresh) << "the same value again";
    // The write to t.lit goes straight to the table and not through the model. It still reaches
    // the label, because the refresh requested by the other two writes reads the module's bound
    // values again.
    EXPECT_EQ(run("m", "ra.model.score = 6 ra.model.items = 7 t.lit = true"), "");
    EXPECT_TRUE(m.refresh);
    host->tick(1);
    EXPECT_FALSE(m.refresh);
    EXPECT_EQ(byId("score", m.id)->attribute("text"), "6");
    EXPECT_EQ(byId("n", m.id)->attribute("text"), "0") << "a number has no length";
    EXPECT_EQ(byId("flag", m.id)->attribute("text"), "true");
    EXPECT_EQ(eval("m", "t.score"), "6") << "the model writes into the data table";

    // Closing keeps data and model; opening again binds the same model.
    EXPECT_EQ(run("m", "kr.ui.close() rc = kr.ui.open('b', {})"), "");
    // The empty table passed to the last open is ignored as u was, so the label below shows 6 and
    // not an empty value.
    EXPECT_EQ(eval("m", "rawequal(rc.model, ra.model)"), "true");
    EXPECT_EQ(byId("other", m.id)->attribute("text"), "6");
}

// The data is a table or nil; any other kind is refused before the screen
// opens, so no screen binds to a function or a number.
TEST_F(Screens, DataOfAnotherKindIsRefused) {
    Host::Module& m = load("m", {{"s.krui", "window#s { label#v text={v} }"}});
    for (const char* data : {"function() end", "5", "'text'", "true", "coroutine.create(print)"})
        EXPECT_EQ(failure("m", "kr.ui.open", std::string("'s', ") + data),
                  "kr.ui.open(name, data): the data is a table or nil")
            << data;
    EXPECT_EQ(rootsOf(m.id), 0u);
    // A model outlives the closing of screens, so one made for a refused argument would stay with
    // the module and shut out the real data table later.
    EXPECT_TRUE(m.model.empty());
    EXPECT_EQ(run("m", "kr.ui.open('s', nil) kr.ui.open('s', { v = 1 })"), "");
    EXPECT_EQ(rootsOf(m.id), 2u);
    EXPECT_FALSE(m.model.empty());
}

TEST_F(Screens, ControlsWriteTheirThreeKindsBackThroughTheModel) {
    Host::Module& m = load(
        "m", {{"s.krui", "column#s { check#c on={sound}\ninput#i value={name}\n"
                         "slider#v min=0 max=10 step=1 value={volume} }"},
              {"s.krss", kSizes},
              {"main.lua", "d = { sound = false, name = 'ab', volume = 2 } kr.ui.open('s', d)"}});
    // Boxes exist only after a layout, and click aims at the middle of the box.
    layout();
    click(*byId("c", m.id));
    // The type is checked along with the value, since the text 'true' would print just like the
    // boolean.
    EXPECT_EQ(eval("m", "type(d.sound) .. ' ' .. tostring(d.sound)"), "boolean true");
    EXPECT_TRUE(m.refresh);
    // The click gives the input the keyboard, so the character event that follows goes to it and
    // is added at the end: 'ab' becomes 'abc'.
    click(*byId("i", m.id));
    InputEvent typed;
    typed.type = EventType::Character;
    typed.character = 'c';
    view.handleEvent(typed);
    EXPECT_EQ(eval("m", "d.name"), "abc");
    view.setSliderValue(*byId("v", m.id), 7);
    EXPECT_EQ(eval("m", "type(d.volume) .. ' ' .. d.volume"), "number 7");

    // A truth record with a text still stores a boolean; a refused write is reported.
    host->valueWritten(m.id, "name", {kr::ui::View::Written::Kind::Truth, "yes", 3, false});
    EXPECT_EQ(eval("m", "type(d.name)"), "boolean");
    // By now volume is the number 7, which has no fields, so a path going through it cannot be
    // written. The host reports this as a line under the module's name.
    host->valueWritten(m.id, "volume.deep", {kr::ui::View::Written::Kind::Number, "", 1, false});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("[m] error: cannot write 'volume.deep': ", 0), 0u) << lines.back();
    std::size_t reported = lines.size();
    host->valueWritten(m.id + 100, "name", {});
    EXPECT_EQ(lines.size(), reported) << "no such module: nothing";
}

TEST_F(Screens, WindowPlacesSurviveANewHostThroughTheOptionsFile) {
    std::string options = (root.path / "options.txt").string();
    // Run once for each host. The options must be loaded before the screen opens, because a
    // remembered window takes its stored place then. The first time there is no file yet, so the
    // load's result is not checked.
    auto start = [&] {
        std::string error;
        host->settings.load(options, error);
        load("bag", {{"s.krui", "window#main title=Bag remember { }"}, {"s.krss", kSizes}});
        EXPECT_EQ(run("bag", "kr.ui.open('s')"), "");
        layout();
        return byId("main", host->moduleId("bag"));
    };
    kr::ui::Element* window = start();
    ASSERT_NE(window, nullptr);
    float x0 = window->box.x, y0 = window->box.y;
    // Grabs the window 100 across and 5 below its top edge, then moves 63 left and 41 down. The
    // window must shift by the same amounts, whatever point was grabbed.
    drag(x0 + 100, y0 + 5, x0 + 100 - 63, y0 + 5 + 41);
    std::string stored;
    ASSERT_TRUE(host->settings.rawText("windows.bag.main", stored));
    EXPECT_EQ(stored, std::to_string(int(x0) - 63) + "," + std::to_string(int(y0) + 41));
    host.reset(); // saves the options file
    // The view outlives the host and its hooks use the host, so no event may be sent between the
    // reset and this call, which makes the new host and sets the hooks again.
    makeHost();
    window = start();
    ASSERT_NE(window, nullptr);
    // Places are stored as whole numbers, so this exact comparison holds only while the window's
    // first position is whole too.
    EXPECT_EQ(window->box.x, x0 - 63);
    EXPECT_EQ(window->box.y, y0 + 41);
}

TEST_F(Screens, WindowKeysFollowTheOptionNameRule) {
    // The key is "windows.", the module, a dot and the id, and it must be a valid option name.
    // With module bag, an id of 140 letters gives 152 characters and is stored, while 160 gives
    // 172 and is not. Coordinates are cut toward zero: -3.7 becomes -3 and 12.9 becomes 12.
    struct Case {
        std::string module, id;
        float x, y;
        std::string stored; // empty: nothing stored, nothing restored
    } cases[] = {
        {"bag", "main", -3.7f, 12.9f, "-3,12"},
        {"bag", "", 1, 2, ""},
        {"my bag", "main", 1, 2, ""},
        {"bag", std::string(160, 'w'), 1, 2, ""},
        {"bag", std::string(140, 'w'), 1, 2, "1,2"},
        {"bag", "a\nb", 1, 2, ""},
        {"bag", "end.", 1, 2, ""},
    };
    for (const Case& c : cases) {
        load(c.module, {});
        auto window = kr::ui::Element::make("window");
        window->id = c.id;
        // The id is looked up after each load, because several cases load the module bag again.
        window->module = host->moduleId(c.module);
        host->windowMoved(*window, c.x, c.y);
        std::string key = "windows." + c.module + "." + c.id, stored;
        EXPECT_EQ(host->settings.rawText(key, stored), !c.stored.empty()) << c.module << c.id;
        EXPECT_EQ(stored, c.stored);
        float x = 99, y = 99;
        EXPECT_EQ(host->windowPlace(*window, x, y), !c.stored.empty());
        if (!c.stored.empty()) {
            EXPECT_EQ(x, float(int(c.x)));
            EXPECT_EQ(y, float(int(c.y)));
        }
    }
    auto own = kr::ui::Element::make("window");
    own->id = "main"; // module 0, the interface's own
    host->windowMoved(*own, 5, 5);
    // Module 0 has no name, so a key made for its window would have two dots in a row.
    EXPECT_EQ(host->settings.fileText().find("windows.."), std::string::npos);
    host->settings.setRaw("windows.bag.main", "7");
    load("bag", {});
    auto w = kr::ui::Element::make("window");
    w->id = "main", w->module = host->moduleId("bag");
    float x = 99, y = 99;
    EXPECT_FALSE(host->windowPlace(*w, x, y)) << "a place must hold two integers";
    // A failed lookup leaves the caller's coordinates as they were.
    EXPECT_EQ(x, 99);
}

TEST_F(Screens, AReloadKeepsTheDataAndOpensTheShownScreensAgain) {
    Host::Module& first = load(
        "hud",
        {{"bag.krui", "window#bag { label#count text={count} }"},
         {"hidden.krui", "window#hidden { }"},
         {"main.lua", "r = kr.ui.open('bag', { count = 1, fresh = 'a' }) kr.ui.open('hidden')"}});
    EXPECT_EQ(run("hud", "r.model.count = 4 kr.ui.set('hidden', { visible = false })"), "");
    std::string error;
    // The new script opens no screen and passes no data, so the window and the count of 4 found
    // below can only come from what the host kept over the reload.
    writeFile(root.path / "hud" / "main.lua", "d = { count = 0, fresh = 'b', added = 'x' }");
    ASSERT_TRUE(host->reload("hud", error)) << error;
    Host::Module& m = *host->module("hud");
    EXPECT_NE(m.id, first.id);
    ASSERT_NE(byId("count", m.id), nullptr) << "the shown screen opened again";
    EXPECT_EQ(byId("count", m.id)->attribute("text"), "4") << "with the kept data";
    EXPECT_EQ(byId("hidden", m.id), nullptr) << "the hidden one stays closed";
    EXPECT_EQ(m.openedScreens.size(), 1u);
}

// Developer mode: an edited main.lua, saved the way editors save, reloads
// at the next check. The new script opens its screen over the kept data
// table (its own values kept, the fresh table's new keys merged in, nested
// ones too), runs its own code against it, and a dependent's screen opened
// later opens again with its data.
TEST_F(Screens, AnEditedScriptRunsOverTheKeptDataAndTheShownScreens) {
    host->developer = true;
    const char* bag = "window#bag {\n label#count text={count}\n label#word text={word}\n "
                      "label#deep text={inner.b}\n}";
    Host::Module& first = load(
        "hud",
        {{"bag.krui", bag},
         {"main.lua", "r = kr.ui.open('bag', { count = 1, word = 'old', inner = { a = 1 } })"}});
    // The requirement makes bars a dependent of hud, so reloading hud reloads it as well. Its
    // main.lua is empty and its screen is opened from outside, so only the host can bring that
    // screen back.
    load("bars", {{"module.kr", "module bars { requires: [hud] }"},
                  {"bar.krui", "window#bar { label#level text={level} }"}});
    // These values differ from both the old script's and the new one's, so a kept value can be
    // told from a fresh one.
    EXPECT_EQ(run("hud", "r.model.count = 4 r.model.inner.a = 5"), "");
    EXPECT_EQ(run("bars", "b = kr.ui.open('bar', { level = 1 }) b.model.level = 7"), "");
    double now = 1;
    host->tick(now);
    // Cleared so that the first line checked after the edit is the reload's own message.
    lines.clear();

    std::filesystem::path script = root.path / "hud" / "main.lua";
    // The text is written under another name and then renamed over main.lua, so a check never
    // finds the script half written.
    writeFile(root.path / "hud" / ".main.lua.tmp",
              "r = kr.ui.open('bag', { count = 0, word = 'fresh', added = 'x', "
              "inner = { a = 0, b = 'deep' } })\n"
              "kr.on('poke', function() r.model.word = 'poked ' .. r.model.count end)");
    std::filesystem::rename(root.path / "hud" / ".main.lua.tmp", script);
    host->tick(now += 0.6);

    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[hud] files changed: loading again");
    Host::Module& hud = *host->module("hud");
    ASSERT_NE(hud.id, first.id);
    EXPECT_EQ(rootsOf(hud.id), 1u) << "the script opened the screen; it is not opened twice";
    EXPECT_EQ(hud.openedScreens.size(), 1u);
    ASSERT_NE(byId("count", hud.id), nullptr);
    EXPECT_EQ(byId("count", hud.id)->attribute("text"), "4");
    EXPECT_EQ(byId("word", hud.id)->attribute("text"), "old");
    EXPECT_EQ(byId("deep", hud.id)->attribute("text"), "deep");
    // One text shows all three cases: 'x' is a new key merged in, 5 is the kept inner.a and not
    // the fresh 0, and 'deep' is a new key inside a kept table.
    EXPECT_EQ(eval("hud", "r.model.added .. r.model.inner.a .. r.model.inner.b"), "x5deep");

    host->emit("poke", {});
    // The handler writes through the model, and a tick is needed to bring that write into the
    // label. The 4 in the text shows that the new code works on the kept count.
    host->tick(now += 0.1);
    EXPECT_EQ(byId("word", hud.id)->attribute("text"), "poked 4") << "the new code is live";

    std::int32_t bars = host->moduleId("bars");
    ASSERT_NE(byId("level", bars), nullptr) << "the dependent's screen opened again";
    EXPECT_EQ(byId("level", bars)->attribute("text"), "7");
    // The old module's windows must be gone as well, or two copies of the screen would show.
    EXPECT_EQ(rootsOf(first.id), 0u);
    for (const std::string& line : lines) EXPECT_EQ(line.find("error"), std::string::npos) << line;
}

} // namespace
} // namespace kr::script::test
