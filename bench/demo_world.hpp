// The offline demo world of the build tree as the application benchmarks
// load it: a robot run's arguments at the town's centre, and one robot
// frame drawn and finished. KR_DEMO_CONTENT names the built demo folder.
#pragma once

#include "app/arguments.hpp"
#include "app/view.hpp"
#include "render/device.hpp"

#include <string>

namespace kwbench {

inline std::string demoFile(const char* name) { return std::string(KR_DEMO_CONTENT "/") + name; }

inline kr::app::Arguments demoRobotRun() {
    kr::app::Arguments args;
    args.run.robot = true;
    args.files.pack = demoFile("demo.pack");
    args.files.map = demoFile("demo.kwmp");
    args.world.creatures = demoFile("demo.creatures");
    args.files.core = demoFile("core.pack");
    args.world.atX = args.world.atY = 1056;
    return args;
}

inline void drawFrame(kr::app::View& view, kr::render::Device& device) {
    view.tick(0, 1.0 / 60, nullptr);
    device.beginFrame(0xff000000);
    view.draw(device);
    device.endFrame();
}

} // namespace kwbench
