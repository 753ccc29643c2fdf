// The robot input functions through a module: each call's queued events
// against the events a real mouse and keyboard send, the key names against
// their virtual-key codes, the refusals, and the element read-back.
#include "gameapi/robot_functions.hpp"
#include "tests/script/host_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using kr::input::EventType;
using kr::input::InputEvent;
using kr::script::test::HostTest;

// The defaults leave the key or button code and the modifiers at 0, so a plain move and a left
// button event need only a position. In the tables below button code 1 goes with the right button
// and 2 with the middle one.
InputEvent event(EventType type, std::int32_t x, std::int32_t y, std::int32_t code = 0,
                 std::uint8_t modifiers = 0) {
    InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.code = code;
    e.modifiers = modifiers;
    return e;
}
// Key events are expected at position 0, 0, whatever pointer calls came before.
InputEvent key(EventType type, std::int32_t code, std::uint8_t modifiers = 0) {
    return event(type, 0, 0, code, modifiers);
}
// The code point goes into its own field, not into code, and the remaining fields keep the
// defaults of InputEvent.
InputEvent character(std::uint32_t c) {
    InputEvent e;
    e.type = EventType::Character;
    e.character = c;
    return e;
}

constexpr auto Move = EventType::PointerMove, Down = EventType::ButtonDown,
               Up = EventType::ButtonUp, KeyDown = EventType::KeyDown, KeyUp = EventType::KeyUp;

class RobotTest : public HostTest {
  protected:
    kr::script::RobotHands hands{host};
    // The functions are offered before a module is loaded, since run() calls kr.robot while its
    // module loads.
    RobotTest() { kr::script::offerRobotHands(hands); }

    // Runs one statement in a fresh module; its queued events.
    std::vector<InputEvent> run(const std::string& statement) {
        // Without this the events of the previous statement would be counted with those of the new
        // one.
        hands.queue.clear();
        // The pcall turns a refusal into the module's globals ok and err, so the module still
        // loads and a test can read err back with text().
        load("m" + std::to_string(++modules), "ok, err = pcall(function() " + statement + " end)");
        return hands.queue;
    }
    // The counter also names the latest module: after run(), "m" + std::to_string(modules) is the
    // one whose err a test wants, and the first is "m1".
    int modules = 0;
};

TEST_F(RobotTest, CallsQueueTheirEvents) {
    struct Case {
        const char* statement;
        std::vector<InputEvent> events;
    };
    // Modifiers add up as bits: shift 1, ctrl 2, alt 4, so 'ctrl+shift' is 3 and 'shift+alt+' is
    // 5. Names match by case, so 'Ctrl' adds nothing. Coordinates are cut toward zero (1.9 to 1,
    // -2.9 to -2), NaN or a missing one becomes 0, and 1e300 stops at the largest 32-bit integer.
    // The drag to 3, -3 passes its midpoint 1.5, -1.5 as 1, -1. A lone UTF-8 lead byte is typed as
    // U+FFFD.
    const Case cases[] = {
        {"kr.robot.click(100, 50)",
         {event(Move, 100, 50), event(Down, 100, 50), event(Up, 100, 50)}},
        {"kr.robot.click(1, 2, 'ctrl+shift')",
         {event(Move, 1, 2, 0, 3), event(Down, 1, 2, 0, 3), event(Up, 1, 2, 0, 3)}},
        {"kr.robot.click(1, 2, 'Ctrl')", {event(Move, 1, 2), event(Down, 1, 2), event(Up, 1, 2)}},
        {"kr.robot.rightClick(1.9, -2.9, 'shift+alt+')",
         {event(Move, 1, -2, 0, 5), event(Down, 1, -2, 1, 5), event(Up, 1, -2, 1, 5)}},
        {"kr.robot.middleClick('7', 8, 'ctrl')",
         {event(Move, 7, 8), event(Down, 7, 8, 2), event(Up, 7, 8, 2)}},
        {"kr.robot.bothClick(3, 4)",
         {event(Move, 3, 4), event(Down, 3, 4, 0), event(Down, 3, 4, 1), event(Up, 3, 4, 0),
          event(Up, 3, 4, 1)}},
        {"kr.robot.drag(0, 0, 3, -3)",
         {event(Move, 0, 0), event(Down, 0, 0), event(Move, 1, -1), event(Move, 3, -3),
          event(Up, 3, -3)}},
        {"kr.robot.press(5, 6) kr.robot.release(7, 8)",
         {event(Move, 5, 6), event(Down, 5, 6), event(Move, 7, 8), event(Up, 7, 8)}},
        {"kr.robot.move(0/0, 1e300)", {event(Move, 0, 2147483647)}},
        {"kr.robot.wheel(1, 2) kr.robot.wheel(1, 2, -2)",
         {event(EventType::Wheel, 1, 2, 1), event(EventType::Wheel, 1, 2, -2)}},
        {"kr.robot.key('ctrl+s')", {key(KeyDown, 83, 2), key(KeyUp, 83, 2)}},
        {"kr.robot.hold('shift+up', true)", {key(KeyDown, 38, 1)}},
        {"kr.robot.hold('up')", {key(KeyUp, 38)}},
        {"kr.robot.type('\xc3\xa9!')", {character(233), character(33)}},
        {"kr.robot.type('a\xc3')", {character('a'), character(0xFFFD)}},
        {"kr.robot.type('')", {}},
        {"kr.robot.move() kr.robot.key('nope')", {event(Move, 0, 0)}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.statement), c.events) << c.statement;
}

