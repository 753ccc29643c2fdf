// The pad and portal functions through a module: the walk, move and button
// rules with their queued events, the simulated pad's button list, the pad
// table, the create request's five texts and the portal functions away from
// the portal (no link started).
#include "gameapi/pad_functions.hpp"
#include "gameapi/portal_functions.hpp"
#include "tests/script/host_fixture.hpp"
#include "ui/view.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using kr::input::EventType;
using kr::input::InputEvent;
using kr::script::test::HostTest;

// Builds the event a test expects; fields not set here keep their defaults and take part in the
// comparison too.
InputEvent at(EventType type, std::int32_t x, std::int32_t y, std::int32_t code = 0) {
    InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.code = code;
    return e;
}

// The context refers to `input`, `x`, `y` and `queue`, so a Lua call changes these members and the
// test reads them afterwards. They are declared before `context` and therefore outlive it. The
// simulated pad is offered separately and fills `simulated`.
class PadTest : public HostTest {
  protected:
    kr::ui::View ui;
    kr::script::PadInput input;
    std::int32_t x = 100, y = 50;
    std::vector<InputEvent> queue;
    kr::script::PadContext context{host, input, x, y, queue, &ui};
    kr::script::SimulatedPad simulated;
    std::vector<std::pair<double, double>> motors;

    PadTest() {
        // With a size of 640 by 360 the last pointer position is 639,359.
        context.targetSize = [](std::int32_t& w, std::int32_t& h) { w = 640, h = 360; };
        context.rumble = [this](double low, double high) { motors.emplace_back(low, high); };
        kr::script::offerPad(context);
        kr::script::offerRobotPad(host, simulated);
    }
    // Runs statements in a fresh module; its error, empty when none.
    std::string run(const std::string& statements) {
        // `pcall` turns a Lua error into the global `err`, so the module loads either way and the
        // test can compare the message.
        load("m" + std::to_string(++modules), "ok, err = pcall(function() " + statements + " end)");
        return text("m" + std::to_string(modules), "err");
    }
    int modules = 0;
};

TEST_F(PadTest, WalkIsTruncatedAndHeld) {
    struct Case {
        const char* call;
        std::int32_t x, y;
    };
    // Each axis is cut to a whole number and then held to -1, 0 or 1: 5 gives 1 and -0.5 gives 0.
    // NaN and a missing argument give 0, so a call always replaces both axes, and `walk()` stops
    // the walk.
    const Case cases[] = {{"kr.pad.walk(5, -0.5)", 1, 0},
                          {"kr.pad.walk(-3)", -1, 0},
                          {"kr.pad.walk(0/0, -1e300)", 0, -1},
                          {"kr.pad.walk('1', 1)", 1, 1},
                          {"kr.pad.walk()", 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.call), "") << c.call;
        EXPECT_EQ(input.walkX, c.x) << c.call;
        EXPECT_EQ(input.walkY, c.y) << c.call;
    }
}

TEST_F(PadTest, MoveCarriesFractionsAndStopsAtTheEdge) {
    // Three moves add up to 0.9, less than a pixel. The fourth makes 1.2: the pointer moves by 1
    // and 0.2 stays in the carry.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(run("kr.pad.move(0.3, 0)"), "");
    EXPECT_TRUE(queue.empty()) << "a move under a pixel queues nothing";
    EXPECT_FALSE(input.warpPending);
    ASSERT_EQ(run("kr.pad.move(0.3, 0)"), "");
    EXPECT_EQ(x, 101);
    EXPECT_NEAR(input.carryX, 0.2, 1e-9);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0], at(EventType::PointerMove, 101, 50));
    EXPECT_TRUE(input.warpPending);

    // Script distances are in interface units, so at scale 2 a move of 1 is two pixels: 101
    // becomes 103 and 50 becomes 48.
    ui.setScale(2);
    // Removes the 0.2 left from above, so the numbers below come from the new moves alone.
    input.carryX = 0;
    queue.clear();
    ASSERT_EQ(run("kr.pad.move(1, -1)"), "");
    EXPECT_EQ(x, 103);
    EXPECT_EQ(y, 48);
    // A huge move ends at the border of the target, at 639 on the right and 0 at the top.
    ASSERT_EQ(run("kr.pad.move(1e300, -1e300)"), "");
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 0);
    ASSERT_EQ(run("kr.pad.move(0/0, 1/0)"), "");
    EXPECT_EQ(queue.size(), 2u) << "NaN and infinite motion move nothing";
    // This is half a pixel at scale 2, too little to move the pointer. A carry left over from the
    // huge or infinite motion would show up here.
    ASSERT_EQ(run("kr.pad.move(-0.25, 0)"), "");
    EXPECT_EQ(x, 639) << "the carry is a fraction again after the huge move";
}

