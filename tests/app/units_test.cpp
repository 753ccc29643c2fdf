// Launch-file lines, option scanning, key codes, the desktop scale and the
// frame clock: the parts of the application that need neither a display nor
// a child process.
#include "app/arguments.hpp"
#include "app/clock.hpp"
#include "app/game_txt.hpp"
#include "app/key_map.hpp"
#include "app/window.hpp"
#include "input/input_event.hpp"

#include <SDL_keyboard.h>
#include <chrono>
#include <gtest/gtest.h>

namespace kr::app {
namespace {

using Args = std::vector<std::string>;

// A line that starts with "--" is cut at its first space into an option and one value, which keeps
// its inner spaces. Any other line stays whole as one argument, with its folder names unexpanded.
// Blank lines and lines starting with "#" give nothing. Trailing spaces and carriage returns go
// before the cut, so "--dev " gives no empty value.
TEST(GameTxt, LinesBecomeArguments) {
    struct Case {
        std::string text;
        Args expected;
    };
    // In these cases "{game}" stands for "/g/p" and "{local}" for "/home/a/.local/share". Just one
    // separating space is dropped, so a second one opens the value, and a leading space turns "
    // --dev" into a plain word.
    const Case cases[] = {
        {"", {}},
        {"# only\n\n  \r\n", {}},
        {"--log {local}/x/log.txt\n", {"--log", "/home/a/.local/share/x/log.txt"}},
        {"--title My Game  \r\r\n", {"--title", "My Game"}},
        {"notes\n--dev\n", {"notes", "--dev"}},
        {"--dev \n", {"--dev"}},
        {"--title  two  spaces", {"--title", " two  spaces"}},
        {"x {game}\n", {"x {game}"}},
        {"--a {game}{local}{game}\n", {"--a", "/g/p/home/a/.local/share/g/p"}},
        // The replacement is not searched again, nor is "{game}" made by "{local}".
        {"--a {lo{game}cal}\n", {"--a", "{lo/g/pcal}"}},
        {"#--dev\n --dev\n", {" --dev"}},
        {"--a b\n--a", {"--a", "b", "--a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseGameTxt(c.text, "/g/p", "/home/a/.local/share"), c.expected) << c.text;
    // Here the local folder itself holds the text "{game}". Replacing "{local}" over the whole
    // line and then "{game}" would give "/l//g/p".
    const Args subst = parseGameTxt("--a {local}\n", "/g/p", "/l/{game}");
    EXPECT_EQ(subst, (Args{"--a", "/l/{game}"}));
}

// Replacing in place, moving the rest of the line each time, takes tens of
// seconds on this line (and minutes at the 16 MiB a launch file may hold);
// one pass takes milliseconds.
TEST(GameTxt, ALongLineOfFolderNamesExpandsInOnePass) {
    constexpr std::size_t kRepeats = 160'000; // 2 MB of "{game}{local}"
    std::string text = "--a ", expected;
    for (std::size_t i = 0; i < kRepeats; ++i) text += "{game}{local}", expected += "/g/l";
    // The clock starts after the text is built, so the limit covers the parsing alone.
    const auto start = std::chrono::steady_clock::now();
    const Args args = parseGameTxt(text, "/g", "/l");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(args, (Args{"--a", expected}));
}

// The scan has to know which options take a value, or it would mistake a value for an option.
TEST(Arguments, OptionsAreFoundWhereTheParserFindsThem) {
    EXPECT_TRUE(holdsOption(Args{"p", "--updates", "u"}, "--updates"));
    EXPECT_TRUE(holdsOption(Args{"p", "--dev", "--updates"}, "--updates"));
    // "--title" takes the next word as its value, whatever that word looks like.
    EXPECT_FALSE(holdsOption(Args{"p", "--title", "--updates"}, "--updates"));
    EXPECT_FALSE(holdsOption(Args{"--updates"}, "--updates")); // the program's own name
    // A stray word takes nothing with it, so the scan goes on to the option after it.
    EXPECT_TRUE(holdsOption(Args{"p", "junk", "--updates", "x"}, "--updates"));
}

// A step from a microsecond to a second; the robot run turns it into 64-bit
// microseconds and its pacing into nanoseconds.
TEST(Arguments, AStepOutsideItsRangeIsRefused) {
    struct Case {
        const char* step;
        bool accepted;
    };
    // Both ends of the range, 0.001 and 1000 ms, are accepted. NaN compares false with any bound,
    // so the check must accept what lies inside instead of refusing what lies outside.
    const Case cases[] = {
        {"inf", false},   {"nan", false},    {"-1", false},     {"0", false},
        {"1e300", false}, {"1000.5", false}, {"0.0009", false}, {"1e-300", false},
        {"0.001", true},  {"16.5", true},    {"1000", true},
    };
    for (const Case& c : cases) {
        Arguments a;
        std::string message;
        EXPECT_EQ(parseArguments(Args{"p", "--step-ms", c.step}, a, message), c.accepted) << c.step;
        EXPECT_EQ(message, "") << c.step; // refused as 0 is: the usage alone
    }
}

// A Latin letter is taken from the keycode, so it follows the layout; other layouts' letters fall
// back to the scancode's place. Left and right modifiers share one code, and a key without a code
// gives 0.
TEST(Keys, VirtualKeyCodes) {
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        std::uint16_t mod;
        std::int32_t code;
    };
    // Function keys run on from 112, so F24 is 112 + 23 = 135. Keypad digits are 96 plus the digit
    // with Num Lock on, so 8 gives 104; with it off they become navigation keys.
    const Case cases[] = {
        {SDL_SCANCODE_A, SDLK_a, 0, 'A'},
        {SDL_SCANCODE_Q, SDLK_a, 0, 'A'},              // AZERTY: the letter, not the place
        {SDL_SCANCODE_W, SDL_Keycode(0x0446), 0, 'W'}, // Cyrillic: the US place
        {SDL_SCANCODE_1, SDLK_AMPERSAND, 0, '1'},      // AZERTY digit row
        {SDL_SCANCODE_0, SDLK_0, 0, '0'},
        {SDL_SCANCODE_F1, SDLK_F1, 0, 112},
        {SDL_SCANCODE_F12, SDLK_F12, 0, 123},
        {SDL_SCANCODE_F24, SDLK_F24, 0, 135},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, 104},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, 0, key::kUp},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, 0, key::kInsert},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, 110},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, key::kDelete},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, 13},
        {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, 107},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0, 16},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, 17},
        {SDL_SCANCODE_RALT, SDLK_RALT, 0, 18},
        {SDL_SCANCODE_MODE, SDLK_MODE, 0, 18},
        {SDL_SCANCODE_UP, SDLK_UP, 0, 38},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, 34},
        {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0, 186},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0, 192},
        {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, 0, 222},
        {SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, 0, 226},
        {SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, 0, 93},
        {SDL_SCANCODE_MUTE, SDLK_MUTE, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtualKeyOf(c.scancode, c.keycode, c.mod), c.code) << int(c.scancode);
    // Scancodes below and above SDL's range must give 0 too, so both bounds are checked before any
    // table is read.
    EXPECT_EQ(virtualKeyOf(-1, 0, 0), 0);
    EXPECT_EQ(virtualKeyOf(100000, 0, 0), 0);
}

