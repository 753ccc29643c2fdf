// kr::app::Pad: one gamepad over SDL2's game controllers, read as the
// XInput-style state the pad events carry (button bits, sticks after their
// radial dead zones with y upward, triggers 0..1), and its rumble. SDL calls
// stay on the main thread: an event watch marks controller arrivals and
// removals, the main thread opens and closes controllers into a table of
// four slots, and the polling thread only picks the first filled slot when
// no pad is in use, once a second.
#pragma once

#include "gameapi/pad_functions.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

struct _SDL_GameController;
union SDL_Event;

namespace kr::app {

class Pad {
  public:
    using State = script::PadState;

    // The thumbs' dead zones in raw stick units.
    static constexpr double kLeftDeadZone = 7849, kRightDeadZone = 8689;
    static constexpr std::size_t kSlots = 4;

    Pad();
    ~Pad();
    Pad(const Pad&) = delete;
    Pad& operator=(const Pad&) = delete;

    // Starts SDL's controller subsystem and the polling thread, once; false
    // when the subsystem does not start (then no pad is ever read).
    bool start();
    // Ends the thread, stops the rumble and closes the controllers.
    void stop();
    bool running() const { return thread_.joinable(); }

    // Main thread, once a frame after SDL's events were pumped: the pad in
    // use; false without one (a pad that went away frees the choice, and
    // the thread looks again).
    bool read(State& out);
    // The two motors, each held in 0..1; nothing without a pad in use.
    void rumble(double left, double right);
    // Once a frame with the frame clock: a rumble still on is asked again
    // well before SDL ends it by itself.
    void keepRumbling(double now);

    // The dead-zone rule: nothing up to the dead zone's edge, then the
    // magnitude grows to 1 at full deflection, the direction kept.
    static void stick(double x, double y, double deadZone, float& outX, float& outY);

  private:
    static int watch(void* self, SDL_Event* event);
    void poll();
    // The opened controllers follow the attached ones (after a change).
    void refresh();
    void closeSlot(std::size_t slot);
    // Plays the rumble asked for on the pad in use, for SDL's longest time.
    void arm();

    std::thread thread_;
    std::atomic<std::uint8_t> stop_{0};
    // The slot of the pad in use, -1 for none: the thread sets it, the main
    // thread clears it when a read fails.
    std::atomic<std::int32_t> index_{-1};
    // Joystick instance ids of the opened controllers, -1 for a free slot;
    // written by the main thread only.
    std::array<std::atomic<std::int32_t>, kSlots> slots_;
    std::array<_SDL_GameController*, kSlots> controllers_{};
    std::atomic<bool> changed_{false}; // set by the event watch
    bool subsystem_ = false;
    std::uint16_t low_ = 0, high_ = 0; // the rumble asked for
    double now_ = 0, armedAt_ = 0;
};

} // namespace kr::app
