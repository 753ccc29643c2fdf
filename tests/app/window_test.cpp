// The window under a real X server of the test's own (Xvfb with openbox):
// keys, text, the pointer, focus, minimising, fullscreen, the title, the
// pointer warp and the clipboard, driven by xdotool and xclip and checked as
// the event queues they make, and by xwininfo and xprop.
#include "app/window.hpp"
#include "tests/xvfb_server.hpp"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <thread>
// Xlib's macros (None, Bool...) after everything that uses those names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace kr::app {

// Found by argument lookup, so that failures print the events.
void PrintTo(const InputEvent& e, std::ostream* out) {
    *out << "{type " << int(e.type) << ", " << e.x << "," << e.y << ", code " << e.code << ", char "
         << e.character << ", repeat " << int(e.repeat) << ", mod " << int(e.modifiers) << "}";
}

namespace {

using Events = std::vector<InputEvent>;
using Clock = std::chrono::steady_clock;

constexpr int kScreenW = 1024, kScreenH = 768;

InputEvent key(EventType type, std::int32_t code, std::uint8_t modifiers = 0) {
    InputEvent e{type};
    e.code = code;
    e.modifiers = modifiers;
    return e;
}
InputEvent down(std::int32_t code, std::uint8_t m = 0) { return key(EventType::KeyDown, code, m); }
InputEvent up(std::int32_t code, std::uint8_t m = 0) { return key(EventType::KeyUp, code, m); }
InputEvent text(std::uint32_t cp, std::uint8_t m = 0) {
    InputEvent e{EventType::Character};
    e.character = cp;
    e.modifiers = m;
    return e;
}
InputEvent at(EventType type, std::int32_t x, std::int32_t y, std::int32_t code = 0) {
    InputEvent e{type, x, y, code};
    return e;
}

Events only(const Events& events, std::initializer_list<EventType> types) {
    Events kept;
    for (const InputEvent& e : events)
        if (std::find(types.begin(), types.end(), e.type) != types.end()) kept.push_back(e);
    return kept;
}

// Runs a shell command while the window keeps pumping, as the frame loop
// would (the clipboard is served from inside the pump); returns its output.
std::string runPumping(const std::string& command, Window& window, Events& events) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    const auto limit = Clock::now() + std::chrono::seconds(30);
    for (bool open = true; open;) {
        if (Clock::now() > limit) {
            ADD_FAILURE() << "'" << command << "' did not end in 30 s";
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
            char buffer[512];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                open = false;
            else
                output.append(buffer, std::size_t(n));
        }
        window.pump(events);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0 && Clock::now() < limit) window.pump(events);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        ADD_FAILURE() << "'" << command << "' closed its output but did not end";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return output;
}

// Pumps until nothing new came for a quarter second.
void settle(Window& window, Events& events) {
    auto quiet = Clock::now();
    const auto limit = quiet + std::chrono::seconds(5);
    for (std::size_t seen = events.size(); Clock::now() < limit;) {
        window.pump(events);
        if (events.size() != seen) seen = events.size(), quiet = Clock::now();
        if (Clock::now() - quiet > std::chrono::milliseconds(250)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class WindowEvents : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new krtest::XvfbServer("1024x768x24");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // SDL leaves a signal a parent had ignored ignored (a shell's
        // background job ignores SIGINT); the close test needs both hooked.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        if (!server->running()) return;
        // Openbox manages once it names itself on the root window; one that
        // could not start is started again.
        for (int attempt = 0; attempt < 3 && !managed; ++attempt) {
            if (manager > 0) kill(manager, SIGTERM), waitpid(manager, nullptr, 0);
            manager = fork();
            if (manager == 0) {
                prctl(PR_SET_PDEATHSIG, SIGTERM); // it ends with the test
                execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 200 && !managed; ++i) {
                if (waitpid(manager, nullptr, WNOHANG) == manager) {
                    manager = -1; // it ended: start it again
                    break;
                }
                managed = system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null |"
                                 " grep -q 'window id'") == 0;
                if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
    }
    static void TearDownTestSuite() {
        if (manager > 0) kill(manager, SIGTERM), waitpid(manager, nullptr, 0);
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server->running()) << "Xvfb did not start";
        ASSERT_TRUE(managed) << "openbox did not start";
        std::string error;
        ASSERT_TRUE(window.create("events", 320, 200, error)) << error;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window.handle(), &info));
        id = std::to_string(info.info.x11.window);
        run("xdotool windowactivate --sync " + id);
        settle(window, events);
        events.clear();
    }
    std::string run(const std::string& command) { return runPumping(command, window, events); }
    // xdotool, then the events it made.
    Events drive(const std::string& arguments) {
        events.clear();
        run("xdotool " + arguments);
        settle(window, events);
        return events;
    }
    void origin(int& x, int& y) { SDL_GetWindowPosition(window.handle(), &x, &y); }
    // The window's size as the X server holds it.
    std::pair<int, int> serverSize() {
        const std::string out = run("xwininfo -id " + id);
        const auto field = [&](const char* name) {
            const std::size_t at = out.find(name);
            return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + std::strlen(name));
        };
        return {field("Width: "), field("Height: ")};
    }

    static krtest::XvfbServer* server;
    static pid_t manager;
    static bool managed;
    Window window;
    Events events;
    std::string id;
};
krtest::XvfbServer* WindowEvents::server = nullptr;
pid_t WindowEvents::manager = -1;
bool WindowEvents::managed = false;