TEST_F(PadTest, ButtonsWheelAndEscapeQueueAtThePointer) {
    struct Case {
        const char* call;
        std::vector<InputEvent> events;
    };
    // Button 1 is queued with code 1, and the other numbers tried with code 0. The second argument
    // follows Lua's truth, so 'yes' presses and a missing one releases. The wheel loses its
    // fraction toward zero. Escape queues a press and a release with code 27 at 0,0 and not at the
    // pointer.
    const Case cases[] = {
        {"kr.pad.button(1, true)", {at(EventType::ButtonDown, 100, 50, 1)}},
        {"kr.pad.button(2, true)", {at(EventType::ButtonDown, 100, 50, 0)}},
        {"kr.pad.button(0, 'yes')", {at(EventType::ButtonDown, 100, 50, 0)}},
        {"kr.pad.button(1)", {at(EventType::ButtonUp, 100, 50, 1)}},
        {"kr.pad.wheel()", {at(EventType::Wheel, 100, 50, 0)}},
        {"kr.pad.wheel(-2.7)", {at(EventType::Wheel, 100, 50, -2)}},
        {"kr.pad.key('escape')",
         {at(EventType::KeyDown, 0, 0, 27), at(EventType::KeyUp, 0, 0, 27)}},
    };
    for (const Case& c : cases) {
        queue.clear();
        EXPECT_EQ(run(c.call), "") << c.call;
        EXPECT_EQ(queue, c.events) << c.call;
    }
    // The name is matched with its exact case, and a refused key must leave the queue empty.
    for (const char* name : {"'Escape'", "'enter'", "nil"}) {
        queue.clear();
        EXPECT_NE(run(std::string("kr.pad.key(") + name + ")").find("kr.pad.key: only escape"),
                  std::string::npos)
            << name;
        EXPECT_TRUE(queue.empty());
    }
}

TEST_F(PadTest, RumbleIsHeldWithinTheMotorRange) {
    ASSERT_EQ(run("kr.pad.rumble(2, -1) kr.pad.rumble(0.5) kr.pad.rumble(0/0, 1)"), "");
    // Each motor is held between 0 and 1. A missing strength and NaN both count as 0.
    const std::vector<std::pair<double, double>> expected{{1, 0}, {0.5, 0}, {0, 1}};
    EXPECT_EQ(motors, expected);
}

