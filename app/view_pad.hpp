// kr::app::ViewPad, the application object's gamepad: the device (windowed
// runs), the robot's simulated pad, what the pad functions leave for the
// frame (the walk, the pointer's carry, the cursor warp, the queued events),
// the last reported connection, and kr.pad's context. A part of View, made
// with it and reaching its host, pointer and focus.
#pragma once

#include "app/input_names.hpp"
#include "app/pad.hpp"
#include "gameapi/pad_functions.hpp"

#include <memory>
#include <vector>

namespace kr::app {

class View;

class ViewPad {
  public:
    explicit ViewPad(View& view) : view_(view) {}
    ViewPad(const ViewPad&) = delete;
    ViewPad& operator=(const ViewPad&) = delete;

    // kr.pad; starts the device outside robot runs.
    void providePad();
    // Once a frame: "pad.connected" on a change, "pad" while connected.
    void padEvents();
    // The frame loops: the queued events appended to `events`, the queue
    // left empty.
    void takeInput(std::vector<InputEvent>& events);
    // Whether kr.pad.move asked to move the system cursor to the pointer;
    // the request is cleared.
    bool takeWarp();

    const std::vector<InputEvent>& padInput() const { return padInput_; }
    const script::PadInput& padHands() const { return padHands_; }
    // What kr.robot.pad sets in robot runs, read by padEvents.
    script::SimulatedPad& robotPad() { return robotPad_; }
    const Pad& pad() const { return pad_; }

  private:
    View& view_;
    std::vector<InputEvent> padInput_;
    script::SimulatedPad robotPad_;
    script::PadInput padHands_;
    bool padReported = false;
    std::unique_ptr<script::PadContext> padContext;
    Pad pad_; // last, so that it stops before what its functions reach
};

} // namespace kr::app
