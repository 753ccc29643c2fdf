// The gamepad over SDL2: the controller table, the XInput button bits and
// axis conventions, the polling thread and the rumble that SDL would end
// after at most 65,535 ms.
#include "app/pad.hpp"

#include "base/threads.hpp"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace kr::app {

namespace {

// Turns SDL controller state into one pad state per frame and keeps a rumble alive. start() opens
// the attached controllers into slots_, then launches poll(), which claims a filled slot by moving
// index_ away from -1. read() first applies a change flagged by watch(), then samples the claimed
// controller. index_, slots_, changed_ and stop_ are atomic because they cross threads; poll()
// never touches controllers_ or the motor levels. keepRumbling() supplies the clock that arm()
// stamps, so a long rumble lasts only while it is called regularly.
constexpr std::uint32_t kRumbleMs = 0xFFFF; // the longest rumble SDL plays
constexpr double kRearmSeconds = 30;        // asked again well within it
constexpr int kPollSleeps = 10;
constexpr auto kPollSleep = std::chrono::milliseconds(100);
constexpr double kStickMax = 32767;

struct ButtonBit {
    SDL_GameControllerButton button;
    std::uint16_t bit;
};
constexpr ButtonBit kButtonBits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
    {SDL_CONTROLLER_BUTTON_START, 0x0010},
    {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
    {SDL_CONTROLLER_BUTTON_A, 0x1000},
    {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},
    {SDL_CONTROLLER_BUTTON_Y, 0x8000},
};

// SDL's y grows downward, XInput's upward; -32768 has no positive twin.
double upward(Sint16 y) { return std::min(-double(y), kStickMax); }

// A trigger as XInput's byte would give it, 0..1.
float trigger(Sint16 v) {
    // Integer division cuts to whole byte steps: 16384 gives 127, so about 0.498 is returned.
    // Negative readings count as 0.
    const int byte = std::max<int>(v, 0) * 255 / 32767;
    return float(byte) / 255.0f;
}

// Clamping comes before scaling so that the result fits 16 bits; a level of 0.5 becomes 32767.
std::uint16_t motor(double level) {
    return static_cast<std::uint16_t>(std::clamp(level, 0.0, 1.0) * 65535.0);
}

} // namespace

Pad::Pad() {
    // An instance id of 0 is valid in SDL, so a free slot needs -1 and not a zeroed value.
    for (auto& slot : slots_) slot.store(-1);
}

Pad::~Pad() { stop(); }

bool Pad::start() {
    if (running()) return true;
    if (!subsystem_) {
        // The pad counts as gone while the window is unfocused; SDL must not
        // freeze its state meanwhile, or a button let go then stays held.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
        subsystem_ = true;
        SDL_AddEventWatch(&Pad::watch, this);
    }
    // Must be cleared before the thread starts, or poll() would end at once after an earlier
    // stop(). The refresh lets the first pass find controllers already attached.
    stop_.store(0);
    refresh();
    thread_ = kw::startThread([this] { poll(); });
    return true;
}

void Pad::stop() {
    stop_.store(1);
    // Joined first, so the thread cannot claim a slot while the slots are being closed.
    if (thread_.joinable()) thread_.join();
    if (!subsystem_) return;
    // Needs index_ still set; once closeSlot() has released it, rumble() returns without reaching
    // the motors.
    rumble(0, 0);
    for (std::size_t i = 0; i < kSlots; ++i) closeSlot(i);
    SDL_DelEventWatch(&Pad::watch, this);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    subsystem_ = false;
}

int Pad::watch(void* self, SDL_Event* event) {
    switch (event->type) {
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        // SDL may run a watch on another thread, so this only raises a flag and leaves opening and
        // closing to read().
        static_cast<Pad*>(self)->changed_.store(true);
        break;
    default:
        break;
    }
    return 1;
}

void Pad::poll() {
    while (stop_.load() == 0) {
        for (std::size_t i = 0; i < kSlots && index_.load() == -1; ++i) {
            std::int32_t none = -1;
            // The exchange succeeds only from -1, so a choice already made is never replaced.
            if (slots_[i].load() != -1) index_.compare_exchange_strong(none, std::int32_t(i));
        }
        // Short sleeps let stop() join within about 100 ms instead of a whole second.
        for (int k = 0; k < kPollSleeps && stop_.load() == 0; ++k)
            std::this_thread::sleep_for(kPollSleep);
    }
}

