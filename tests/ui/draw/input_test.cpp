// Interface input without a device: the root hit test (modal, toasts,
// "through" and "passive" roots, stacks, title bars), the hover change,
// event sequences turned into handler logs and state (click and drag
// thresholds, drops, Escape, double and third clicks, window moves at scale
// 2, the focus and keys), handlers that unload their own module, and the
// description of slot things.
#include "input/input_event.hpp"
#include "tests/ui/core/ui_fixture.hpp"
#include "ui/thing.hpp"
#include "ui/view.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace kr::ui;
using kr::input::EventType;
using kr::input::InputEvent;
using uitest::Node;

namespace {

// Shared builder for the helpers below. The one code field means different things by type: the
// mouse button for ButtonDown and ButtonUp, the key for key events, the number of notches for
// Wheel. Key and character events leave the pointer at 0,0.
InputEvent ev(EventType type, int x = 0, int y = 0, int code = 0, std::uint8_t mods = 0) {
    InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.code = code;
    e.modifiers = mods;
    return e;
}
InputEvent press(int x, int y, int button = 0) { return ev(EventType::ButtonDown, x, y, button); }
InputEvent release(int x, int y, int button = 0) { return ev(EventType::ButtonUp, x, y, button); }
InputEvent moveTo(int x, int y) { return ev(EventType::PointerMove, x, y); }
InputEvent keyDown(int code, std::uint8_t mods = 0) {
    return ev(EventType::KeyDown, 0, 0, code, mods);
}
// The character travels in its own field as a code point, with code left at 0, so a character
// event is distinct from the keyDown of the same number: typed(8) and keyDown(8) are handled
// differently by an input.
InputEvent typed(std::uint32_t c, std::uint8_t mods = 0) {
    InputEvent e = ev(EventType::Character, 0, 0, 0, mods);
    e.character = c;
    return e;
}

// Boxes are set by hand (children of a root share its rectangle unless
// given one), so that no font or layout is involved.
class Input : public ::testing::Test {
  protected:
    // Routes the view's hooks into the log, so that a test compares the order of calls as plain
    // strings. Tests that need more replace a hook after this has run.
    void SetUp() override {
        // The entry is written before the unload, because unloading the module takes away the
        // element that e refers to; its id could not be read afterwards.
        view.hooks.emit = [this](const std::string& handler, Element& e) {
            log.push_back(handler + "@" + e.id);
            if (unloadOn == handler) view.unloadModule(e.root().module);
        };
        view.hooks.dropped = [this](Element& s, Element& t) {
            log.push_back("dropped " + s.id + ">" + t.id);
        };
        // The pointer position is cut to whole pixels, which keeps the expected strings simple:
        // 300.0 and 300.0 give "300,300".
        view.hooks.droppedOutside = [this](Element& s, float x, float y) {
            log.push_back("outside " + s.id + " " + std::to_string(int(x)) + "," +
                          std::to_string(int(y)));
        };
    }
    // Builds the tree, gives the module to the root and hands ownership to the view. Every
    // descendant starts with the root's box, so a test must narrow the boxes of those children it
    // wants to tell apart. Roots added later lie above earlier ones.
    Element& add(const Node& node, Rect box, int module = 1) {
        ElementPtr e = uitest::build(node);
        e->module = module;
        Element& root = view.addRoot(std::move(e));
        place(root, box);
        return root;
    }
    // Gives the whole subtree one box. Calling it again on a root would overwrite the boxes that a
    // test has set by hand.
    static void place(Element& e, Rect box) {
        e.box = box;
        for (ElementPtr& c : e.children) place(*c, box);
    }
    // Looks up with module -1, which is not tied to the module number a test passed to add.
    Element& byId(const char* id) {
        Element* e = view.find(id, -1);
        EXPECT_NE(e, nullptr) << id;
        return *e;
    }
    // Sends the events in order and returns one digit for each: 1 when the view used it, 0 when it
    // is left to the game. Two Escapes of which the first cancels a drag thus give "10".
    std::string run(std::initializer_list<InputEvent> events) {
        std::string used;
        for (const InputEvent& e : events) used += view.handleEvent(e) ? '1' : '0';
        return used;
    }
    // Wraps the view's two by-reference results, the title bar and the close box, so that a test
    // interested in the root alone can leave them out.
    Element* hit(float x, float y, bool* title = nullptr, bool* close = nullptr) {
        bool t = false, c = false;
        Element* r = view.hitTest(x, y, t, c);
        if (title) *title = t;
        if (close) *close = c;
        return r;
    }

