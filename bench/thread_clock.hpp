// The processor clock of the calling thread, for benchmarks that time their
// own work on a busy machine: it leaves out the time the system gave to other
// threads (the test servers, the driver's own threads).
#pragma once

#include <ctime>

namespace kwbench {

inline double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace kwbench
