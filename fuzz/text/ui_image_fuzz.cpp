// Fuzz target: the KRIM reader over any bytes; an accepted picture's margins
// fit it and its pixels are exactly the rest of the entry.
#include "assets/ui_images.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kr::assets::ImageFile f;
    std::string error;
    if (!kr::assets::readImage(f, {data, size}, error)) return 0;
    if (f.left + f.right > f.width || f.top + f.bottom > f.height || f.width <= 0 ||
        f.height <= 0 || f.pixels.size() != std::size_t(f.width) * f.height * 4 ||
        f.pixels.data() + f.pixels.size() != data + size)
        std::abort();
    return 0;
}
