// The gamepad over SDL's virtual game controller (no device node needed):
// the dead-zone rule, button bits and axes as read, a pad that goes and
// comes back, the rumble; then the application object
// raising "pad.connected" and "pad" to a module from the device (and from
// the simulated pad in a robot run), with the walk reset and the carry.
#include "app/pad.hpp"
#include "app/view.hpp"
#include "script/host.hpp"

#include <SDL.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kr::app::Pad;

// One virtual controller with every button and axis of the standard layout;
// SDL maps them straight to the controller's buttons and axes.
class VirtualPad {
  public:
    VirtualPad() {
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = "virtual pad";
        d.userdata = this;
        d.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualPad*>(self)->rumbles.emplace_back(low, high);
            return 0;
        };
        joystick_ = SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&d));
        // Triggers at rest sit at the bottom of the joystick's range.
        axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
        axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
    }
    ~VirtualPad() {
        detach();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    bool attached() const { return joystick_ != nullptr; }
    void detach() {
        if (!joystick_) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        SDL_JoystickClose(joystick_);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        joystick_ = nullptr;
        SDL_PumpEvents();
    }
    void axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(joystick_, a, v); }
    void button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
    }
    std::vector<std::pair<Uint16, Uint16>> rumbles;

  private:
    SDL_Joystick* joystick_ = nullptr;
};

// Reads after SDL's pump (the window's in a real run), until a read
// succeeds or the polling thread has had two chances to find the pad.
bool readSoon(Pad& pad, Pad::State& state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < end) {
        SDL_PumpEvents();
        if (pad.read(state)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(PadStick, DeadZoneKeepsTheDirection) {
    struct Case {
        double x, y, dead, outX, outY;
    };
    const double diagonal = std::sqrt(0.5);
    const Case cases[] = {
        {7849, 0, Pad::kLeftDeadZone, 0, 0},
        {32767, 0, Pad::kLeftDeadZone, 1, 0},
        {0, -32767, Pad::kRightDeadZone, 0, -1},
        {32767, 32767, Pad::kLeftDeadZone, diagonal, diagonal},
        {-32768, 0, Pad::kLeftDeadZone, -1, 0},
        {(7849 + 32767) / 2.0, 0, Pad::kLeftDeadZone, 0.5, 0},
        {6000, 6000, Pad::kLeftDeadZone,
         (std::hypot(6000, 6000) - 7849) / (32767 - 7849) * diagonal,
         (std::hypot(6000, 6000) - 7849) / (32767 - 7849) * diagonal},
    };
    for (const Case& c : cases) {
        float x = 9, y = 9;
        Pad::stick(c.x, c.y, c.dead, x, y);
        EXPECT_NEAR(x, c.outX, 1e-6) << c.x << "," << c.y;
        EXPECT_NEAR(y, c.outY, 1e-6) << c.x << "," << c.y;
    }
}

TEST(PadDevice, ReadsTheXInputLayout) {
    VirtualPad device;
    ASSERT_TRUE(device.attached()) << SDL_GetError();
    device.button(SDL_CONTROLLER_BUTTON_A, true);
    device.button(SDL_CONTROLLER_BUTTON_START, true);
    device.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    device.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    device.button(SDL_CONTROLLER_BUTTON_GUIDE, true); // no XInput bit
    device.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);   // pushed up all the way
    device.axis(SDL_CONTROLLER_AXIS_RIGHTX, 8000);    // inside the right dead zone only
    device.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MAX);
    Pad pad;
    ASSERT_TRUE(pad.start());
    Pad::State s;
    ASSERT_TRUE(readSoon(pad, s));
    EXPECT_EQ(s.buttons, 0x1000 | 0x0010 | 0x0004 | 0x0200);
    EXPECT_EQ(s.lx, 0.0f);
    EXPECT_EQ(s.ly, 1.0f) << "y grows upward";
    EXPECT_EQ(s.rx, 0.0f);
    EXPECT_EQ(s.ry, 0.0f);
    EXPECT_EQ(s.lt, 1.0f);
    EXPECT_EQ(s.rt, 0.0f);

    // Gone: the read fails; back: found again within the thread's second.
    device.detach();
    EXPECT_FALSE(pad.read(s));
    VirtualPad again;
    ASSERT_TRUE(again.attached());
    again.button(SDL_CONTROLLER_BUTTON_Y, true);
    again.axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767); // pulled down
    ASSERT_TRUE(readSoon(pad, s));
    EXPECT_EQ(s.buttons, 0x8000);
    EXPECT_EQ(s.ry, -1.0f);
    pad.stop();
    EXPECT_FALSE(pad.read(s));
}

TEST(PadDevice, RumbleIsHeldInTheMotorRange) {
    VirtualPad device;
    ASSERT_TRUE(device.attached());
    Pad pad;
    pad.rumble(1, 1); // not started: no pad
    ASSERT_TRUE(pad.start());
    Pad::State s;
    ASSERT_TRUE(readSoon(pad, s));
    pad.keepRumbling(100);
    pad.rumble(2, -1);
    ASSERT_EQ(device.rumbles.size(), 1u);
    EXPECT_EQ(device.rumbles.back(), std::make_pair(Uint16(65535), Uint16(0)));
    // Asking again with the same speeds only moves SDL's end of the rumble
    // on; the motors see no change.
    pad.keepRumbling(131);
    EXPECT_EQ(device.rumbles.size(), 1u);
    pad.rumble(0.5, 0.25);
    EXPECT_EQ(device.rumbles.back(), std::make_pair(Uint16(32767), Uint16(16383)));
    const auto start = std::chrono::steady_clock::now();
    pad.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500))
        << "stopping leaves the thread's sleep early";
    EXPECT_EQ(device.rumbles.back(), std::make_pair(Uint16(0), Uint16(0)));
}

