// Key routing over a recording host port: actions run on presses and are
// held until their key is let go, the capture of one chord, and steering.
#include "base/script/engine.hpp"
#include "script/key_routing.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace kr::script {
namespace {

using kw::script::Ref;
using kw::script::Value;
constexpr std::uint8_t C = modifier::ctrl, S = modifier::shift;

// Builds one log line from a head and its arguments. For example "input.refused" with the argument
// map becomes "input.refused map". A nil argument is spelled out so that it can be told from a
// missing one.
std::string line(std::string_view head, const std::vector<Value>& args) {
    std::string out(head);
    for (const Value& v : args) out += " " + (v.kind == Value::Nil ? std::string("nil") : v.text());
    return out;
}

// Stands in for the host and writes calls, events and refreshes into one log, so the tests check
// their order as well as their content. Modules 1 and 2 count as loaded until a test changes the
// set.
struct RecordingPort : KeyRouting::Port {
    bool focus = false;
    std::set<std::int32_t> loaded{1, 2};
    std::set<std::int32_t> excluded;
    std::vector<std::string> log;
    std::function<void()> during; // runs inside the next call

    bool viewHasFocus() override { return focus; }
    bool moduleLoaded(std::int32_t m) override { return loaded.count(m) > 0; }
    bool restricted(std::int32_t m) override { return excluded.count(m) > 0; }
    void callFunction(std::int32_t m, const Ref& fn, const std::string& label,
                      std::vector<Value> args) override {
        EXPECT_FALSE(fn.empty());
        log.push_back(line(std::to_string(m) + " " + label, args));
        // during is emptied before it runs, so a nested call made from inside it can't start it
        // again. The log line is already written by then, which puts the outer call ahead of
        // whatever it causes.
        if (auto f = std::exchange(during, nullptr)) f();
    }
    void emitEvent(std::string_view event, std::vector<Value> args) override {
        log.push_back(line(event, args));
    }
    void refreshChanged(std::int32_t m) override { log.push_back("refresh " + std::to_string(m)); }
    // Hands over the log and leaves it empty, so each check covers just what happened since the
    // one before.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

class KeyRoutingTest : public ::testing::Test {
  protected:
    // Module 1 owns map and module 2 owns chat and help, which lets a test restrict or unload one
    // owner and leave the other. The ASSERT sits in add because gtest's fatal checks need a
    // function returning void, which a constructor is not.
    KeyRoutingTest() : routing(actions, port) {
        add("map", "M", 1);
        add("chat", "Ctrl+K", 2);
        add("help", "F1", 2);
    }
    void add(std::string name, std::string_view chord, std::int32_t module) {
        Actions::Action a;
        a.name = std::move(name);
        parseChord(chord, a.defaultChord);
        a.module = module;
        // A table is enough as the function: the port never runs it and just checks that the
        // reference isn't empty.
        a.function = engine.newTable();
        std::string error, warning;
        ASSERT_TRUE(actions.declare(std::move(a), {}, error, warning));
    }
    using Lines = std::vector<std::string>;

