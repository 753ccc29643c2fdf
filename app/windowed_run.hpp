// The windowed run and its frame pacing.
#pragma once

#include "app/arguments.hpp"
#include "app/runs.hpp"

#include <cstdint>

namespace kr::app {

struct Pacing {
    std::int64_t deadline = 0; // steady clock, nanoseconds
};

// Advances the deadline by one interval of the frame-rate limit; true with
// the milliseconds to sleep when the deadline lies ahead. With vsync, or
// without a limit, the deadline is now. A frame more than one interval late
// gives up catching up.
bool paceFrame(Pacing& pacing, bool vsync, double fpsLimit, std::int64_t nowNs, double& sleepMs);
// Milliseconds left of a refresh interval since the last present.
double vsyncWait(std::int64_t presentStartNs, std::int64_t nowNs, double intervalSeconds);

RunResult runWindowed(Arguments& args);

} // namespace kr::app
