// The headless robot run and the scripted clicks it reads.
#pragma once

#include "app/arguments.hpp"
#include "app/runs.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kr::app {

struct Click {
    std::int32_t x = 0, y = 0;
    bool operator==(const Click&) const = default;
};

// "x,y;x,y;...": pairs that do not read as two integers are skipped.
std::vector<Click> parseClicks(std::string_view text);

// 0 when the frames ran and the --out file (if any) was written.
ExitCode runRobot(Arguments& args);

} // namespace kr::app
