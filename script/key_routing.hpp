// The host's share in keyboard input: a pressed chord runs its input action
// (and is held until its key is let go), a pending capture takes the next
// key press for a module that wants to bind it, and a steering module gets
// the direction of the arrow keys. What the routing needs of the host (calls
// into modules, events, the view's focus, the kr.only restriction) comes
// through `KeyRouting::Port`.
#pragma once

#include "base/script/value.hpp"
#include "script/actions.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::script {

class KeyRouting {
  public:
    struct Port {
        virtual ~Port() = default;
        virtual bool viewHasFocus() = 0;
        virtual bool moduleLoaded(std::int32_t module) = 0;
        // A kr.only restriction is in force and leaves this module out.
        virtual bool restricted(std::int32_t module) = 0;
        // A timed call into the module; failures are reported by the host.
        virtual void callFunction(std::int32_t module, const kw::script::Ref& function,
                                  const std::string& label,
                                  std::vector<kw::script::Value> args) = 0;
        virtual void emitEvent(std::string_view event, std::vector<kw::script::Value> args) = 0;
        // Refreshes the screens of the modules whose data changed (module 0:
        // every loaded module, in name order).
        virtual void refreshChanged(std::int32_t module) = 0;
    };

    struct Held {
        std::int32_t key = 0;
        std::string action;
    };

    KeyRouting(Actions& actions, Port& port) : actions_(actions), port_(port) {}

    // True when the press is taken: an action holds the chord and its module
    // is loaded (also for a repeat, which runs nothing, and for a press that
    // kr.only refuses).
    bool keyDown(std::int32_t key, std::uint8_t modifiers, bool repeat);
    // Ends the held actions of that key (0: every key) with "input.release".
    void keyUp(std::int32_t key);
    void captureKey(std::int32_t key, std::uint8_t modifiers, bool repeat);
    void cancelCapture();
    void finishCapture(const kw::script::Value& value);
    void steer(std::int32_t dx, std::int32_t dy, bool ctrl);

    // The scripts' side: a new capture ends a pending one with nil first.
    void capture(std::int32_t module, const kw::script::Ref& function);
    void startSteering(std::int32_t module, const kw::script::Ref& function);
    void stopSteering(std::int32_t module);
    // A module unloads: its capture and steering end without a call.
    void dropModule(std::int32_t module);

    bool capturing() const { return captureOwner_ != 0; }
    std::int32_t captureOwner() const { return captureOwner_; }
    std::int32_t steerOwner() const { return steerOwner_; }
    const std::vector<Held>& held() const { return held_; }

    // The way of a direction: 0 up, 1 right, 2 down, 3 left, 4 down-left,
    // 5 down-right, 6 up-left, 7 up-right; -1 for none.
    static int wayOf(std::int32_t dx, std::int32_t dy);

  private:
    Actions& actions_;
    Port& port_;
    std::vector<Held> held_;
    std::int32_t captureOwner_ = 0;
    kw::script::Ref captureFunction_;
    std::int32_t steerOwner_ = 0;
    kw::script::Ref steerFunction_;
    std::int32_t lastSteer_ = -1;
};

} // namespace kr::script