TEST_F(PadTest, RobotPadReadsItsButtonList) {
    struct Case {
        const char* call;
        bool connected;
        std::uint16_t buttons;
        float lx;
    };
    // The second row shows that a is 0x1000, so start adds 0x0010 in the first. Names are not
    // trimmed: " b" with its space is no button and is skipped, as is zz. An empty text is a
    // connected pad with nothing pressed, while nil disconnects it but still stores the axes.
    const Case cases[] = {
        {"kr.robot.pad('a,start', 0.5)", true, 0x1010, 0.5f},
        {"kr.robot.pad('a, b')", true, 0x1000, 0},
        {"kr.robot.pad('up,down,left,right,back,ls,rs,lb,rb,x,y,b,zz')", true, 0xE3EF, 0},
        {"kr.robot.pad('')", true, 0, 0},
        {"kr.robot.pad(nil, 1)", false, 0, 1},
        {"kr.robot.pad()", false, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.call), "") << c.call;
        EXPECT_EQ(simulated.connected, c.connected) << c.call;
        EXPECT_EQ(simulated.state.buttons, c.buttons) << c.call;
        EXPECT_EQ(simulated.state.lx, c.lx) << c.call;
    }
    // The values are not limited to the range of a real stick or trigger. 1e300 does not fit a
    // float and arrives as infinity.
    ASSERT_EQ(run("kr.robot.pad('a', 0, 3, 0, 0, 2, 1e300)"), "");
    EXPECT_EQ(simulated.state.ly, 3.0f) << "axes are taken as given";
    EXPECT_EQ(simulated.state.lt, 2.0f);
    EXPECT_TRUE(std::isinf(simulated.state.rt));
}

TEST_F(PadTest, PadTableNamesEveryButton) {
    // The handlers have to be registered before the events are emitted, since they are what stores
    // the values in the module's globals.
    load("listener", "kr.on('pad', function(t) pad = t end) "
                     "kr.on('pad.connected', function(on) connected = on end)");
    kr::script::PadState state;
    state.buttons = 0x8001;
    state.lx = 0.25f;
    state.ry = -1;
    state.rt = 1;
    kr::script::emitPadConnected(host, true);
    kr::script::emitPad(host, state);
    EXPECT_EQ(text("listener", "connected"), "true");
    // Goes through the whole button table, so the buttons that are not pressed must be there as
    // false and not be missing.
    for (const kr::script::PadButton& b : kr::script::kPadButtons)
        EXPECT_EQ(text("listener", "pad." + std::string(b.name)),
                  (b.mask & 0x8001) != 0 ? "true" : "false")
            << b.name;
    // 0.25, -1 and 1 have exact float values, so they can be compared without a tolerance.
    EXPECT_EQ(global("listener", "pad.lx").number, 0.25);
    EXPECT_EQ(global("listener", "pad.ry").number, -1);
    EXPECT_EQ(global("listener", "pad.rt").number, 1);
    EXPECT_EQ(global("listener", "pad.lt").number, 0);
}

// Puts the portal functions over a link that is never started. The three flags are handed to the
// context and set by the tests to say where the player is. Logins end in the callback below, so no
// connection is made.
class PortalTest : public HostTest {
  protected:
    kr::net::PortalLink link;
    bool atPortal = false, viaPortal = false, leave = false;
    kr::script::PortalContext context{host, link, atPortal, viaPortal, leave};
    std::vector<std::string> logins;

    PortalTest() {
        // Writes each login down as account/password/keep or forget and answers true, as a login
        // that was accepted would.
        context.login = [this](const std::string& account, kr::net::SecretBytes& password,
                               kr::script::KeepLogin keep) {
            logins.push_back(account + "/" + std::string(password.text()) + "/" +
                             (keep == kr::script::KeepLogin::Yes ? "keep" : "forget"));
            return true;
        };
        kr::script::offerPortal(context);
        // Offers `kr.texts`, which passes its arguments to `createTexts`. The bar after each text
        // makes empty ones visible and shows how many there are.
        host.offer("", "texts", [](kw::script::Call& c) {
            std::string all;
            for (const std::string& t : kr::script::createTexts(c)) all += t + "|";
            c.push(kw::script::Value(all));
        });
    }
    // Evaluates an expression in a new module and returns its first value as text, so nil and
    // false can be compared as strings.
    std::string eval(const std::string& expression) {
        load("m" + std::to_string(++modules), "result = tostring(" + expression + ")");
        return text("m" + std::to_string(modules), "result");
    }
    int modules = 0;
};

