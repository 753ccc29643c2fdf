// The frame clock on the monotonic clock, the thread's processor-time clock
// and clock_nanosleep, with one-nanosecond timer slack for the sleeping
// thread so that a 1 ms sleep does not overshoot by the default 50 us.
#include "app/clock.hpp"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <sys/prctl.h>

namespace kr::app {
namespace {

std::int64_t microsecondsOf(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return std::int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

std::int64_t microsecondsNow() { return microsecondsOf(CLOCK_MONOTONIC); }

std::int64_t nanosecondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void sleepPrecise(double milliseconds) {
    if (!(milliseconds > 0)) return;
    thread_local bool slackSet = false;
    if (!slackSet) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); // per thread; without it the sleep is looser
        slackSet = true;
    }
    // A day at most: beyond that a frame limit is not what the caller meant.
    const double ns = std::fmin(milliseconds, 86400e3) * 1e6;
    timespec rest{time_t(ns / 1e9), long(std::fmod(ns, 1e9))};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &rest, &rest) == EINTR) {
    }
}

void Stopwatch::startReal() {
    fixed = false;
    origin = microsecondsNow();
    elapsed = 0;
    step = 0;
}

void Stopwatch::startFixed() {
    fixed = true;
    elapsed = 0;
    step = 0;
}

std::int64_t Stopwatch::advance() {
    if (fixed) {
        const std::int64_t d = step;
        elapsed += d;
        step = 0;
        return d;
    }
    const std::int64_t d = microsecondsNow() - (origin + elapsed);
    if (d < 0) return 0;
    elapsed += d;
    return d;
}

} // namespace kr::app
