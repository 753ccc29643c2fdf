// Command-line face of the picture code for the Python oracle:
//   pictures_probe fit FILE W H R   -> RGBA bytes of decodePicture on stdout
//   pictures_probe png W H RGBA OUT -> writePng of raw RGBA bytes
// Exit 0 on success, 1 when the call refused, 2 for bad use.
#include "app/photos.hpp"
#include "app/pictures.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

std::vector<std::uint8_t> readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int number(std::string_view text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "fit" && argc == 6) {
        std::vector<std::uint8_t> pixels;
        if (!kr::app::decodePicture(readAll(argv[2]), number(argv[3]), number(argv[4]),
                                    number(argv[5]), pixels))
            return 1;
        return std::fwrite(pixels.data(), 1, pixels.size(), stdout) == pixels.size() ? 0 : 2;
    }
    if (mode == "png" && argc == 6) {
        const std::vector<std::uint8_t> rgba = readAll(argv[4]);
        return kr::app::writePng(argv[5], number(argv[2]), number(argv[3]), rgba) ? 0 : 1;
    }
    std::fputs("usage: pictures_probe fit FILE W H R | png W H RGBA OUT\n", stderr);
    return 2;
}