void Pad::closeSlot(std::size_t i) {
    if (controllers_[i]) SDL_GameControllerClose(controllers_[i]);
    controllers_[i] = nullptr;
    // Marked free before index_ is released, so a pass that begins after the release skips this
    // slot.
    slots_[i].store(-1);
    std::int32_t used = std::int32_t(i);
    // Only the slot in use resets the levels; otherwise keepRumbling() would play the old rumble
    // on the next pad claimed.
    if (index_.compare_exchange_strong(used, -1)) low_ = high_ = 0;
}

void Pad::refresh() {
    // Departed controllers are closed first, so their slots can take new arrivals in the loop
    // below.
    for (std::size_t i = 0; i < kSlots; ++i)
        if (controllers_[i] && !SDL_GameControllerGetAttached(controllers_[i])) closeSlot(i);
    const int count = SDL_NumJoysticks();
    for (int device = 0; device < count; ++device) {
        if (!SDL_IsGameController(device)) continue;
        // The device index is just a position in SDL's current list; the instance id identifies a
        // controller for as long as it stays attached.
        const std::int32_t id = SDL_JoystickGetDeviceInstanceID(device);
        const bool open = std::any_of(slots_.begin(), slots_.end(),
                                      [id](const auto& slot) { return slot.load() == id; });
        auto free = std::find_if(slots_.begin(), slots_.end(),
                                 [](const auto& slot) { return slot.load() == -1; });
        if (open || free == slots_.end()) continue;
        const std::size_t i = std::size_t(free - slots_.begin());
        controllers_[i] = SDL_GameControllerOpen(device);
        if (controllers_[i]) slots_[i].store(id);
    }
}

bool Pad::read(State& out) {
    if (!subsystem_) return false;
    // The flag is cleared before the refresh, so a change arriving during it causes another one
    // next time.
    if (changed_.exchange(false)) refresh();
    const std::int32_t i = index_.load();
    if (i < 0) return false;
    SDL_GameController* c = controllers_[std::size_t(i)];
    // The null test also covers a slot closed between the thread's look at it and its exchange on
    // index_.
    if (!c || !SDL_GameControllerGetAttached(c)) {
        index_.store(-1);
        low_ = high_ = 0;
        return false;
    }
    out = {};
    for (const ButtonBit& b : kButtonBits)
        if (SDL_GameControllerGetButton(c, b.button)) out.buttons |= b.bit;
    stick(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
          upward(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY)), kLeftDeadZone, out.lx,
          out.ly);
    stick(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX),
          upward(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY)), kRightDeadZone, out.rx,
          out.ry);
    out.lt = trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    out.rt = trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    return true;
}

void Pad::rumble(double left, double right) {
    const std::int32_t i = index_.load();
    if (i < 0 || !controllers_[std::size_t(i)]) return;
    low_ = motor(left);
    high_ = motor(right);
    arm();
}

void Pad::arm() {
    const std::int32_t i = index_.load();
    if (i < 0 || !controllers_[std::size_t(i)]) return;
    // Stamps the time last given to keepRumbling(), not the moment of this call.
    armedAt_ = now_;
    SDL_GameControllerRumble(controllers_[std::size_t(i)], low_, high_, kRumbleMs);
}

void Pad::keepRumbling(double now) {
    now_ = now;
    // A rumble armed at 100 s is repeated from 130 s on, while SDL would end it at about 165.5 s.
    if ((low_ != 0 || high_ != 0) && now - armedAt_ >= kRearmSeconds) arm();
}

void Pad::stick(double x, double y, double deadZone, float& outX, float& outY) {
    const double m = std::sqrt(x * x + y * y);
    if (m <= deadZone) {
        outX = outY = 0;
        return;
    }
    // With the left dead zone, (20000, 0) gives 12151 / 24918, about 0.488. Diagonals can be
    // longer than 32767, hence the cap at 1.
    const double s = std::min((m - deadZone) / (kStickMax - deadZone), 1.0);
    outX = float(x / m * s);
    outY = float(y / m * s);
}

} // namespace kr::app