TEST_F(PortalTest, CreateSendsFiveTexts) {
    struct Case {
        const char* args;
        const char* texts;
    };
    // The second text is 1 only for 1 or '1'; true and 1.5 give 0. The others lose their fraction
    // and stop at the 64-bit limits. NaN and missing third and fourth arguments give -1. For the
    // fifth, leaving it out gives 0 but writing nil gives -1.
    const Case cases[] = {
        {"'Ana', 1, 3, 7", "Ana|1|3|7|0|"},
        {"'Ana', true", "Ana|0|-1|-1|0|"},
        {"'Ana', 1, 2.9, -2.9, nil", "Ana|1|2|-2|-1|"},
        {"'Ana', '1', '12', 0/0, 1/0", "Ana|1|12|-1|9223372036854775807|"},
        {"12, 1.5, -1/0, 1e300, -5", "12|0|-9223372036854775808|9223372036854775807|-5|"},
        {"", "|0|-1|-1|0|"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(std::string("kr.texts(") + c.args + ")"), c.texts);
}

TEST_F(PortalTest, AwayFromThePortalNothingStarts) {
    // Each call answers false instead of raising an error, and the empty `logins` below shows that
    // not even the login callback was reached.
    for (const char* call :
         {"kr.portal.login('ana', 'pw', true)", "kr.portal.again()", "kr.portal.create('a', 1)",
          "kr.portal.password('x')", "kr.portal.email('x')", "kr.portal.enter('Ana')",
          "kr.portal.waiting()", "kr.portal.leave()"})
        EXPECT_EQ(eval(call), "false") << call;
    EXPECT_EQ(eval("kr.portal.state()"), "idle");
    // `kept` returns no value at all here, not nil, which only `select('#')` can tell apart.
    EXPECT_EQ(eval("select('#', kr.portal.kept())"), "0");
    EXPECT_TRUE(logins.empty());

    // The same call now has two meanings: away from the portal it raises the `leave` flag, and at
    // the portal it lowers it again and answers false.
    viaPortal = true;
    EXPECT_EQ(eval("kr.portal.leave()"), "true") << "in the world after a portal login";
    EXPECT_TRUE(leave);
    atPortal = true;
    EXPECT_EQ(eval("kr.portal.leave()"), "false") << "at the portal it withdraws the request";
    EXPECT_FALSE(leave);
}

TEST_F(PortalTest, AtThePortalLoginsKeepOnlyOnTrue) {
    atPortal = true;
    // The third argument must be the value true itself. 'yes' would count as true in Lua, but is
    // recorded as forget, just like a missing argument.
    EXPECT_EQ(eval("kr.portal.login('ana', 'pw', true)"), "true");
    EXPECT_EQ(eval("kr.portal.login('ana', 'pw', 'yes')"), "true");
    EXPECT_EQ(eval("kr.portal.login('ana', 'pw')"), "true");
    EXPECT_EQ(eval("kr.portal.again()"), "false") << "no kept login";
    // Not listed: the link refuses every request and sends nothing.
    EXPECT_EQ(eval("kr.portal.create('a', 1, 2, 3, 4)"), "false");
    EXPECT_EQ(eval("kr.portal.enter('Ana')"), "false");
    const std::vector<std::string> expected{"ana/pw/keep", "ana/pw/forget", "ana/pw/forget"};
    EXPECT_EQ(logins, expected);
}

TEST(PortalStateNames, EveryLinkState) {
    // The index is the state's number. Three states in a row share the name asking, and 9, the
    // number after failed, reads as idle.
    const char* names[] = {"idle",   "asking",   "asking", "asking", "listed",
                           "acting", "entering", "done",   "failed", "idle"};
    for (int state = 0; state < 10; ++state)
        EXPECT_EQ(kr::script::portalStateName(state), names[state]) << state;
    EXPECT_EQ(kr::script::portalActionName(1), "create");
    EXPECT_EQ(kr::script::portalActionName(2), "password");
    EXPECT_EQ(kr::script::portalActionName(7), "email");
}

} // namespace
