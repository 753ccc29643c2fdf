// kr::app::ViewRobot, the application object's robot hands: kr.robot's
// queued events, held arrows and keys, kr.robot.capture's frame names, and
// the launch's scripted actions (--walk after --wait-frames, --say and the
// test drop). A part of View, made with it and reaching its host, scene and
// world link.
#pragma once

#include "app/arguments.hpp"
#include "app/input_names.hpp"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kr::script {
struct RobotHands;
} // namespace kr::script

namespace kr::app {

class View;

class ViewRobot {
  public:
    explicit ViewRobot(View& view);
    ~ViewRobot();
    ViewRobot(const ViewRobot&) = delete;
    ViewRobot& operator=(const ViewRobot&) = delete;

    // From load: --walk, --wait-frames, --say and the test drop.
    void prepare(const Arguments& args);
    // kr.robot and kr.robot.pad (robot runs).
    void provideRobotHands();
    // kr.robot.capture (robot runs).
    void offerCapture();
    // The hands go before the host they reference.
    void dropHands();
    // Robot runs, at the start of a frame: the hands' queued events go whole
    // to robotInput, their held arrows to robotArrows.
    void takeRobotHands();
    // Frame capture names of kr.robot.capture: relative, without "..".
    static bool captureNameAllowed(std::string_view name);
    // Online, on entering the world at `time`: --say waits a moment, and the
    // test drop starts counting.
    void enteredWorld(double time);
    // Online, once a frame: the test drop and --say when due.
    void sayAndDrop(double time);
    // Robot runs, once a frame at tick `ticks`: the --walk letter in turn
    // (one a finished or refused step) as the walking direction.
    void scriptedWalk(std::int32_t ticks, int& dx, int& dy);

    const script::RobotHands* robotHands() const { return robotHands_.get(); }
    const std::string& sayText() const { return sayText_; }
    std::size_t walkPos() const { return walkPos_; }

    // Shared with the event routing, the tick and the robot run's loop.
    struct Arrows {
        std::int32_t dx = 0, dy = 0;
        bool ctrl = false;
    } robotArrows;                         // kr.robot.arrows: walking and steering
    std::bitset<key::kCount> robotKeys;    // the held keys of a run without a window
    std::vector<InputEvent> robotInput;    // the frame's events from the hands
    std::vector<std::string> captureNames; // kr.robot.capture, taken by the run

  private:
    View& view_;
    std::unique_ptr<script::RobotHands> robotHands_;
    std::string sayText_;
    double sayAt = 0;
    double dropAfter = -1, dropAt = -1;
    bool dropSilent = false;
    std::string walkText;
    std::size_t walkPos_ = 0;
    std::uint32_t walkMark = 0;
    std::int32_t waitFrames = 0;
};

} // namespace kr::app