TEST_F(WindowEvents, LettersDigitsFunctionKeysAndChords) {
    const Events expected = {
        down('A'),
        text('a'),
        up('A'),
        down('5'),
        text('5'),
        up('5'),
        down(116),
        up(116), // F5
        // xdotool lets go of the modifier first.
        down(16, kShift),
        down('B', kShift),
        text('B', kShift),
        up(16),
        up('B'),
        down(17, kCtrl),
        down(38, kCtrl),
        up(17),
        up(38),
        // No character for Return: the interface takes text from characters
        // of 32 and above only.
        down(key::kEscape),
        up(key::kEscape),
        down(key::kReturn),
        up(key::kReturn),
    };
    const Events got = only(drive("key a 5 F5 shift+b ctrl+Up Escape Return"),
                            {EventType::KeyDown, EventType::KeyUp, EventType::Character});
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(window.held('A'));
}

TEST_F(WindowEvents, KeypadFollowsNumLock) {
    const Events off = {down(key::kUp), up(key::kUp), down(key::kHome), up(key::kHome)};
    EXPECT_EQ(only(drive("key KP_Up KP_Home"),
                   {EventType::KeyDown, EventType::KeyUp, EventType::Character}),
              off);
    const Events on = {down(144), up(144),   down(104), text('8'), up(104),
                       down(103), text('7'), up(103),   down(144), up(144)};
    EXPECT_EQ(only(drive("key Num_Lock KP_Up KP_Home Num_Lock"),
                   {EventType::KeyDown, EventType::KeyUp, EventType::Character}),
              on);
}

TEST_F(WindowEvents, AltGrIsAltAlone) {
    run("setxkbmap de");
    const Events expected = {down(key::kAlt, kAlt), down('Q', kAlt), text('@', kAlt), up('Q', kAlt),
                             up(key::kAlt)};
    const Events got = only(drive("keydown ISO_Level3_Shift key q keyup ISO_Level3_Shift"),
                            {EventType::KeyDown, EventType::KeyUp, EventType::Character});
    run("setxkbmap us");
    EXPECT_EQ(got, expected);
}

TEST_F(WindowEvents, TypedTextArrivesAsCodePoints) {
    // Keys of their own for the characters the layout lacks: left to itself,
    // xdotool maps a spare key for each and takes it back after, and a client
    // reading the key late under load finds no character on it.
    run("xmodmap -e 'keycode 247 = ccedilla' -e 'keycode 248 = EuroSign' "
        "-e 'keycode 249 = U1F600'");
    const Events got = drive("type --delay 250 'aç€😀'");
    run("setxkbmap us");
    EXPECT_EQ(only(got, {EventType::Character}),
              (Events{text('a'), text(0xE7), text(0x20AC), text(0x1F600)}));
    for (const InputEvent& e : got) EXPECT_NE(e.type == EventType::KeyDown && e.code == 0, true);
}

TEST_F(WindowEvents, WheelAndButtons) {
    drive("mousemove --window " + id + " 50 40");
    EXPECT_EQ(only(drive("click 4 click 5 click 2 click 3"),
                   {EventType::Wheel, EventType::ButtonDown, EventType::ButtonUp}),
              (Events{at(EventType::Wheel, 50, 40, 1), at(EventType::Wheel, 50, 40, -1),
                      at(EventType::ButtonDown, 50, 40, 2), at(EventType::ButtonUp, 50, 40, 2),
                      at(EventType::ButtonDown, 50, 40, 1), at(EventType::ButtonUp, 50, 40, 1)}));
}

TEST_F(WindowEvents, AHeldButtonFollowsThePointerOutside) {
    int x = 0, y = 0;
    origin(x, y);
    drive("mousemove --window " + id + " 10 10");
    const Events got = drive("mousedown 1 mousemove " + std::to_string(x + 400) + " " +
                             std::to_string(y + 20) + " mouseup 1");
    const Events buttons = only(got, {EventType::ButtonDown, EventType::ButtonUp});
    EXPECT_EQ(buttons,
              (Events{at(EventType::ButtonDown, 10, 10, 0), at(EventType::ButtonUp, 400, 20, 0)}));
    // The moves while the button is held, outside the client too; once it is
    // let go SDL puts the pointer back on the window's edge.
    const auto release = std::find(got.begin(), got.end(), buttons.back());
    const Events moves = only(Events(got.begin(), release), {EventType::PointerMove});
    ASSERT_FALSE(moves.empty()) << ::testing::PrintToString(got);
    EXPECT_EQ(moves.back(), at(EventType::PointerMove, 400, 20));
}

