// The kr.ui functions, script menus, kr.anim, kr.only and script tokens over
// the real view: properties set and read back, focus, lookups confined to
// the calling module, defaults (NaN among them), menu numbering and
// outcomes, animation keys and done functions, restriction owners and late
// loads, and token maps with the backdrop flag.
#include "screen_fixture.hpp"

#include <cmath>
#include <functional>

namespace kr::script::test {
namespace {

// Menu entries and inputs need a size before a layout can give them a rectangle to click or
// measure.
constexpr const char* kSizes = "window { width: 200; height: 200; } menu { width: 120; } "
                               "menuitem { height: 20; } input { width: 80; height: 20; }";

class Functions : public Screens {
  protected:
    // The script runs before the screen opens, so globals it sets already exist when kr.ui.open is
    // called. The sheet is the same for each module opened this way.
    Host::Module& open(const std::string& name, const std::string& markup,
                       const std::string& script = "") {
        return load(
            name,
            {{"s.krui", markup}, {"s.krss", kSizes}, {"main.lua", script + "\nkr.ui.open('s')"}});
    }
};

TEST_F(Functions, SetAndGetReadAndWriteTheModulesElements) {
    Host::Module& m = open("m", "window#w title=Old { label#l text=a\nlabel#k.a.b }");
    open("other", "window#x { label#only }");
    // On a window, text writes the title. The number 12 becomes text, a class that is already
    // there is not added twice, and a class that is not text is ignored without an error.
    EXPECT_EQ(run("m",
                  "kr.ui.set('w', { text = 'New' }) kr.ui.set('l', { text = 12, addClass = 'c' })"
                  "kr.ui.set('l', { addClass = 'c' }) kr.ui.set('l', { addClass = 5 })"),
              "");
    EXPECT_EQ(byId("w", m.id)->attribute("title"), "New");
    EXPECT_EQ(byId("l", m.id)->attribute("text"), "12");
    EXPECT_EQ(eval("m", "kr.ui.get('l').classes"), "c");
    EXPECT_EQ(eval("m", "kr.ui.get('k').classes"), "a b");
    // A second copy of the class has to be put in directly, because addClass would not create one.
    byId("k", m.id)->classes.push_back("a");
    EXPECT_EQ(run("m", "kr.ui.set('k', { removeClass = 'a' })"), "");
    EXPECT_EQ(eval("m", "kr.ui.get('k').classes"), "b") << "every copy removed";
    // Flags follow Lua's idea of truth, in which only nil and false are false. So 0 shows the
    // element and 'x' turns it on.
    EXPECT_EQ(run("m", "kr.ui.set('l', { visible = 0, on = 'x', disabled = false })"), "");
    EXPECT_EQ(
        eval("m", "kr.ui.get('l').visible and kr.ui.get('l').on and not kr.ui.get('l').disabled"),
        "true");
    EXPECT_EQ(run("m", "kr.ui.set('l', { visible = false })"), "");
    EXPECT_FALSE(byId("l", m.id)->shown);
    EXPECT_EQ(eval("m", "kr.ui.get('w').text .. '|' .. kr.ui.get('l').text"), "New|12");
    // The layout clears the dirty mark, so that the next call alone can set it.
    view.layout(640, 480);
    EXPECT_FALSE(view.dirty());
    EXPECT_EQ(run("m", "kr.ui.set('l', {})"), "");
    EXPECT_TRUE(view.dirty()) << "an empty table still asks for a layout";
    struct Case {
        const char* args;
        const char* error;
    } cases[] = {
        {"'only', {}", "kr.ui.set: no element 'only' in the module's screens"},
        {"'nothing', 'text'", "kr.ui.set: no element 'nothing' in the module's screens"},
        {"'l', 'text'", "kr.ui.set(id, { text = ..., visible = ... })"},
        {"'l', 7", "kr.ui.set(id, { text = ..., visible = ... })"},
    };
    // The element is looked up before the second argument is checked: 'nothing' with a bad
    // argument is reported as a missing element. An element of another module counts as missing
    // too.
    for (const Case& c : cases) EXPECT_EQ(failure("m", "kr.ui.set", c.args), c.error) << c.args;
    EXPECT_EQ(run("m", "kr.ui.set('l', print)"), "") << "a function reads as a table";
    EXPECT_EQ(eval("m", "kr.ui.get('only')"), "nil");
    EXPECT_EQ(eval("m", "kr.ui.rect('only')"), "nil");
    // Unlike set, the reading functions raise nothing for an id outside the module's screens. They
    // answer with a fixed value: nil, true for atEnd and false for tree.
    EXPECT_EQ(eval("m", "kr.ui.atEnd('only')"), "true");
    EXPECT_EQ(eval("m", "kr.ui.tree('only', 'k', true)"), "false");
}

TEST_F(Functions, FocusScreenScaleToastsAndMeasures) {
    Host::Module& m = open("m", "window#w { input#i value=abc\nlabel#l }");
    Host::Module& o = open("o", "window#v { input#j }");
    EXPECT_EQ(eval("m", "kr.ui.focus()"), "nil");
    EXPECT_EQ(eval("m", "kr.ui.focus('i')"), "i");
    // The input holds "abc", so a caret of 3 is behind the last letter.
    EXPECT_EQ(byId("i", m.id)->caret, 3u) << "the caret at the end";
    EXPECT_EQ(eval("o", "kr.ui.focus()"), "nil") << "another module's focus";
    // Focusing an unknown id does not leave the old focus in place: 'i' loses it.
    EXPECT_EQ(eval("m", "kr.ui.focus('missing')"), "nil");
    EXPECT_EQ(view.interaction.focus, nullptr);
    EXPECT_EQ(eval("o", "kr.ui.focus('j')"), "j");
    // An explicit nil takes the focus away, whereas a call without arguments only asks who has it.
    EXPECT_EQ(eval("o", "kr.ui.focus(nil)"), "nil");
    EXPECT_EQ(view.interaction.focus, nullptr);
    (void)o;

    struct Scale {
        const char* args;
        float scale;
    } scales[] = {{"9", 4}, {"", 1}, {"0.1", 0.5f}, {"2", 2}, {"0/0", 1}, {"'x'", 1}};
    // Numbers are held between 0.5 and 4: 9 becomes 4 and 0.1 becomes 0.5. A missing value, NaN or
    // text falls back to 1.
    for (const Scale& s : scales) {
        // No case expects 3, so a call that left the scale alone would be noticed.
        view.setScale(3);
        EXPECT_EQ(run("m", std::string("kr.ui.setScale(") + s.args + ")"), "");
        EXPECT_EQ(view.scale(), s.scale) << s.args;
    }
    view.setScale(2);
    // Scripts see the screen in scaled units: 1280 by 720 at scale 2 is 640 by 360.
    view.layout(1280, 720);
    EXPECT_EQ(eval("m", "kr.ui.screen().w .. 'x' .. kr.ui.screen().h"), "640x360");
    kr::ui::Rect box = byId("w", m.id)->box;
    EXPECT_EQ(eval("m", "kr.ui.rect('w').w"), kw::script::numberText(box.width));
    EXPECT_EQ(eval("m", "kr.ui.scale()"), "2");

    struct Toast {
        const char* args;
        double life;
    } toasts[] = {{"'a'", 3}, {"'b', 100", 0.5}, {"'c', 0/0", 3}, {"'d', 8000", 8}};
    // The script gives milliseconds and the view keeps seconds: 8000 becomes 8. A life of 100 ms
    // is raised to half a second, and a missing or NaN life becomes 3 seconds.
    for (const Toast& t : toasts) {
        EXPECT_EQ(run("m", std::string("kr.ui.toast(") + t.args + ")"), "");
        EXPECT_DOUBLE_EQ(view.toasts.back().end - view.toasts.back().start, t.life) << t.args;
    }
    EXPECT_EQ(eval("m", "kr.ui.tooltip()"), "nil");
    EXPECT_EQ(eval("m", "kr.ui.measure('abc', 'nofont')"), "0");
    // NaN in the number arguments must not upset the wrapping: the text comes back as one line.
    EXPECT_EQ(eval("m", "#kr.ui.wrap('a b c', 'nofont', 0/0, 0/0, 0/0)"), "1");
}

TEST_F(Functions, MenusNumberActionsDepthFirstAndReportOnce) {
    // note returns a function that writes its name to the log, so the log shows which outcomes ran
    // and in what order.
    Host::Module& m = open("m", "window#w { }", R"(
        log = {}
        local function note(t) return function() log[#log + 1] = t end end
        function open1()
            return kr.ui.menu({
                { text = 'Sub', items = { { text = 'One', action = note('one') }, { text = 'Two' } } },
                { text = 'Plain', action = note('plain'), checked = 1 },
                '-',
                { text = 'Ticked', checked = true, shortcut = 'Ctrl+T', disabled = 0 },
            }, { x = 10, y = 20, closed = note('closed1') })
        end
    )");
    open("o", "window#v { }");
    view.layout(640, 480);
    EXPECT_EQ(eval("m", "open1()"), "1");
    view.layout(640, 480);
    ASSERT_EQ(view.menus.size(), 1u);
    const auto& items = view.menus[0].items;
    ASSERT_EQ(items.size(), 4u);
    // Numbers go to the entries depth first. Sub only holds a submenu and takes none, One gets 1,
    // and Two gets 2 although it has no action, which leaves 3 for Plain.
    EXPECT_EQ(items[0].submenu[0].action, 1);
    EXPECT_EQ(items[0].submenu[1].action, 2);
    EXPECT_EQ(items[1].action, 3);
    EXPECT_EQ(items[1].checked, -1) << "only a boolean gives a mark";
    EXPECT_TRUE(items[2].separator);
    EXPECT_EQ(items[3].checked, 1);
    // The 0 given for disabled is true in Lua, so the entry is disabled. The mark is stricter:
    // checked = 1 sets none.
    EXPECT_TRUE(items[3].disabled);
    EXPECT_EQ(items[3].shortcut, "Ctrl+T");
    EXPECT_EQ(view.menus[0].x, 10);
    EXPECT_EQ(eval("m", "table.concat(kr.ui.menuTexts(), ',')"), "Sub,Plain,-,Ticked");
    EXPECT_EQ(eval("m", "kr.ui.menuItem('Plain').w > 0"), "true");
    EXPECT_EQ(eval("m", "kr.ui.menuItem('Nothing')"), "nil");

    EXPECT_EQ(run("o", "kr.ui.closeMenu()"), "");
    EXPECT_EQ(view.menus.size(), 1u) << "another module's menu stays open";
    kr::ui::Rect plain;
    ASSERT_TRUE(view.menuItemRect("Plain", plain));
    // The click goes through the view, which closes the menu and reports the chosen number to the
    // host.
    click(plain.x + plain.width / 2, plain.y + plain.height / 2);
    EXPECT_TRUE(view.menus.empty()) << "a click chose the entry";
    // This is a second outcome for menu 1, with 0 for no choice. Had the record survived the
    // click, closed1 would now be in the log. The choice itself did not run the closed function
    // either.
    host->menuResult(m.id, 1, 0); // reported once: the record is gone
    EXPECT_EQ(eval("m", "table.concat(log, ',')"), "plain");
    view.closeMenu(kr::ui::View::MenuReport::Silent);

    EXPECT_EQ(eval("m", "open1()"), "2");
    // Opening a menu replaces the open one. Menu 2 runs its closed function, which is why closed1
    // follows plain in the log. The returned ids keep counting up.
    EXPECT_EQ(eval("m", "kr.ui.menu({ { text = 'Next' } }, { x = 10 })"), "3");
    EXPECT_EQ(eval("m", "table.concat(log, ',')"), "plain,closed1") << "the first closed first";
    EXPECT_EQ(view.menus[0].x, view.interaction.lastPointerX) << "x without y: at the pointer";
    // The entry Next has the number 1 but no function, and its menu gave no closed function, so
    // the log stays as it was.
    host->menuResult(m.id, 3, 1); // a plain entry without action: neither runs
    EXPECT_EQ(eval("m", "table.concat(log, ',')"), "plain,closed1");
    EXPECT_EQ(eval("m", "open1()"), "4");
    // The module's own closeMenu counts as closing without a choice, so the closed function of
    // menu 4 runs.
    EXPECT_EQ(run("m", "kr.ui.closeMenu()"), "");
    EXPECT_TRUE(view.menus.empty());
    EXPECT_EQ(eval("m", "table.concat(log, ',')"), "plain,closed1,closed1");

    EXPECT_EQ(eval("m", "kr.ui.menu({})"), "nil");
    EXPECT_TRUE(view.menus.empty());
    // The loop hangs l1 to l9 below x, each as the only entry of the one before, to go past the
    // depth that menus show. The call still succeeds. Its id is 5, so the empty menu before it
    // used up no number.
    EXPECT_EQ(run("m", "deep = { text = 'x' } local e = deep for i = 1, 9 do e.items = { { text = "
                       "'l' .. i } } e = e.items[1] end "
                       "id = kr.ui.menu({ deep })"),
              "");
    EXPECT_EQ(eval("m", "id"), "5") << "nine levels open, the deepest empty";
    struct Case {
        const char* args;
        const char* error;
    } cases[] = {
        {"'x'", "kr.ui.menu({ { text = ..., action = function } ... }, { x, y, closed })"},
        {"{ 'a' }", "kr.ui.menu: item 1 is neither a table nor \"-\""},
        {"{ {}, { items = { '-', 5 } } }", "kr.ui.menu: item 2 is neither a table nor \"-\""},
    };
    for (const Case& c : cases) EXPECT_EQ(failure("m", "kr.ui.menu", c.args), c.error) << c.args;
    // The one menu left is number 5. A failing call neither opens a menu nor closes the one
    // already there.
    EXPECT_EQ(view.menus.size(), 1u) << "a failing call opens nothing";
}

TEST_F(Functions, AnimKeysOptionsAndDoneFunctions) {
    Host::Module& m = open("m", "window#w { label#l }", "done = 0");
    open("o", "window#v { label#theirs }");
    // The newest animation is at the back, so this reads the key made by the latest kr.anim call.
    auto key = [&] { return view.animations.back().key; };
    // Without options the defaults apply: 200 ms, easing out, one play. Only the properties that
    // were given are flagged as present.
    EXPECT_EQ(run("m", "kr.anim('l', { x = 10 })"), "");
    EXPECT_TRUE(key().hasX);
    EXPECT_FALSE(key().hasFade || key().hasY);
    EXPECT_EQ(key().x, 10);
    EXPECT_EQ(key().ms, 200);
    EXPECT_EQ(key().ease, kr::ui::Easing::Out);
    EXPECT_EQ(key().plays, 1);
    struct Case {
        const char* options;
        float ms, delay;
        std::int32_t plays;
        kr::ui::Easing ease;
    } cases[] = {
        {"{ ms = -5, delay = -1 }", 0, 0, 1, kr::ui::Easing::Out},
        {"{ plays = 2.9, ease = 'linear' }", 200, 0, 2, kr::ui::Easing::Linear},
        {"{ plays = 0.5, ease = 'wobble' }", 200, 0, 0, kr::ui::Easing::Out},
        {"{ plays = -3, ms = 0/0, delay = 0/0 }", 200, 0, 0, kr::ui::Easing::Out},
        {"{ plays = 0/0, ms = 50, delay = 7 }", 50, 7, 1, kr::ui::Easing::Out},
    };
    // Plays are cut to whole numbers and held at 0 or more: 2.9 gives 2, 0.5 and -3 give 0.
    // Negative times become 0, NaN falls back to the default of its option, and an unknown easing
    // name falls back to Out.
    for (const Case& c : cases) {
        EXPECT_EQ(run("m", std::string("kr.anim('l', { opacity = '0.5' }, ") + c.options + ")"),
                  "");
        EXPECT_FALSE(key().hasFade) << "a text opacity is ignored";
        EXPECT_EQ(key().ms, c.ms) << c.options;
        EXPECT_EQ(key().delay, c.delay) << c.options;
        EXPECT_EQ(key().plays, c.plays) << c.options;
        EXPECT_EQ(key().ease, c.ease) << c.options;
    }
    // The yoyo flag follows Lua truth, so 1 turns it on. The start values are flagged on their
    // own: y is animated, but from names only x.
    EXPECT_EQ(run("m", "kr.anim('l', { y = 1 }, { from = { x = 4 }, yoyo = 1 })"), "");
    EXPECT_TRUE(key().fromHasX && key().yoyo && !key().fromHasY);

    // Both calls animate the same element, so the second stops the first. Adding 1 and 10 makes
    // the outcomes distinct: 10 means only the second finished, 11 would mean both did.
    EXPECT_EQ(run("m",
                  "kr.anim('l', { x = 1 }, { ms = 100, done = function() done = done + 1 end })"
                  "kr.anim('l', { x = 2 }, { ms = 100, done = function() done = done + 10 end })"),
              "");
    EXPECT_EQ(eval("m", "done"), "0") << "the stopped one's done is dropped";
    // The view's clock runs in seconds, so one step of 1 is well past the 100 ms.
    view.setNow(view.now() + 1);
    view.advance();
    EXPECT_EQ(eval("m", "done"), "10");
    view.setNow(view.now() + 1);
    view.advance();
    EXPECT_EQ(eval("m", "done"), "10") << "once";
    // The host drops its record of a done function once it is spent, or the table would grow with
    // each animation.
    EXPECT_TRUE(m.animationCallbacks.empty());
    struct Error {
        const char* args;
        const char* error;
    } errors[] = {
        {"'theirs', {}", "kr.anim: no element 'theirs' in the module's screens"},
        {"'theirs', 'pop'", "kr.anim: no element 'theirs' in the module's screens"},
        {"'l', 'pop'", "kr.anim: the sheet has no sequence 'pop'"},
        {"'l', 5", "kr.anim(id, { opacity, x, y }, options)"},
    };
    // The element is looked up before the sequence, so 'theirs' with an unknown sequence reports
    // the element.
    for (const Error& e : errors) EXPECT_EQ(failure("m", "kr.anim", e.args), e.error) << e.args;
}

TEST_F(Functions, OnlyHidesOtherModulesUntilTheOwnerGivesBack) {
    open("chat", "window#c { }");
    open("bag", "window#b { }");
    open("login", "window#l { }");
    // An element that cannot be found counts as not shown, so a 0 in the state may mean hidden or
    // not loaded.
    auto shown = [&](const char* module, const char* id) {
        kr::ui::Element* e = byId(id, host->moduleId(module));
        return e && e->shown;
    };
    // The digits stand for chat, bag, login, late and later, in that order.
    auto state = [&] {
        std::string s;
        for (auto [m, id] :
             {std::pair{"chat", "c"}, {"bag", "b"}, {"login", "l"}, {"late", "t"}, {"later", "u"}})
            s += shown(m, id) ? '1' : '0';
        return s;
    };
    // The list is read up to the first entry that is not text, so the 5 cuts off 'bag'. The
    // calling module stays visible without naming itself: 10100 is chat and login.
    EXPECT_EQ(run("login", "kr.only({ 'chat', 5, 'bag' })"), "");
    EXPECT_EQ(host->onlyModules, std::vector<std::string>{"chat"});
    EXPECT_EQ(state(), "10100");
    EXPECT_EQ(run("chat", "kr.only(nil)"), "");
    EXPECT_EQ(state(), "10100") << "not the owner";
    open("late", "window#t { }", "");
    EXPECT_EQ(state(), "10100") << "an unlisted module that loads later is hidden";
    // The owner may call again, and the new list replaces the old one, so chat is hidden now.
    EXPECT_EQ(run("login", "kr.only({ 'later' })"), "");
    open("later", "window#u { }");
    EXPECT_EQ(state(), "00101") << "a listed module that loads later shows";
    // Any module can take the restriction over. With an empty list only the caller remains, and
    // login's later attempt to give the screen back has no effect.
    EXPECT_EQ(run("bag", "kr.only({})"), "");
    EXPECT_EQ(state(), "01000") << "taken over";
    EXPECT_EQ(run("login", "kr.only()"), "");
    EXPECT_EQ(state(), "01000");
    EXPECT_EQ(failure("bag", "kr.only", "'chat'"),
              "kr.only({ \"name\", ... }), or nil to give the screen back");
    host->unloadModule("bag");
    // The 0 in second place is bag itself, which is gone. The other four show again, late
    // included.
    EXPECT_EQ(state(), "10111") << "the owner's unload gives every screen back";
    EXPECT_EQ(host->onlyOwner, 0);
}

// A module keeps the kr functions of another that then unloads (a reload
// gives the name a new record): each late call does nothing, raises nothing
// and answers nothing, and neither the host nor the retired record holds
// anything for it (no timer, no handler).
TEST_F(Functions, LateCallsOfAnUnloadedModuleReachNoModule) {
    // The listener is offered before the modules load, so that the exported kr has a net.on to
    // keep.
    host->offerListener("net", "on", "net:");
    open("other", "window#o { }");
    Host::Module& gone =
        load("gone", {{"s.krui", "window#g { }"}, {"main.lua", "kr.export({ kr = kr })"}});
    // The id is copied while the module is loaded, because rootsOf needs it after the unload.
    const std::int32_t goneId = gone.id;
    EXPECT_EQ(run("other", "kept = kr.use('gone').kr"), "");
    // The functions are picked out before the unload, so the cases below test the calls themselves
    // and not the lookup through the exported table.
    EXPECT_EQ(run("other", "kept = { only = kept.only, steer = kept.input.steer, "
                           "capture = kept.input.capture, action = kept.input.action, "
                           "settings = kept.settings, open = kept.ui.open, after = kept.after, "
                           "every = kept.every, on = kept.on, listen = kept.net.on }"),
              "");
    host->unloadModule("gone");
    auto none = [](std::int32_t owner) { return owner == 0; };
    struct Case {
        const char* call;
        std::function<bool()> untouched;
    } cases[] = {
        {"kept.only({ 'gone' })", [&] { return none(host->onlyOwner) && byId("o")->shown; }},
        {"kept.steer(function() end)", [&] { return none(host->steerOwner()); }},
        {"kept.capture(function() end)", [&] { return none(host->captureOwner()); }},
        {"kept.action('late', 'Ctrl+K', function() end)",
         [&] { return host->actions.named("late") == nullptr; }},
        {"kept.settings('late', { zoom = 2 })",
         [&] { return host->settings.option("late", "zoom") == nullptr; }},
        {"kept.open('s')", [&] { return rootsOf(goneId) == 0; }},
        {"kept.after(0, function() end)", [&] { return gone.timers.empty(); }},
        {"kept.every(0, function() end)", [&] { return gone.timers.empty(); }},
        {"kept.on('late', function() end)", [&] { return gone.handlers.empty(); }},
        {"kept.listen('late', function() end)", [&] { return gone.handlers.empty(); }},
    };
    for (const Case& c : cases) {
        // select('#', ...) counts results, so it tells no answer at all (0) from a returned nil
        // (1).
        EXPECT_EQ(eval("other", std::string("select('#', ") + c.call + ")"), "0") << c.call;
        EXPECT_TRUE(c.untouched()) << c.call;
    }
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(Functions, TokensReplaceEachOtherAndCarryTheBackdropFlag) {
    open("a", "window#w { }");
    open("b", "window#v { }");
    std::vector<bool> flags;
    // The hook collects each flag it is given, and the comparison with a list of one also proves
    // that it is called exactly once per kr.ui.tokens call.
    host->onTokens = [&](bool off) { flags.push_back(off); };
    auto token = [&](const char* name) {
        // A token the sheet does not know is substituted by empty text, shown as "-" in the table.
        std::string t = view.styleSheet().substituteTokens(std::string("$") + name);
        return t.empty() ? std::string("-") : t;
    };
    struct Case {
        const char* module;
        const char* args;
        bool flag;
        const char* accent; // the accent token afterwards
        const char* base;
    } cases[] = {
        {"a", "{ accent = '#ff0000', base = '#000000' }, true", true, "#ff0000", "#000000"},
        {"a", "{ accent = '#ff0000' }", false, "#ff0000", "-"},
        {"b", "{ base = '#111111' }, false", false, "-", "#111111"},
        {"a", "{}, true", false, "-", "-"},
        {"a", "{ accent = '#00ff00', 'listed' }, 1", true, "#00ff00", "-"},
        {"a", "'text'", false, "-", "-"},
        {"a", "nil, true", false, "-", "-"},
        {"b", "", false, "-", "-"},
    };
    // Each call replaces the whole map, whichever module set it: b's base removes a's accent. The
    // flag holds only together with at least one token, so an empty table with true gives false,
    // while 1 counts as true. Entries without a name, such as 'listed', are skipped, and an
    // argument that is no table clears the tokens.
    for (const Case& c : cases) {
        flags.clear();
        EXPECT_EQ(run(c.module, std::string("kr.ui.tokens(") + c.args + ")"), "") << c.args;
        EXPECT_EQ(flags, std::vector<bool>{c.flag}) << c.args;
        EXPECT_EQ(token("accent"), c.accent) << c.args;
        EXPECT_EQ(token("base"), c.base) << c.args;
    }
    // A known accent is set first, so the failing calls have something they could spoil.
    EXPECT_EQ(run("a", "kr.ui.tokens({ accent = '#123456' }, true)"), "");
    flags.clear();
    // The accent in this call is valid and only size is not, yet nothing of the call may be
    // applied: the check at the end still finds #123456.
    EXPECT_EQ(failure("a", "kr.ui.tokens", "{ accent = '#000000', size = 4 }"),
              "kr.ui.tokens: 'size' is not text");
    // rfind with position 0 tests whether the message starts with this text; the rest of it is
    // left open.
    EXPECT_EQ(failure("a", "kr.ui.tokens", "{ f = print }").rfind("kr.ui.tokens: ", 0), 0u);
    // A table that contains itself must end in an error rather than an endless walk.
    EXPECT_EQ(run("a", "t = {} t.t = t"), "");
    EXPECT_EQ(failure("a", "kr.ui.tokens", "t").rfind("kr.ui.tokens: ", 0), 0u);
    EXPECT_TRUE(flags.empty()) << "a failing call changes nothing";
    EXPECT_EQ(token("accent"), "#123456");
}

} // namespace
} // namespace kr::script::test