TEST_F(RobotTest, KeyNames) {
    // Function keys count up from f1 at 112, so f24 is 112 + 23 = 135. A lone "f" is the letter,
    // 70, and a letter gives the same code in either case.
    const std::pair<const char*, std::int32_t> known[] = {
        {"enter", 13}, {"tab", 9},     {"escape", 27},   {"backspace", 8}, {"delete", 46},
        {"left", 37},  {"right", 39},  {"up", 38},       {"down", 40},     {"home", 36},
        {"end", 35},   {"pageup", 33}, {"pagedown", 34}, {"space", 32},    {"f1", 112},
        {"f9", 120},   {"f10", 121},   {"f24", 135},     {"a", 65},        {"A", 65},
        {"z", 90},     {"7", 55},      {"0", 48},        {"f", 70}};
    for (const auto& [name, code] : known) EXPECT_EQ(kr::script::keyCode(name), code) << name;
    // Longer names match in lower case only, and a function key takes a plain number from 1 to 24
    // with no leading zero or trailing text.
    for (const char* name : {"Enter", "F1", "f0", "f25", "f1x", "f01", "", "ab", "+", "é"})
        EXPECT_EQ(kr::script::keyCode(name), std::nullopt) << name;

    run("kr.robot.key('ctrl+F1')");
    EXPECT_NE(text("m" + std::to_string(modules), "err").find("kr.robot.key: no key called 'F1'"),
              std::string::npos);
    // The valid 'ctrl+' before the unknown name must leave no event behind.
    EXPECT_TRUE(hands.queue.empty());
    run("kr.robot.hold('Enter', true)");
    EXPECT_NE(
        text("m" + std::to_string(modules), "err").find("kr.robot.key: no key called 'Enter'"),
        std::string::npos);
}

TEST_F(RobotTest, ArrowsAndReadBackWithoutView) {
    // This is the first run() of the test, so 'm1' is the very module that asks. With no view
    // there is no element to find, and both lookups answer nil.
    run("kr.robot.arrows(1.7, -1, 'ctrl') r = tostring(kr.robot.rect('m1', 'x')) .. "
        "tostring(kr.robot.text('m1', 'x'))");
    EXPECT_EQ(hands.arrowX, 1);
    EXPECT_EQ(hands.arrowY, -1);
    EXPECT_TRUE(hands.arrowCtrl);
    EXPECT_EQ(text("m1", "r"), "nilnil");
    run("kr.robot.arrows(0, 0, 'Ctrl')");
    EXPECT_EQ(hands.arrowX, 0);
    // The flag was true after the first call, so this shows that each call sets it anew.
    EXPECT_FALSE(hands.arrowCtrl);
}

} // namespace
