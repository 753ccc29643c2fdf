// Frame comparison for the render tests: per-channel tolerance and a share of
// differing pixels; a failed comparison writes both frames as PNG files.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace krtest {

using Bytes = std::vector<std::uint8_t>;

bool writePng(const std::string& path, int width, int height, const Bytes& rgba);

// Pixels where `loose` is non-zero are not compared. On failure the frames go
// to $KW_BINARY_DIR/render-frames/<name>-got.png and -want.png.
::testing::AssertionResult framesMatch(const std::string& name, int width, int height,
                                       const Bytes& got, const Bytes& want, const Bytes& loose = {},
                                       int tolerance = 2, double share = 0.0);

} // namespace krtest