    View view;
    std::vector<std::string> log;
    // Name of the handler that, once logged, unloads the module of its element. It stays set until
    // a test changes it.
    std::string unloadOn;
};

using Strings = std::vector<std::string>;

TEST_F(Input, RootHitTestFollowsStackModalAndPointerRules) {
    // The base lies lowest and covers every point below 200, so a hit that passes through the
    // roots above must end here and not at null.
    Element& base = add({"panel", {}, {}, "base"}, {0, 0, 200, 200});
    Element& through = add({"panel",
                            {{"through", ""}},
                            {{"button", {}, {}, "b"}, {"panel", {}, {}, "skin"}},
                            "through"},
                           {0, 0, 100, 100});
    byId("b").box = {10, 10, 20, 20};
    byId("skin").box = {50, 50, 40, 40};
    // Half-transparent black is enough for the panel to count as painted. Without a background it
    // would let the point through, as the root itself does at 40,15.
    byId("skin").style.background = 0x80000000u;
    // Lies above the base at 10,160, so getting the base there shows that a passive root is
    // skipped and not merely missed.
    Element& passive =
        add({"panel", {{"passive", ""}, {"through", ""}}, {}, "passive"}, {0, 150, 50, 50});
    // Covers the whole base from the top, yet none of the hits below return it: the hit test looks
    // past toasts.
    Element& toast = add({"toast", {}, {}, "toast"}, {0, 0, 200, 200});
    (void)toast;
    EXPECT_EQ(hit(15, 15), &through); // the button of a through root
    EXPECT_EQ(hit(60, 60), &through); // its painted panel
    EXPECT_EQ(hit(40, 15), &base);    // transparent: the root below
    EXPECT_EQ(hit(10, 160), &base);   // passive is never hit
    EXPECT_EQ(hit(250, 10), nullptr); // outside everything: the game's
    (void)passive;

    // Spans 100 to 150 both ways. It starts passive to show that its own refusal yields nothing,
    // although the base lies under the same point.
    Element& modal =
        add({"window", {{"modal", ""}, {"passive", ""}}, {}, "modal"}, {100, 100, 50, 50});
    // Added after the modal window and covering 15,15, so the next check shows that the modal
    // window takes the point even from a root stacked above it.
    Element& above = add({"window", {}, {}, "above"}, {0, 0, 60, 60});
    EXPECT_EQ(hit(15, 15), &modal);    // outside the modal window: the modal window
    EXPECT_EQ(hit(120, 130), nullptr); // inside it, refused by its pointer rule
    modal.attributes.erase("passive");
    EXPECT_EQ(hit(120, 130), &modal);
    // A hidden modal window no longer claims the screen, and the ordinary order from the top
    // applies again.
    modal.shown = false;
    EXPECT_EQ(hit(15, 15), &above);
    EXPECT_TRUE(view.covers(15, 15));
    EXPECT_FALSE(view.covers(250, 10));
}

// The bar is 28 high from y = 50, so 77.5 is in it and 78 is not. The close box is the last 28
// pixels of the width, from 300 - 28 = 272, with 272 itself included. A point in the close box
// also counts as title.
TEST_F(Input, TitleBarAndCloseBoxAtScale1) {
    Element& w = add({"window", {}, {}, "w"}, {100, 50, 200, 100});
    bool title = false, close = false;
    const struct {
        float x, y;
        bool title, close;
    } cases[] = {{150, 50, true, false},    {150, 77.5f, true, false}, {150, 78, false, false},
                 {271.9f, 60, true, false}, {272, 60, true, true},     {299, 77, true, true}};
    // The window is the hit in every case; only the two flags differ with the place.
    for (const auto& c : cases) {
        EXPECT_EQ(hit(c.x, c.y, &title, &close), &w);
        EXPECT_EQ(title, c.title) << c.x << "," << c.y;
        EXPECT_EQ(close, c.close) << c.x << "," << c.y;
    }
    EXPECT_EQ(view.titleHeight(w), 28);
}

// The stack has two layers: a painted frame below, and above it an unpainted panel with a button.
// The upper panel keeps the full 100 x 100 box, so it lies over every tested point.
TEST_F(Input, StackPrefersControlsInAnyLayerThenPaintedBoxes) {
    add({"panel",
         {},
         {{"stack",
           {},
           {{"image", {}, {{"panel", {}, {}, "inner"}}, "frame"},
            {"panel", {}, {{"button", {}, {}, "b"}}, "layer"}},
           "stack"}}},
        {0, 0, 100, 100});
    // At 10,10 the unpainted upper layer must give way to this painted frame. At 80,80, outside
    // the frame, nothing painted is left and the stack itself is the answer.
    byId("frame").style.background = 0xFF000000u;
    byId("frame").box = byId("inner").box = {0, 0, 60, 60};
    byId("b").box = {40, 40, 10, 10};
    Element& stack = byId("stack");
    const struct {
        float x, y;
        const char* id;
    } cases[] = {{45, 45, "b"}, {10, 10, "frame"}, {80, 80, "stack"}};
    for (const auto& c : cases) EXPECT_EQ(view.stackHit(stack, c.x, c.y)->id, c.id);
    // Now the frame's child is painted in the same box, and the deeper painted element wins over
    // its parent.
    byId("inner").style.background = 0xFF000000u;
    EXPECT_EQ(view.stackHit(stack, 10, 10)->id, "inner");
    // Starting from the stack's parent, the general search must descend into the stack by the same
    // rules and reach the button.
    EXPECT_EQ(view.elementAt(*byId("stack").parent, 45, 45)->id, "b");
}

TEST_F(Input, HoverFiresLeaveBeforeEnterAndSkipsEnterWhenMoved) {
    add({"panel",
         {},
         {{"button", {{"on:enter", "inA"}, {"on:leave", "outA"}}, {}, "a"},
          {"button", {{"on:enter", "inB"}, {"on:leave", "outB"}}, {}, "b"}}},
        {0, 0, 100, 100});
    Element &a = byId("a"), &b = byId("b");
    view.setHover(&a);
    // Setting the same hover again must fire nothing, which is why "inA@a" appears once in the
    // log.
    view.setHover(&a);
    view.setHover(&b);
    EXPECT_EQ(log, (Strings{"inA@a", "outA@a", "inB@b"}));
    EXPECT_TRUE(b.hover && !a.hover);
    log.clear();
    // Replaces the fixture's hook with one that calls back into setHover from inside a leave
    // handler.
    view.hooks.emit = [&](const std::string& h, Element& e) {
        log.push_back(h + "@" + e.id);
        if (h == "outB") view.setHover(nullptr);
    };
    // The view already holds A as the hover when B's leave handler runs, so the nested call leaves
    // A and logs "outA". Back in the outer call the hover has changed, so "inA" must not follow;
    // otherwise A would be entered with no later leave.
    view.setHover(&a); // B's leave handler clears the hover: A is left, never entered
    EXPECT_EQ(log, (Strings{"outB@b", "outA@a"}));
    EXPECT_EQ(view.interaction.hover, nullptr);
}

// Two slots in a window, a plain label beside them, empty screen around.
class Slots : public Input {
  protected:
    // The children start at y = 40, below the 28 pixels of the title bar, so that presses on them
    // do not begin a window move. The item "0" makes s2 an empty slot: it can take a drop but
    // cannot start a drag.
    void SetUp() override {
        Input::SetUp();
        add({"window",
             {},
             {{"slot", {{"item", "7"}, {"count", "3"}, {"on:click", "click"}}, {}, "s1"},
              {"slot", {{"item", "0"}}, {}, "s2"},
              {"label", {}, {}, "l"}},
             "w"},
            {0, 0, 200, 200});
        byId("s1").box = {10, 40, 32, 32};
        byId("s2").box = {60, 40, 32, 32};
        byId("l").box = {110, 40, 40, 20};
    }
};

// Presses start at x = 20. Moving to 24 is a distance of 4 and still a click; 25 is a distance of
// 5 and starts a drag. A release over the label is inside the interface but on no slot, so neither
// drop hook runs.
TEST_F(Slots, ClickDragAndDropTable) {
    const struct {
        std::vector<InputEvent> events;
        Strings log;
        const char* name;
    } cases[] = {
        {{press(20, 50), moveTo(24, 50), release(24, 50)}, {"click@s1"}, "within 4: a click"},
        {{press(20, 50), moveTo(25, 50), moveTo(70, 50), release(70, 50)},
         {"dropped s1>s2"},
         "a drop"},
        {{press(20, 50), moveTo(25, 50), moveTo(120, 45), release(120, 45)}, {}, "onto a label"},
        {{press(20, 50), moveTo(25, 50), moveTo(300, 300), release(300, 300)},
         {"outside s1 300,300"},
         "into the world"},
        {{press(20, 50), moveTo(25, 50), keyDown(27), release(70, 50)}, {}, "Escape cancels"},
        {{press(70, 50), moveTo(80, 50), release(70, 50)}, {}, "an empty slot does not drag"},
    };
    // The cases share one view, so each must end with no drag source and no marked target, or the
    // next would start from a leftover drag.
    for (const auto& c : cases) {
        log.clear();
        for (const InputEvent& e : c.events) view.handleEvent(e);
        EXPECT_EQ(log, c.log) << c.name;
        EXPECT_EQ(view.interaction.dragSource, nullptr) << c.name;
        EXPECT_FALSE(byId("s2").target) << c.name;
    }
    // While dragging the target carries its state; Escape is used only then.
    run({press(20, 50), moveTo(25, 50), moveTo(70, 50)});
    EXPECT_TRUE(view.interaction.dragging);
    EXPECT_TRUE(byId("s2").target);
    // The first Escape ends the drag and is used. The second finds nothing to cancel and is passed
    // on.
    EXPECT_EQ(run({keyDown(27), keyDown(27)}), "10");
}

TEST_F(Input, NodragSlotMovesItsMovableDock) {
    Element& dock = add({"panel",
                         {{"dock", "left top"}, {"movable", ""}},
                         {{"slot", {{"item", "5"}, {"nodrag", ""}}, {}, "s"}},
                         "dock"},
                        {0, 0, 100, 50});
    // Makes the screen size known to the view. Layout may also place the elements, so the boxes
    // are set by hand again afterwards.
    view.layout(400, 300);
    dock.box = {0, 0, 100, 50};
    byId("s").box = {10, 10, 32, 32};
    // A move of 5 would already drag an ordinary slot, but the dock does not move yet.
    run({press(20, 20), moveTo(25, 20)});
    EXPECT_EQ(view.interaction.movingRoot, nullptr);
    run({moveTo(26, 20), moveTo(56, 40)});
    EXPECT_EQ(view.interaction.movingRoot, &dock);
    EXPECT_FALSE(view.interaction.dragging);
    // The dock follows the whole way from the press, not from the point where the move began: 56 -
    // 20 = 36 across and 40 - 20 = 20 down, from a start at 0,0.
    EXPECT_EQ(dock.windowX, 36);
    EXPECT_EQ(dock.windowY, 20);
    run({release(56, 40)});
    EXPECT_EQ(view.interaction.movingRoot, nullptr);
}

// The pointer moves by 200,100 pixels, taking the window from 100,100 to 300,200. The hook gets
// that divided by the scale of 2: 150,100. The screen of 800 x 600 is large enough for the window
// to fit at its new place.
TEST_F(Input, WindowMoveReportsUnscaledPlaceAtScale2) {
    view.setScale(2);
    Element& w = add({"window", {{"remember", ""}}, {}, "w"}, {100, 100, 200, 150});
    view.layout(800, 600);
    w.box = {100, 100, 200, 150};
    w.windowX = 100;
    w.windowY = 100;
    float px = 0, py = 0;
    view.hooks.placed = [&](const Element&, float x, float y) {
        px = x;
        py = y;
    };
    EXPECT_EQ(run({press(110, 105), moveTo(310, 205), release(310, 205)}), "111");
    EXPECT_EQ(px, 150);
    EXPECT_EQ(py, 100);
}

TEST_F(Input, FocusKeysAndCharacters) {
    Element& w = add({"window",
                      {},
                      {{"input", {}, {}, "i"}, {"input", {}, {}, "j"}, {"list", {}, {}, "k"}},
                      "w"},
                     {0, 0, 200, 200});
    byId("i").box = {10, 40, 80, 20};
    byId("j").box = {10, 70, 80, 20};
    byId("k").box = {10, 100, 80, 20};
    // Lists keep their selection and scrolling in a separate state object, which a test must
    // supply since nothing else here creates it.
    byId("k").list = std::make_unique<ListState>();
    EXPECT_EQ(run({press(20, 45)}), "1");
    EXPECT_EQ(view.interaction.focus, &byId("i"));
    // Tab and Shift+Tab visit the inputs and wrap.
    run({keyDown(9)});
    EXPECT_EQ(view.interaction.focus, &byId("j"));
    // From j the first step goes back to i and the second wraps round to the list at the end.
    run({keyDown(9, kr::input::kShift), keyDown(9, kr::input::kShift)});
    EXPECT_EQ(view.interaction.focus, &byId("k"));
    run({keyDown(9)});
    EXPECT_EQ(view.interaction.focus, &byId("i"));
    // Function keys go to the game; keys up while focused are used.
    EXPECT_EQ(
        run({keyDown(112), ev(EventType::KeyUp, 0, 0, 65), typed('a'), typed('a', kr::input::kCtrl),
             typed('a', kr::input::kCtrl | kr::input::kAlt), typed(27)}),
        "011111");
    // A focus inside a hidden window is dropped by the next key.
    w.shown = false;
    // The key is not used, because the focus is found hidden and cleared before the key could
    // reach it.
    EXPECT_EQ(run({keyDown(65)}), "0");
    EXPECT_EQ(view.interaction.focus, nullptr);
    w.shown = true;
    run({press(20, 45)});
    EXPECT_EQ(run({press(300, 300)}), "0"); // outside every root: dropped, the world's
    EXPECT_EQ(view.interaction.focus, nullptr);
    // With no focus and no drag, neither characters nor Escape are taken from the game.
    EXPECT_EQ(run({typed('a'), keyDown(27)}), "00");
}

// Numbers are read from the front of the text, so "12abc" is 12. Values beyond their type become 0
// instead of wrapping or sticking at the limit: 4294967296 for an id or colours, 65536 for worn,
// while 65535 is kept.
TEST_F(Input, ThingOfReadsAttributesWithRanges) {
    const struct {
        std::vector<std::pair<std::string, std::string>> attributes;
        // When an element has both "creature" and "item", the creature wins, as with 130 and 9.
        Thing::Kind kind;
        std::uint32_t id;
        // A count is at least 1, so "0" gives 1. A direction is 2 when absent and at most 3, so
        // "7" gives 3; names work in either case, "NORTH" as 0 and "west" as 3.
        std::int32_t count, direction;
        std::uint32_t colors;
        std::uint16_t worn;
        // Defaults to 2 when absent and is raised to at least 1, so "0.5" gives 1.
        float times;
        // The two flags read their text differently: "animate" set to "false" still turns
        // animation on, while "crop" set to "false" stays off.
        bool animate, crop;
    } cases[] = {
        {{{"item", "12"}, {"count", "12abc"}}, Thing::Kind::Item, 12, 12, 2, 0, 0, 2, false, false},
        {{{"item", "4294967296"}, {"count", "0"}},
         Thing::Kind::Item,
         0,
         1,
         2,
         0,
         0,
         2,
         false,
         false},
        {{{"item", "x"}, {"times", "0.5"}, {"animate", "false"}},
         Thing::Kind::Item,
         0,
         1,
         2,
         0,
         0,
         1,
         true,
         false},
        {{{"creature", "130"},
          {"item", "9"},
          {"dir", "7"},
          {"colors", "4294967295"},
          {"worn", "65536"},
          {"crop", "1"},
          {"times", "3"}},
         Thing::Kind::Creature,
         130,
         1,
         3,
         0xFFFFFFFFu,
         0,
         3,
         false,
         true},
        {{{"creature", "5"},
          {"dir", "NORTH"},
          {"colors", "4294967296"},
          {"worn", "65535"},
          {"crop", "false"}},
         Thing::Kind::Creature,
         5,
         1,
         0,
         0,
         65535,
         2,
         false,
         false},
        {{{"creature", "5"}, {"dir", "west"}},
         Thing::Kind::Creature,
         5,
         1,
         3,
         0,
         0,
         2,
         false,
         false},
    };
    view.setNow(12.5);
    for (const auto& c : cases) {
        ElementPtr e = Element::make("slot");
        for (const auto& [n, v] : c.attributes) e->attributes.set(n, v);
        const Thing t = view.thingOf(*e);
        const std::string name = c.attributes.front().second;
        EXPECT_EQ(t.kind, c.kind) << name;
        EXPECT_EQ(t.id, c.id) << name;
        EXPECT_EQ(t.count, c.count) << name;
        EXPECT_EQ(t.direction, c.direction) << name;
        EXPECT_EQ(t.colors, c.colors) << name;
        EXPECT_EQ(t.worn, c.worn) << name;
        EXPECT_EQ(t.times, c.times) << name;
        EXPECT_EQ(t.animate, c.animate) << name;
        EXPECT_EQ(t.crop, c.crop) << name;
        EXPECT_EQ(t.clock, 12.5);
        EXPECT_EQ(t.alpha, 255);
    }
}

// Handlers that unload the module of the element they run for: nothing the
// view held of it is touched afterwards (the sanitizer build checks).
TEST_F(Input, HandlersMayUnloadTheirOwnModule) {
    // Kept as a description, not as elements, because each case destroys the tree and the next
    // must build a fresh one.
    const Node screen{
        "window",
        {},
        {{"slot", {{"item", "7"}, {"on:click", "click"}, {"on:rightclick", "rclick"}}, {}, "s"},
         {"button", {{"on:click", "click"}, {"on:enter", "enter"}}, {}, "b"},
         {"slot", {{"item", "1"}}, {}, "t"}},
        "w"};
    const struct {
        const char* handler;
        std::vector<InputEvent> events;
    } cases[] = {
        {"click", {press(20, 50), release(20, 50)}},
        {"click", {press(120, 50), release(120, 50)}},
        {"rclick", {press(20, 50, 1), release(20, 50, 1)}},
        {"enter", {moveTo(120, 50), moveTo(20, 50)}},
    };
    for (const auto& c : cases) {
        Element& w = add(screen, {0, 0, 200, 200});
        byId("s").box = {10, 40, 32, 32};
        byId("b").box = {110, 40, 32, 32};
        byId("t").box = {60, 40, 32, 32};
        (void)w;
        unloadOn = c.handler;
        for (const InputEvent& e : c.events) view.handleEvent(e);
        // The lookup finds nothing only if the handler really ran and unloaded the module, so this
        // also guards against a case whose events miss their element.
        EXPECT_EQ(view.find("s", -1), nullptr) << c.handler;
    }
    // A drop whose hook unloads the module.
    add(screen, {0, 0, 200, 200});
    byId("s").box = {10, 40, 32, 32};
    byId("t").box = {60, 40, 32, 32};
    view.hooks.dropped = [this](Element& s, Element&) { view.unloadModule(s.root().module); };
    run({press(20, 50), moveTo(70, 50), release(70, 50), moveTo(20, 50)});
    EXPECT_EQ(view.find("s", -1), nullptr);
}

// A list of three rows 20 high in a window, an input and a slider beside it.
class Controls : public Input {
  protected:
    // With no layout running, the rows and their boxes are made by hand. They must agree with the
    // list's state: three rows of 20 fill the view height of 60, at y = 30, 50 and 70. The
    // controls start at 30, just below the title bar of 28.
    void SetUp() override {
        Input::SetUp();
        add({"window",
             {},
             {{"list", {{"on:select", "select"}, {"on:activate", "activate"}}, {}, "list"},
              {"input", {{"value", "hello"}, {"on:change", "change"}}, {}, "in"},
              {"slider",
               {{"min", "0"},
                {"max", "100"},
                {"step", "0"},
                {"value", "50"},
                {"on:change", "slid"}},
               {},
               "sl"},
              {"check", {{"on:change", "checked"}}, {}, "ch"}},
             "w"},
            {0, 0, 300, 200});
        Element& list = byId("list");
        list.list = std::make_unique<ListState>();
        list.list->length = 3;
        list.list->rowHeight = 20;
        list.list->viewHeight = 60;
        list.box = {0, 30, 100, 60};
        for (int i = 1; i <= 3; ++i) {
            Element& row = list.add(Element::make("row"));
            row.id = "r" + std::to_string(i);
            // Rows count from 1, and the list's selection uses the same numbers: a click on the
            // second row gives 2.
            row.rowIndex = i;
            row.box = {0, 30 + 20.0f * float(i - 1), 100, 20};
        }
        byId("in").box = {120, 30, 100, 20};
        byId("sl").box = {120, 60, 100, 20};
        byId("ch").box = {120, 90, 20, 20};
    }
    // Clicks are paired by the view's clock, so tests set the time themselves and do not depend on
    // how fast they run.
    void at(double seconds) { view.setNow(seconds); }
};

TEST_F(Controls, SecondClickOnARowActivatesAndAThirdCountsAsSingle) {
    at(1.0);
    run({press(10, 35), release(10, 35)});
    at(1.2);
    run({press(10, 35), release(10, 35)});
    // Only 0.1 s after the second click, yet it must not activate again: a double click uses up
    // the pair, and the count starts anew.
    at(1.3);
    run({press(10, 35), release(10, 35)});
    at(1.5);
    run({press(10, 55), release(10, 55)}); // another row within 0.4 s
    EXPECT_EQ(log, (Strings{"select@list", "select@list", "activate@list", "select@list",
                            "select@list"}));
    EXPECT_EQ(byId("list").list->selected, 2);
    EXPECT_EQ(view.interaction.focus, &byId("list"));
}

TEST_F(Controls, InputClicksPlaceExtendAndSelectAll) {
    Element& in = byId("in");
    at(1);
    run({press(130, 35), release(130, 35)});
    ASSERT_EQ(view.interaction.focus, &in);
    // Set by hand, so that the anchor checked below does not depend on where the click placed the
    // caret.
    in.caret = in.anchor = 1;
    at(2);
    // Shift+click in the focused input keeps the anchor; the caret moves.
    view.handleEvent(ev(EventType::ButtonDown, 219, 35, 0, kr::input::kShift));
    run({release(219, 35)});
    EXPECT_EQ(in.anchor, 1u);
    EXPECT_EQ(in.caret, 5u);
    // The click with Shift at 2.0 counts as the first of the pair, although it lay elsewhere in
    // the input.
    at(2.1); // a double click selects everything
    run({press(125, 35), release(125, 35)});
    EXPECT_EQ(in.anchor, 0u);
    EXPECT_EQ(in.caret, 5u);
    // Shift+click in an unfocused input places the caret.
    view.setFocus(nullptr);
    // Far enough from the last click that this one cannot count as a double click and select
    // everything.
    at(5);
    view.handleEvent(ev(EventType::ButtonDown, 219, 35, 0, kr::input::kShift));
    EXPECT_EQ(in.anchor, in.caret);
}

TEST_F(Controls, TypingInsertsUnlessCtrlWithoutAlt) {
    // Clicking at the right end puts the caret after "hello", so the typed characters are
    // appended.
    run({press(219, 35), release(219, 35)});
    log.clear();
    // All five are used, but three insert. Ctrl alone marks a shortcut, while Ctrl with Alt is how
    // AltGr arrives and must still type letters such as U+00E9. The control character 8 inserts
    // nothing; deleting is left to the key event.
    EXPECT_EQ(run({typed('!'), typed('x', kr::input::kCtrl),
                   typed(0xE9, kr::input::kCtrl | kr::input::kAlt), typed(8), typed(0x1F600)}),
              "11111");
    // The value is UTF-8: U+00E9 takes two bytes and U+1F600 takes four.
    EXPECT_EQ(byId("in").attribute("value"), "hello!\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(log, (Strings{"change@in", "change@in", "change@in"}));
}

TEST_F(Controls, WheelSlidersScrollListsAndChecksToggleOnRelease) {
    // One notch is 100 / 20 = 5, so the value goes from 50 to 55 and then down by 15 to 40. The
    // handler runs once per wheel event, not once per notch.
    EXPECT_EQ(run({ev(EventType::Wheel, 150, 70, 1), ev(EventType::Wheel, 150, 70, -3)}), "11");
    EXPECT_EQ(byId("sl").attribute("value"), "40"); // step 0: a twentieth of the range
    EXPECT_EQ(log, (Strings{"slid@sl", "slid@sl"}));
    // Thirty rows of 20 make 600 pixels of content in a view of 60, which leaves room to scroll.
    byId("list").list->length = 30;
    run({ev(EventType::Wheel, 10, 40, -1)});
    EXPECT_EQ(byId("list").list->scroll, 60);
    log.clear();
    run({press(125, 95), release(300, 300)}); // released outside: nothing
    run({press(125, 95), release(125, 95)});
    EXPECT_EQ(log, (Strings{"checked@ch"}));
    EXPECT_TRUE(byId("ch").on);
    EXPECT_EQ(run({ev(EventType::Wheel, 400, 400, 1)}), "0");
}

TEST_F(Controls, HandlersUnloadingTheirModuleOnSelectActivateAndChange) {
    const struct {
        const char* handler;
        std::vector<InputEvent> events;
    } cases[] = {
        {"select", {press(10, 35), release(10, 35)}},
        {"activate", {press(10, 35), release(10, 35), press(10, 35), release(10, 35)}},
        {"change", {press(130, 35), release(130, 35), typed('a'), typed('b')}},
        {"slid", {press(130, 65), moveTo(160, 65), release(160, 65)}},
        {"checked", {press(125, 95), release(125, 95)}},
    };
    bool first = true;
    for (const auto& c : cases) {
        // The fixture has already built the screen for the first case. Later cases need it built
        // again, since the handler before them unloaded it.
        if (!first) SetUp();
        first = false;
        unloadOn = c.handler;
        // Several cases go on sending events after the unload, such as the second character after
        // "change", so the view must have dropped its focus and pressed element by then.
        for (const InputEvent& e : c.events) view.handleEvent(e);
        EXPECT_EQ(view.find("list", -1), nullptr) << c.handler;
    }
}

// Every kind on one screen: Tab and Shift+Tab reach only the enabled, shown
// inputs and lists, and wrap; each is then worked by keys alone, as the
// gamepad functions send them.
TEST_F(Input, KeyboardReachesEveryInputAndList) {
    add({"window",
         {},
         {{"label", {{"text", "l"}}},
          {"button", {{"text", "b"}}},
          {"input", {{"value", ""}, {"on:change", "typed"}}, {}, "first"},
          {"check"},
          {"slider"},
          {"combo"},
          {"input", {}, {}, "off"},
          {"list", {{"on:select", "sel"}}, {}, "rows"},
          {"input", {}, {}, "hidden"},
          {"tabs", {}, {{"column", {{"title", "t"}}, {{"input", {}, {}, "paged"}}}}}},
         "w"},
        {0, 0, 300, 300});
    // Together with the hidden input below, this places elements that Tab must pass over on both
    // sides of the list.
    byId("off").disabled = true;
    byId("hidden").shown = false;
    Element& rows = byId("rows");
    rows.list = std::make_unique<ListState>();
    rows.list->length = 5;
    rows.list->viewHeight = 100;
    rows.list->rowHeight = 20;
    view.setFocus(&byId("first"));
    std::vector<std::string> visited;
    // Four steps through three stops, so the fourth shows that the cycle repeats in the same
    // order.
    for (int i = 0; i < 4; ++i) {
        run({keyDown(9)});
        visited.push_back(view.interaction.focus ? view.interaction.focus->id : "-");
    }
    EXPECT_EQ(visited, (Strings{"rows", "paged", "first", "rows"}));
    run({keyDown(9, kr::input::kShift)});
    EXPECT_EQ(view.interaction.focus->id, "first");
    // Two characters and a Backspace leave "h", and the deletion reports a change too: hence three
    // "typed" entries in the log.
    EXPECT_EQ(run({typed('h'), typed('i'), keyDown(8)}), "111");
    EXPECT_EQ(byId("first").attribute("value"), "h");
    run({keyDown(9)});
    // The Down key selects the first row when none is selected, so two presses reach row 2.
    EXPECT_EQ(run({keyDown(40), keyDown(40)}), "11");
    EXPECT_EQ(rows.list->selected, 2);
    EXPECT_EQ(log, (Strings{"typed@first", "typed@first", "typed@first", "sel@rows", "sel@rows"}));
}

TEST_F(Input, ThresholdsScaleAndTheGlobeWheelZoomsByAtMostFourSteps) {
    view.setScale(2);
    add({"window", {}, {{"slot", {{"item", "7"}, {"on:click", "click"}}, {}, "s"}}, "w"},
        {0, 0, 200, 200});
    // At scale 2 the title bar is 56 high, so the slot is placed from 80 down to stay clear of it.
    byId("s").box = {10, 80, 64, 64};
    run({press(20, 90), moveTo(28, 90), release(28, 90)}); // 8: within 4 scaled
    EXPECT_EQ(log, (Strings{"click@s"}));
    // One pixel more than the scaled limit of 8, and the drag begins.
    run({press(20, 90), moveTo(29, 90)});
    EXPECT_TRUE(view.interaction.dragging);
    run({release(29, 90)});

    Element& globe = add({"globe", {{"area", "0 0 1000 1000"}}, {}, "g"}, {300, 0, 200, 200});
    (void)globe;
    const double before = view.globeState(1, "g")->aim;
    EXPECT_EQ(run({ev(EventType::Wheel, 400, 100, 10)}), "1");
    const double after = view.globeState(1, "g")->aim;
    // Ten notches in one event count as four: the factor is 1.28^4, about 2.68, and not 1.28^10,
    // about 11.8. Comparing the ratio keeps the check independent of the aim the globe starts
    // with.
    EXPECT_NEAR(after / before, std::pow(1.28, 4), 1e-9);
}

TEST_F(Input, TooltipCandidatesFollowThePointer) {
    add({"window",
         {},
         {{"panel",
           {{"tooltip", "outer"}},
           {{"label", {}, {}, "inner"}, {"label", {{"tooltip", ""}}, {}, "quiet"}},
           "tipped"},
          {"slot", {}, {}, "s"},
          {"label", {}, {}, "plain"}},
         "w"},
        {0, 0, 300, 300});
    byId("tipped").box = {0, 40, 100, 40};
    byId("inner").box = {0, 40, 50, 40};
    byId("quiet").box = {50, 40, 50, 40};
    byId("s").box = {0, 100, 32, 32};
    byId("plain").box = {0, 150, 50, 20};
    View::Interaction& in = view.interaction;
    // A label without the attribute passes the question to its parent, so "inner" yields "tipped".
    // An empty tooltip stops that search, so "quiet" yields nothing. A slot is a candidate even
    // without the attribute.
    const struct {
        int x, y;
        const char* candidate;
    } cases[] = {{10, 50, "tipped"}, {60, 50, ""}, {10, 110, "s"}, {10, 155, ""}, {10, 250, ""}};
    for (const auto& c : cases) {
        view.setNow(view.now() + 1);
        run({moveTo(c.x, c.y)});
        EXPECT_EQ(in.tooltipCandidate ? in.tooltipCandidate->id : "", c.candidate)
            << c.x << "," << c.y;
    }
    run({moveTo(10, 50)});
    const double since = in.tooltipSince;
    // Time must pass here, or an unwanted restart of the tooltip's delay would give the same value
    // and go unnoticed.
    view.setNow(view.now() + 1);
    run({moveTo(20, 60)}); // the same candidate: only the point follows
    EXPECT_EQ(in.tooltipSince, since);
    EXPECT_EQ(in.tooltipX, 20);
    run({keyDown(65)}); // a key puts the candidate aside
    EXPECT_EQ(in.tooltipDone, in.tooltipCandidate);
}

TEST_F(Input, WorldMapPansInWholeCellsAndClicksWithoutMotion) {
    add({"worldmap", {{"zoom", "4"}, {"on:pan", "pan"}, {"on:click", "click"}}, {}, "map"},
        {0, 0, 200, 200});
    Element& map = byId("map");
    std::vector<std::pair<int, int>> pans;
    // The pan is handed over in the element's fields, so it has to be copied while the handler
    // runs; the next pan replaces it.
    view.hooks.emit = [&](const std::string& h, Element& e) {
        log.push_back(h);
        if (h == "pan") pans.emplace_back(e.map.panX, e.map.panY);
    };
    // At zoom 4 a cell is 4 pixels. Moving 3 pans nothing and 5 pans one cell, with 1 pixel
    // carried over. The last move is 3 more across, which completes the second cell only with that
    // rest, and 8 up, which is two cells. The map moves against the pointer, hence the signs.
    EXPECT_EQ(run({press(10, 10), moveTo(13, 10), moveTo(15, 10), moveTo(18, 2), release(18, 2)}),
              "11111");
    EXPECT_EQ(pans, (std::vector<std::pair<int, int>>{{-1, 0}, {-1, 2}}));
    log.clear();
    // Three pixels each way is less than a cell, so nothing pans and the release counts as a
    // click.
    run({press(30, 30), moveTo(33, 33), release(33, 33)});
    EXPECT_EQ(log, (Strings{"click"}));
    EXPECT_EQ(view.interaction.panElement, nullptr);
    (void)map;
}

} // namespace
