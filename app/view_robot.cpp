// The robot hands in the application object: kr.robot and kr.robot.capture
// over their context, the frame's take of the queued events and held
// arrows, and the launch's scripted walk, line and connection drop.
#include "app/view_robot.hpp"

#include "app/view.hpp"
#include "gameapi/robot_functions.hpp"
#include "script/host.hpp"

#include <cstdio>
#include <filesystem>

namespace kr::app {

namespace {
// Turns launch arguments and script requests into the events, directions and link actions that the
// rest of the application picks up. prepare copies the launch values, and enteredWorld turns their
// delays into clock times, which sayAndDrop compares on later frames. takeRobotHands moves queued
// events into robotInput and copies the held arrows, while scriptedWalk works out its direction
// from the scene's step counters.
constexpr double kSayDelay = 2.0;
} // namespace

ViewRobot::ViewRobot(View& view) : view_(view) {}

ViewRobot::~ViewRobot() = default;

void ViewRobot::prepare(const Arguments& args) {
    waitFrames = args.run.waitFrames;
    walkText = args.run.walk;
    sayText_ = args.online.say;
    dropAfter = args.online.dropAt;
    dropSilent = args.online.dropSilent;
}

void ViewRobot::provideRobotHands() {
    robotHands_.reset(new script::RobotHands{*view_.host, &view_.ui, view_.scene.get()});
    script::offerRobotHands(*robotHands_);
    script::offerRobotPad(*view_.host, view_.padFlow.robotPad());
}

void ViewRobot::dropHands() { robotHands_.reset(); }

bool ViewRobot::captureNameAllowed(std::string_view name) {
    const std::filesystem::path path(name);
    if (name.empty() || path.is_absolute() || path.has_root_name()) return false;
    // Whole parts are compared, so "shots/a..b" passes while "shots/../a" is refused even though
    // it would stay inside the folder.
    for (const std::filesystem::path& part : path)
        if (part == "..") return false;
    return true;
}

void ViewRobot::offerCapture() {
    view_.host->offer("robot", "capture", [this](script::Call& c) {
        const std::string name = c.text(1);
        if (!captureNameAllowed(name))
            return c.fail(
                "kr.robot.capture: the name must be a relative path without \"..\" parts");
        captureNames.push_back(name);
    });
}

void ViewRobot::takeRobotHands() {
    if (!robotHands_) return;
    robotInput.insert(robotInput.end(), robotHands_->queue.begin(), robotHands_->queue.end());
    robotHands_->queue.clear();
    robotArrows = {robotHands_->arrowX, robotHands_->arrowY, robotHands_->arrowCtrl};
}

void ViewRobot::enteredWorld(double time) {
    sayAt = time + kSayDelay;
    // A negative dropAfter means no drop was asked for. A time already set is kept, so a delay of
    // 5 with entry at 12 gives 17, and a second entry before then does not move it.
    if (dropAfter >= 0 && dropAt < 0) dropAt = time + dropAfter;
}

void ViewRobot::sayAndDrop(double time) {
    if (dropAt >= 0 && time >= dropAt) {
        std::printf("net: dropping the connection now (%s)\n", dropSilent ? "silent" : "closed");
        view_.link.dropNow(dropSilent);
        // Clearing both values makes the drop happen once: with dropAfter negative, a later
        // enteredWorld cannot arm it again.
        dropAt = dropAfter = -1;
    }
    if (!sayText_.empty() && time >= sayAt) {
        view_.link.say(sayText_);
        sayText_.clear();
    }
}

void ViewRobot::scriptedWalk(std::int32_t ticks, int& dx, int& dy) {
    if (walkPos_ >= walkText.size() || ticks <= waitFrames) return;
    const MapScene::Counters& c = view_.scene->counters();
    // A refused step counts too, or a blocked letter would hold up the walk for good. With "ne",
    // the walk goes north until the sum rises from 0 to 1, then east.
    const std::uint32_t finished = c.steps + c.refused;
    if (finished > walkMark) {
        walkMark = finished;
        ++walkPos_;
    }
    dx = dy = 0;
    if (walkPos_ >= walkText.size()) return;
    switch (walkText[walkPos_]) {
    case 'n':
        dy = -1;
        break;
    case 'e':
        dx = 1;
        break;
    case 's':
        dy = 1;
        break;
    case 'w':
        dx = -1;
        break;
    default:
        break;
    }
}

} // namespace kr::app
