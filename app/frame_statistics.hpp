// Statistics of per-frame times, printed after a run: the first tenth of
// the frames (warming up) is left out, the rest sorted for the median, the
// 99th percentile and the worst frame.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace kr::app {

struct FrameStatistics {
    std::size_t frames = 0; // after the first tenth was left out
    double mean = 0, median = 0, p99 = 0, worst = 0;
};

// False (nothing computed) for fewer than 100 entries.
bool frameStatistics(std::span<const float> milliseconds, FrameStatistics& out);
// The line "<name>: N frames, mean ..." (empty for fewer than 100 entries).
std::string frameStatisticsLine(std::span<const float> milliseconds, const std::string& name);
// Prints that line on standard output.
void printFrameStatistics(std::span<const float> milliseconds, const std::string& name);

} // namespace kr::app