TEST_F(WindowEvents, TerminationSignalsClose) {
    for (int sig : {SIGTERM, SIGINT}) {
        events.clear();
        raise(sig);
        settle(window, events);
        EXPECT_EQ(only(events, {EventType::Close}), Events{at(EventType::Close, 0, 0)}) << sig;
    }
}

TEST_F(WindowEvents, MinimiseAndRestore) {
    EXPECT_EQ(only(drive("windowminimize --sync " + id),
                   {EventType::Resize, EventType::FocusLost, EventType::FocusGained}),
              Events{at(EventType::FocusLost, 0, 0)});
    const Events restored = only(drive("windowactivate --sync " + id),
                                 {EventType::Resize, EventType::FocusLost, EventType::FocusGained});
    EXPECT_EQ(restored,
              (Events{at(EventType::Resize, 320, 200), at(EventType::FocusGained, 0, 0)}));
}

TEST_F(WindowEvents, FocusLossReleasesHeldKeys) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const ::Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(x, other);
    XSync(x, False);
    drive("windowactivate --sync " + id);
    const Events got = drive("keydown d");
    EXPECT_TRUE(window.held('D'));
    const Events lost = drive("windowactivate --sync " + std::to_string(other));
    EXPECT_EQ(only(got, {EventType::KeyDown}), Events{down('D')});
    // SDL lets go of the keys it saw held before it reports the focus loss.
    EXPECT_EQ(only(lost, {EventType::FocusLost, EventType::KeyUp}),
              (Events{up('D'), at(EventType::FocusLost, 0, 0)}));
    drive("keyup d");
    EXPECT_FALSE(window.held('D'));
    EXPECT_FALSE(window.focused());
    XDestroyWindow(x, other);
    XCloseDisplay(x);
}

TEST_F(WindowEvents, FullscreenAndBackToMaximised) {
    SDL_MaximizeWindow(window.handle());
    settle(window, events);
    const auto maximised = serverSize();
    ASSERT_GT(maximised.first, 320);
    events.clear();
    window.setFullscreen(true);
    settle(window, events);
    EXPECT_TRUE(window.fullscreen());
    EXPECT_EQ(serverSize(), std::make_pair(kScreenW, kScreenH));
    EXPECT_EQ(only(events, {EventType::Resize}).back(), at(EventType::Resize, kScreenW, kScreenH));
    events.clear();
    window.setFullscreen(false);
    settle(window, events);
    EXPECT_FALSE(window.fullscreen());
    EXPECT_EQ(serverSize(), maximised);
    const std::string state = run("xprop -id " + id + " _NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos) << state;
    EXPECT_EQ(window.width(), maximised.first);
}

TEST_F(WindowEvents, TitleWarpAndClipboard) {
    window.setTitle("Título ✓");
    settle(window, events);
    EXPECT_EQ(run("xprop -id " + id + " _NET_WM_NAME"),
              "_NET_WM_NAME(UTF8_STRING) = \"Título ✓\"\n");
    EXPECT_NE(run("xprop -id " + id + " WM_CLASS").find("\"DODavadiWindow\""), std::string::npos);

    int x = 0, y = 0;
    origin(x, y);
    events.clear();
    window.warpCursor(30, 25);
    settle(window, events);
    EXPECT_EQ(run("xdotool getmouselocation --shell | head -2"),
              "X=" + std::to_string(x + 30) + "\nY=" + std::to_string(y + 25) + "\n");
    EXPECT_EQ(only(events, {EventType::PointerMove}).back(), at(EventType::PointerMove, 30, 25));

    // The selection's ownership reaches the server once the window's requests
    // are flushed: pump first, and ask again while a loaded machine catches up.
    setClipboardText("olá 😀 there");
    settle(window, events);
    std::string served;
    for (int attempt = 0; attempt < 20 && served.empty(); ++attempt) {
        served = run("xclip -selection clipboard -o 2>/dev/null");
        if (served.empty()) settle(window, events);
    }
    EXPECT_EQ(served, "olá 😀 there");
    // xclip serves the selection in the foreground until it is stopped.
    const std::string owner =
        run("printf 'from xclip ç' | xclip -quiet -selection clipboard -i >/dev/null 2>&1 & "
            "echo $!; sleep 0.3");
    std::string got;
    EXPECT_TRUE(clipboardText(got));
    EXPECT_EQ(got, "from xclip ç");
    if (std::atoi(owner.c_str()) > 0) kill(std::atoi(owner.c_str()), SIGTERM);
}

} // namespace
} // namespace kr::app
