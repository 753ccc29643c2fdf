// Arbitrary bytes as a web picture: the first byte picks the format's magic
// (so each of PNG, JPEG, WebP and GIF is reached), the next two the asked
// size and corner radius; the rest is the encoded picture.
#include "app/pictures.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static constexpr std::string_view magics[] = {"", "\x89PNG\r\n\x1a\n", "\xFF\xD8\xFF",
                                                  "RIFF\0\0\0\0WEBP", "GIF89a"};
    const std::string_view magic = magics[data[0] % 5];
    std::vector<std::uint8_t> bytes(magic.begin(), magic.end());
    bytes.insert(bytes.end(), data + 3, data + size);
    if (magic.size() == 12 && bytes.size() >= 12) {
        // A RIFF length that matches, so the WebP reader goes past it.
        const std::uint32_t length = static_cast<std::uint32_t>(bytes.size() - 8);
        std::memcpy(bytes.data() + 4, &length, 4);
    }
    std::vector<std::uint8_t> pixels;
    kr::app::decodePicture(bytes, 1 + data[1] % 64, 1 + data[2] % 64, data[2] % 9, pixels);
    return 0;
}
