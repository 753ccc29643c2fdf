// The time base of the frame loops: `Stopwatch` gives each tick its time and
// step (real time for the windowed run, fixed steps for the robot run);
// `microsecondsNow` is the monotonic clock, `threadMilliseconds` the calling
// thread's processor time, `sleepPrecise` the frame pacing's sleep.
#pragma once

#include <cstdint>

namespace kr::app {

// CLOCK_MONOTONIC in microseconds, and in nanoseconds for frame deadlines.
std::int64_t microsecondsNow();
std::int64_t nanosecondsNow();
// Processor time of the calling thread in milliseconds.
double threadMilliseconds();
// Sleeps about `milliseconds` (nothing for 0 or less, or NaN); a signal does
// not cut the sleep short.
void sleepPrecise(double milliseconds);

class Stopwatch {
  public:
    // Real time from now on.
    void startReal();
    // Fixed steps: each advance adds `step`, which the caller sets before it.
    void startFixed();
    // How far the clock moved, in microseconds. A real clock never goes
    // backwards; a fixed one adds and clears the step.
    std::int64_t advance();

    double seconds() const { return double(elapsed) / 1e6; }

    bool fixed = false;
    std::int64_t origin = 0;  // microseconds of microsecondsNow at the start
    std::int64_t elapsed = 0; // the clock's time in microseconds
    std::int64_t step = 0;    // fixed mode: what the next advance adds
};

} // namespace kr::app
