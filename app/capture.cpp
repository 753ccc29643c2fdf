// The capture file, little-endian:
//   offset 0   4 bytes  magic "KRCP"
//          4   u32      version 1
//          8   u32      width in pixels
//         12   u32      height in pixels
//         16   w*h*4    pixels, rows from the top, red, green, blue, alpha
// Nothing follows the pixels.
#include "app/capture.hpp"

#include "base/bytes.hpp"
#include "render/device.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace kr::app {
namespace {

constexpr std::uint32_t kVersion = 1;

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

bool writeCapture(const std::string& path, std::int32_t width, std::int32_t height,
                  std::span<const std::uint8_t> pixels) {
    if (width <= 0 || height <= 0) return false;
    if (std::uint64_t(pixels.size()) != std::uint64_t(width) * std::uint64_t(height) * 4)
        return false;
    kw::Bytes header = {'K', 'R', 'C', 'P'};
    kw::appendLE(header, kVersion, 4);
    kw::appendLE(header, std::uint32_t(width), 4);
    kw::appendLE(header, std::uint32_t(height), 4);
    // Written over in place and cut to size afterwards: truncating to zero
    // first would make ext4 flush the new bytes to disk at close (several
    // ms for a frame), and an F12 capture rewrites the same file each time.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, header.data(), header.size()) &&
              writeAll(fd, pixels.data(), pixels.size()) &&
              ftruncate(fd, off_t(header.size() + pixels.size())) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

bool writeFrame(kr::render::Device& device, const std::string& path) {
    std::vector<std::uint8_t> pixels;
    if (!device.readPixels(pixels)) return false;
    return writeCapture(path, device.width(), device.height(), pixels);
}

} // namespace kr::app
