// The offline demo world of the build tree as the application benchmarks
// load it: a robot run's arguments at the town's centre, and one robot
// frame drawn and finished; loading keeps standard output for the benchmark
// report. KR_DEMO_CONTENT names the built demo folder.
#pragma once

#include "app/arguments.hpp"
#include "app/view.hpp"
#include "render/device.hpp"

#include <cstdio>
#include <string>
#include <unistd.h>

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

// Loads the view with what it prints on standard output (the client's load
// report) sent to standard error: standard output keeps only the benchmark
// library's report.
inline bool loadView(kr::app::View& view, const kr::app::Arguments& args,
                     kr::render::Device& device) {
    std::fflush(stdout);
    const int out = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    const bool loaded = view.load(args, device);
    std::fflush(stdout);
    dup2(out, STDOUT_FILENO);
    close(out);
    return loaded;
}

inline void drawFrame(kr::app::View& view, kr::render::Device& device) {
    view.tick(0, 1.0 / 60, nullptr);
    device.beginFrame(0xff000000);
    view.draw(device);
    device.endFrame();
}

} // namespace kwbench