TEST(Keys, ModifierBits) {
    EXPECT_EQ(modifierBits(KMOD_LSHIFT | KMOD_RCTRL), kShift | kCtrl);
    EXPECT_EQ(modifierBits(KMOD_RALT), kAlt);
    // The mode key counts as Alt, in line with its virtual key code 18 above.
    EXPECT_EQ(modifierBits(KMOD_MODE), kAlt);
    EXPECT_EQ(modifierBits(KMOD_NUM | KMOD_CAPS | KMOD_LGUI), 0);
}

TEST(Window, DesktopScale) {
    struct Case {
        const char* resources;
        const char* gdk;
        float scale;
    };
    // The scale is the dpi over 96: 144 gives 1.5 and 120 gives 1.25. A usable dpi wins over the
    // GDK scale; a zero or unreadable one falls through to it, then to 1. The resource name must
    // open its line, and "2x" is refused whole.
    const Case cases[] = {
        {nullptr, nullptr, 1.0f},
        {"Xft.dpi:\t144\n", nullptr, 1.5f},
        {"Xcursor.size:\t24\nXft.dpi:\t192", "3", 2.0f},
        {"Xft.dpi:\t0\n", "2", 2.0f},
        {"Xft.dpi:\tabc\n", nullptr, 1.0f},
        {"*Xft.dpi:\t144\n", nullptr, 1.0f},
        {"Xft.dpi: 120 \r\n", nullptr, 1.25f},
        {"", "2x", 1.0f},
        {"", "-1", 1.0f},
        {"", "2", 2.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(desktopScale(c.resources, c.gdk), c.scale)
            << (c.resources ? c.resources : "-") << " " << (c.gdk ? c.gdk : "-");
}

TEST(Window, HeldKeysFollowTheEvents) {
    Window window;
    window.queueEvent({EventType::KeyDown, 0, 0, 'W'});
    window.queueEvent({EventType::KeyDown, 0, 0, 300}); // queued, no flag
    EXPECT_TRUE(window.held('W'));
    EXPECT_FALSE(window.held(300));
    window.queueEvent({EventType::KeyUp, 0, 0, 'W'});
    EXPECT_FALSE(window.held('W'));
    window.queueEvent({EventType::KeyDown, 0, 0, 'D'});
    // The key's release may go to another window, so losing focus clears the held flags; otherwise
    // D would stay down.
    window.queueEvent({EventType::FocusLost});
    EXPECT_FALSE(window.held('D'));
    EXPECT_FALSE(window.focused());
    window.queueEvent({EventType::Resize, 640, 480});
    EXPECT_EQ(window.width(), 640);
    std::vector<InputEvent> events;
    // Six events were queued, 300 second among them. Losing focus adds no release for D.
    window.pump(events); // no window: only the queue
    EXPECT_EQ(events.size(), 6u);
    EXPECT_EQ(events[1].code, 300);
}

TEST(Clock, FixedSteps) {
    Stopwatch clock;
    clock.startFixed();
    EXPECT_EQ(clock.advance(), 0);
    EXPECT_EQ(clock.seconds(), 0.0);
    // The cast cuts 16666.67 to 16666, so sixty steps make 999,960 microseconds, not a full
    // second.
    const auto step = std::int64_t(16.666666666666668 * 1000);
    EXPECT_EQ(step, 16666);
    for (int i = 0; i < 60; ++i) {
        clock.step += step;
        EXPECT_EQ(clock.advance(), step);
    }
    EXPECT_DOUBLE_EQ(clock.seconds(), 0.99996);
}

TEST(Clock, RealTimeNeverGoesBack) {
    Stopwatch clock;
    clock.startReal();
    // The time since the origin is now negative; it must count as none, not run the clock
    // backwards.
    clock.origin += 1000000; // as if the counter read a second behind
    EXPECT_EQ(clock.advance(), 0);
    EXPECT_EQ(clock.elapsed, 0);
    clock.startReal();
    sleepPrecise(2.0);
    const std::int64_t moved = clock.advance();
    EXPECT_GE(moved, 2000);
    EXPECT_EQ(clock.elapsed, moved);
}

TEST(Clock, SleepsAndProcessorTime) {
    for (double ms : {0.0, -1.0, std::nan("")}) {
        const std::int64_t before = microsecondsNow();
        sleepPrecise(ms);
        EXPECT_LT(microsecondsNow() - before, 1000) << ms;
    }
    const std::int64_t before = microsecondsNow();
    // Only the lower bound is checked, since the system may wake a thread late.
    sleepPrecise(0.4);
    EXPECT_GE(microsecondsNow() - before, 400);
    const double cpu = threadMilliseconds();
    // The volatile variable keeps the loop's work from being optimised away.
    volatile double sink = 0;
    while (threadMilliseconds() - cpu < 20) sink = sink + 1;
    const double slept = threadMilliseconds();
    sleepPrecise(20);
    EXPECT_LT(threadMilliseconds() - slept, 5.0); // a sleep uses no processor time
}

} // namespace
} // namespace kr::app
