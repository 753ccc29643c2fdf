// Frame capture files (".krcp"): one drawn frame as raw RGBA pixels, written
// by F12, by `--out` after the last frame and by robot capture requests.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kr::render {
class Device;
}

namespace kr::app {

// Writes the file; false when width or height is 0 or less, the pixels are
// not exactly width x height x 4 bytes (no file touched then), or the file
// cannot be written.
bool writeCapture(const std::string& path, std::int32_t width, std::int32_t height,
                  std::span<const std::uint8_t> pixels);
// Reads the device's current frame back and writes it.
bool writeFrame(kr::render::Device& device, const std::string& path);

} // namespace kr::app