    // Members are built in this order and destroyed in reverse. routing goes first, before the
    // actions and port it was given, and the engine outlives the references held by actions.
    kw::script::Engine engine;
    Actions actions;
    RecordingPort port;
    KeyRouting routing;
};

TEST_F(KeyRoutingTest, PressesRunActionsAndReleasesEndThem) {
    EXPECT_TRUE(routing.keyDown('K', C, false));
    EXPECT_EQ(port.take(), (Lines{"2 action 'chat' chat", "refresh 0"}));
    // The repeat still returns true, so the key counts as taken. It adds no second held entry
    // either: the count below is two, chat and map.
    EXPECT_TRUE(routing.keyDown('K', C, true)); // a repeat runs nothing
    EXPECT_TRUE(routing.keyDown('M', 0, false));
    EXPECT_FALSE(routing.keyDown('K', 0, false)); // no action holds plain K
    // The modifiers have to match exactly, so Shift+M doesn't run the action on plain M.
    EXPECT_FALSE(routing.keyDown('M', S, false));
    ASSERT_EQ(routing.held().size(), 2u);
    port.take();
    // keyUp gets no modifiers. The action ends with its main key, whether or not Ctrl is still
    // down.
    routing.keyUp('K');
    EXPECT_EQ(port.take(), (Lines{"input.release chat"}));
    routing.keyUp('K');
    EXPECT_TRUE(port.take().empty());
    // map has been held since the first round, so chat, started again here, now comes after it.
    routing.keyDown('K', C, false);
    port.take();
    routing.keyUp(0); // focus lost: every held action, in the order they started
    EXPECT_EQ(port.take(), (Lines{"input.release map", "input.release chat"}));
    EXPECT_TRUE(routing.held().empty());
}

TEST_F(KeyRoutingTest, FocusRestrictionAndUnloadedModules) {
    port.focus = true;
    EXPECT_FALSE(routing.keyDown('M', 0, false));
    EXPECT_TRUE(routing.keyDown(112, 0, false)); // function keys pass a focused field
    EXPECT_EQ(port.take(), (Lines{"2 action 'help' help", "refresh 0"}));
    port.focus = false;
    port.excluded = {1};
    // A restricted module's action takes the key but isn't run: the refused event stands in for
    // the call, with no refresh and no held entry.
    EXPECT_TRUE(routing.keyDown('M', 0, false));
    EXPECT_EQ(port.take(), (Lines{"input.refused map"}));
    port.loaded = {2};
    // With module 1 gone the press isn't taken, although the module is still in excluded. The next
    // take shows that it logged nothing, not even a refusal.
    EXPECT_FALSE(routing.keyDown('M', 0, false));
    EXPECT_EQ(routing.held().size(), 1u); // only help
    // A held entry whose module went meanwhile still ends with its release.
    port.loaded = {};
    // The release is an event and not a call into the module, so it goes out with no module loaded
    // at all.
    routing.keyUp(112);
    EXPECT_EQ(port.take(), (Lines{"input.release help"}));
}

TEST_F(KeyRoutingTest, ActionThatForgetsItselfWhileRunning) {
    // The action is removed while its own call is still running. The later release must therefore
    // come from the held entry and not from a new lookup in actions.
    port.during = [&] { actions.forget("chat", 2); };
    EXPECT_TRUE(routing.keyDown('K', C, false));
    EXPECT_EQ(port.take(), (Lines{"2 action 'chat' chat", "refresh 0"}));
    routing.keyUp('K');
    EXPECT_EQ(port.take(), (Lines{"input.release chat"}));
}

TEST_F(KeyRoutingTest, CaptureTakesOneNamedChord) {
    Ref fn = engine.newTable();
    routing.capture(1, fn);
    // The steps share one capture. The first four must leave it pending with nothing logged, so
    // that Shift+Esc can end it and the last step finds none.
    struct Step {
        std::int32_t key;
        std::uint8_t mods;
        bool repeat;
        Lines expected;
    } steps[] = {
        {16, S, false, {}},   // Shift alone
        {17, C, false, {}},   // Ctrl alone
        {'K', C, true, {}},   // a repeat
        {0xBA, 0, false, {}}, // a key without a name
        {27, S, false, {"1 kr.input.capture Shift+Esc", "refresh 1"}},
        {'K', C, false, {}}, // the capture is over
    };
    for (const Step& s : steps) {
        routing.captureKey(s.key, s.mods, s.repeat);
        EXPECT_EQ(port.take(), s.expected) << s.key;
    }
    routing.capture(1, fn);
    // Esc without modifiers gives the capture up and the function gets nil, whereas Shift+Esc
    // above was taken as a chord.
    routing.captureKey(27, 0, false);
    EXPECT_EQ(port.take(), (Lines{"1 kr.input.capture nil", "refresh 1"}));
    routing.capture(1, fn);
    routing.cancelCapture(); // a mouse press
    EXPECT_EQ(port.take(), (Lines{"1 kr.input.capture nil", "refresh 1"}));
    routing.cancelCapture();
    EXPECT_TRUE(port.take().empty());
}

TEST_F(KeyRoutingTest, NewCaptureEndsThePendingOneAndMayStartInsideTheCall) {
    Ref fn = engine.newTable();
    routing.capture(1, fn);
    // The earlier owner is told nil before it is replaced, so a module waiting for a key always
    // hears an end here.
    routing.capture(2, fn);
    EXPECT_EQ(port.take(), (Lines{"1 kr.input.capture nil", "refresh 1"}));
    EXPECT_EQ(routing.captureOwner(), 2);
    // The pending capture has to be cleared before its function is called. Cleared afterwards, the
    // one started inside the call would be lost and captureOwner below would not be 2.
    port.during = [&] { routing.capture(2, fn); }; // ask for the next key again
    routing.captureKey('J', 0, false);
    EXPECT_EQ(port.take(), (Lines{"2 kr.input.capture J", "refresh 2"}));
    EXPECT_EQ(routing.captureOwner(), 2);
    routing.capture(1, Ref()); // nil gives up any module's capture
    EXPECT_EQ(port.take(), (Lines{"2 kr.input.capture nil", "refresh 2"}));
    routing.capture(2, fn);
    routing.dropModule(2); // unloaded: no call
    EXPECT_FALSE(routing.capturing());
    EXPECT_TRUE(port.take().empty());
}

// Just the signs of dx and dy count: -5,3 gives 4 as -1,1 would. Straight ways are 0 for dy below
// zero, 1 for dx above, 2 for dy above and 3 for dx below. Diagonals are 4 for (-,+), 5 for (+,+),
// 6 for (-,-) and 7 for (+,-). A change of Ctrl is reported while there is a way, but not at 0,0.
TEST_F(KeyRoutingTest, SteeringHearsEachChangeOnce) {
    struct Frame {
        std::int32_t dx, dy;
        bool ctrl;
        Lines expected;
    } frames[] = {
        {1, 0, false, {"1 kr.input.steer 1 false", "refresh 1"}},
        {1, 0, false, {}},
        {1, 0, true, {"1 kr.input.steer 1 true", "refresh 1"}},
        {0, 0, false, {"1 kr.input.steer nil false", "refresh 1"}},
        {0, 0, true, {}},
        {-1, -1, false, {"1 kr.input.steer 6 false", "refresh 1"}},
        {1, -1, false, {"1 kr.input.steer 7 false", "refresh 1"}},
        {-5, 3, true, {"1 kr.input.steer 4 true", "refresh 1"}},
        {0, 2, false, {"1 kr.input.steer 2 false", "refresh 1"}},
        {3, 1, false, {"1 kr.input.steer 5 false", "refresh 1"}},
        {0, -1, false, {"1 kr.input.steer 0 false", "refresh 1"}},
        {-1, 0, false, {"1 kr.input.steer 3 false", "refresh 1"}},
        {0, 0, false, {"1 kr.input.steer nil false", "refresh 1"}},
    };
    routing.steer(1, 0, false); // nobody steers
    EXPECT_TRUE(port.take().empty());
    routing.startSteering(1, engine.newTable());
    for (const Frame& f : frames) {
        routing.steer(f.dx, f.dy, f.ctrl);
        EXPECT_EQ(port.take(), f.expected) << f.dx << "," << f.dy;
    }
    // Left and right together is no way; a new start hears the held arrow again.
    routing.steer(1, 0, false);
    port.take();
    // The new start replaces module 1 without a call to it and forgets the last way, so the
    // unchanged 1,0 is reported to module 2.
    routing.startSteering(2, engine.newTable());
    routing.steer(1, 0, false);
    EXPECT_EQ(port.take(), (Lines{"2 kr.input.steer 1 false", "refresh 2"}));
    routing.stopSteering(1); // not the owner: nothing changes
    EXPECT_EQ(routing.steerOwner(), 2);
    routing.stopSteering(2);
    routing.steer(0, 1, false);
    EXPECT_TRUE(port.take().empty());
}

} // namespace
} // namespace kr::script