// The application object with an interface of one module that keeps what
// the pad events bring.
class PadView : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, 640, 360, false, true}, error)) << error;
        root = fs::temp_directory_path() / ("kr-pad-view-" + std::to_string(::getpid()));
        fs::create_directories(root / "mods" / "padlog");
        const char* source = std::getenv("KW_SOURCE_DIR");
        const char* binary = std::getenv("KW_BINARY_DIR");
        args.files.ui = std::string(source ? source : ".") + "/content/demo/ui/base";
        // Screens without a world need the fonts of a core pack.
        args.files.core = std::string(binary ? binary : ".") + "/content/demo/core.pack";
        args.files.modules = {(root / "mods" / "padlog").string()};
        std::ofstream(root / "mods" / "padlog" / "main.lua")
            << "changes = ''\n"
               "kr.on('pad.connected', function(on) changes = changes .. tostring(on) .. ';' end)\n"
               "kr.on('pad', function(t) pad = t end)\n";
    }
    void TearDown() override {
        view.reset();
        fs::remove_all(root);
    }
    void frame() {
        SDL_PumpEvents();
        now += 1.0 / 60;
        view->tick(now, 1.0 / 60, nullptr);
        device.beginFrame(0xff000000);
        view->draw(device);
        device.endFrame();
    }
    kr::script::Value global(const std::string& path) {
        return view->host->engine().getPath(view->host->module("padlog")->environment, path);
    }
    std::string run(const std::string& chunk) {
        std::string error;
        view->host->engine().run(view->host->module("padlog")->environment, chunk, "test", error);
        return error;
    }
    template <class Done>
    bool until(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
        while (!done() && std::chrono::steady_clock::now() < end) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    kr::render::Device device;
    kr::app::Arguments args;
    fs::path root;
    std::unique_ptr<kr::app::View> view = std::make_unique<kr::app::View>();
    double now = 1;
};

TEST_F(PadView, DeviceEventsReachModules) {
    VirtualPad pad;
    ASSERT_TRUE(pad.attached());
    pad.button(SDL_CONTROLLER_BUTTON_B, true);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, 4000); // inside the dead zone
    ASSERT_TRUE(view->load(args, device));
    ASSERT_TRUE(view->padFlow.pad().running());
    ASSERT_TRUE(until([&] { return global("changes").text() == "true;"; }))
        << global("changes").text();
    frame();
    EXPECT_EQ(global("pad.b").text(), "true");
    EXPECT_EQ(global("pad.a").text(), "false");
    EXPECT_EQ(global("pad.ly").number, 1);
    EXPECT_EQ(global("pad.rx").number, 0);

    // A module walks and moves the pointer with the pad; losing the focus
    // counts as the pad going away and stops the walk.
    view->pointerX = 100;
    EXPECT_EQ(run("kr.pad.walk(1, -1) for i = 1, 4 do kr.pad.move(0.3, 0) end"), "");
    EXPECT_EQ(view->padFlow.padHands().walkX, 1);
    EXPECT_EQ(view->pointerX, 101);
    ASSERT_EQ(view->padFlow.padInput().size(), 1u);
    EXPECT_EQ(view->padFlow.padInput()[0].type, kr::input::EventType::PointerMove);
    view->focused = false;
    frame();
    EXPECT_EQ(global("changes").text(), "true;false;");
    EXPECT_EQ(view->padFlow.padHands().walkX, 0);
    view->focused = true;
    frame();
    EXPECT_EQ(global("changes").text(), "true;false;true;");

    pad.detach();
    ASSERT_TRUE(until([&] { return global("changes").text() == "true;false;true;false;"; }));
}

TEST_F(PadView, RobotRunsUseTheSimulatedPad) {
    VirtualPad pad;
    args.run.robot = true;
    ASSERT_TRUE(view->load(args, device));
    EXPECT_FALSE(view->padFlow.pad().running()) << "a robot run opens no device";
    frame();
    EXPECT_EQ(global("changes").text(), "");
    view->padFlow.robotPad().connected = true;
    view->padFlow.robotPad().state.buttons = 0x1010;
    view->padFlow.robotPad().state.lx = 0.5f;
    frame();
    EXPECT_EQ(global("changes").text(), "true;");
    EXPECT_EQ(global("pad.a").text(), "true");
    EXPECT_EQ(global("pad.start").text(), "true");
    EXPECT_EQ(global("pad.lx").number, 0.5);
    EXPECT_EQ(run("kr.pad.walk(0, 1)"), "");
    EXPECT_EQ(view->padFlow.padHands().walkY, 1);
    view->padFlow.robotPad() = {};
    frame();
    EXPECT_EQ(global("changes").text(), "true;false;");
    EXPECT_EQ(view->padFlow.padHands().walkY, 0);
}

} // namespace
