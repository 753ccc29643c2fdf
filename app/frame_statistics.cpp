// Statistics of per-frame times.
#include "app/frame_statistics.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kr::app {

namespace {
// Copies the frame times without the warm-up, sorts the copy and picks the percentiles by index;
// the line builder formats that result and the printer writes it, so too short a run prints
// nothing.
constexpr std::size_t kFewest = 100;
}

bool frameStatistics(std::span<const float> milliseconds, FrameStatistics& out) {
    if (milliseconds.size() < kFewest) return false;
    // The division rounds down: 105 entries drop 10 and keep 95. At least 90 remain, so the mean
    // and back() below have data.
    std::vector<float> kept(milliseconds.begin() + std::ptrdiff_t(milliseconds.size() / 10),
                            milliseconds.end());
    std::sort(kept.begin(), kept.end());
    const std::size_t n = kept.size();
    double sum = 0;
    for (float v : kept) sum += v;
    out.frames = n;
    out.mean = sum / double(n);
    out.median = kept[n / 2];
    // Up to 100 kept frames this equals worst: 90 * 99 / 100 is 89, the last index.
    out.p99 = kept[n * 99 / 100];
    out.worst = kept.back();
    return true;
}

std::string frameStatisticsLine(std::span<const float> milliseconds, const std::string& name) {
    FrameStatistics s;
    if (!frameStatistics(milliseconds, s)) return {};
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s: %zu frames, mean %.2f ms, median %.2f, p99 %.2f, worst %.2f\n", name.c_str(),
                  s.frames, s.mean, s.median, s.p99, s.worst);
    return line;
}

void printFrameStatistics(std::span<const float> milliseconds, const std::string& name) {
    const std::string line = frameStatisticsLine(milliseconds, name);
    std::fputs(line.c_str(), stdout);
}

} // namespace kr::app
