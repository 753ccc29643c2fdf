// Key presses to input actions, releases, the capture of one chord and the
// steering by arrow keys.
#include "script/key_routing.hpp"

#include <algorithm>

namespace kr::script {

using kw::script::Ref;
using kw::script::Value;

// Turns key events into calls through the port. keyDown looks a chord up in the actions and
// records it as held, which keyUp later takes out and reports as released; captureKey waits for
// one chord and hands it over through finishCapture, and steer tells one module about changes of
// direction. An owner id of 0 means that nobody captures or steers. State is settled before the
// port is called, because the called script may come back into this object.
bool KeyRouting::keyDown(std::int32_t key, std::uint8_t modifiers, bool repeat) {
    if (port_.viewHasFocus() && !isFunctionKey(key)) return false;
    const Actions::Action* action = actions_.find({key, modifiers});
    if (!action) return false;
    if (repeat) return true;
    if (!port_.moduleLoaded(action->module)) return false;
    // The call may declare, forget or rebind actions: keep what it needs.
    std::string name = action->name;
    std::int32_t module = action->module;
    if (port_.restricted(module)) {
        port_.emitEvent("input.refused", {Value(name)});
        return true;
    }
    Ref function = action->function;
    held_.push_back({key, name});
    port_.callFunction(module, function, "action '" + name + "'", {Value(name)});
    port_.refreshChanged(0);
    return true;
}

void KeyRouting::keyUp(std::int32_t key) {
    // Key 0 fails the test for each entry, so everything is released. With keys 65, 66, 65 held,
    // letting go of 65 keeps 66 and releases the other two in the order they were pressed.
    auto stays = [key](const Held& h) { return key != 0 && h.key != key; };
    auto gone = std::stable_partition(held_.begin(), held_.end(), stays);
    if (gone == held_.end()) return;
    std::vector<Held> released(std::make_move_iterator(gone), std::make_move_iterator(held_.end()));
    held_.erase(gone, held_.end());
    for (const Held& h : released) port_.emitEvent("input.release", {Value(h.action)});
}

void KeyRouting::captureKey(std::int32_t key, std::uint8_t modifiers, bool repeat) {
    if (!capturing() || repeat || key == vk::shift || key == vk::control || key == vk::menu) return;
    // Only a bare Escape gives up with nil; with a modifier it goes on as a chord like other keys.
    if (key == vk::escape && modifiers == 0) return finishCapture({});
    std::string text = chordText({key, modifiers});
    if (text.empty() || text.back() == '?') return;
    finishCapture(Value(std::move(text)));
}

void KeyRouting::cancelCapture() {
    if (capturing()) finishCapture({});
}

void KeyRouting::finishCapture(const Value& value) {
    // Taken out and cleared before the call, so a capture that the called function starts is not
    // wiped afterwards.
    std::int32_t owner = captureOwner_;
    Ref function = std::move(captureFunction_);
    captureOwner_ = 0;
    captureFunction_ = {};
    if (!port_.moduleLoaded(owner)) return;
    port_.callFunction(owner, function, "kr.input.capture", {value});
    port_.refreshChanged(owner);
}

int KeyRouting::wayOf(std::int32_t dx, std::int32_t dy) {
    // Rows go by the sign of dy, columns by the sign of dx, and negative dy is up: dx 5, dy -2
    // picks row 0, column 2, which is 7, up-right.
    static constexpr int kWays[3][3] = {{6, 0, 7}, {3, -1, 1}, {4, 2, 5}};
    auto sign = [](std::int32_t v) { return v < 0 ? 0 : v == 0 ? 1 : 2; };
    return kWays[sign(dy)][sign(dx)];
}

void KeyRouting::steer(std::int32_t dx, std::int32_t dy, bool ctrl) {
    if (steerOwner_ == 0) return;
    int way = wayOf(dx, dy);
    // One number for direction and ctrl: right is 1, with ctrl 9. No direction is -1 with or
    // without ctrl, so pressing ctrl alone reports nothing.
    std::int32_t state = way < 0 ? -1 : (ctrl ? 8 : 0) + way;
    if (state == lastSteer_) return;
    lastSteer_ = state;
    if (!port_.moduleLoaded(steerOwner_)) return;
    std::int32_t owner = steerOwner_;
    Ref function = steerFunction_; // the call may end the steering
    Value wayValue = way < 0 ? Value() : Value(way);
    port_.callFunction(owner, function, "kr.input.steer",
                       {wayValue, Value::fromBool(ctrl && way >= 0)});
    port_.refreshChanged(owner);
}

void KeyRouting::capture(std::int32_t module, const Ref& function) {
    if (capturing()) finishCapture({});
    if (function.empty()) return;
    captureOwner_ = module;
    captureFunction_ = function;
}

void KeyRouting::startSteering(std::int32_t module, const Ref& function) {
    steerOwner_ = module;
    steerFunction_ = function;
    lastSteer_ = -1;
}

void KeyRouting::stopSteering(std::int32_t module) {
    if (steerOwner_ != module || module == 0) return;
    steerOwner_ = 0;
    steerFunction_ = {};
    lastSteer_ = -1;
}

void KeyRouting::dropModule(std::int32_t module) {
    if (captureOwner_ == module && module != 0) {
        captureOwner_ = 0;
        captureFunction_ = {};
    }
    stopSteering(module);
}

} // namespace kr::script
