// Web pictures in the target's form (a format byte, the asked size and
// corner radius, then the encoded picture after its magic), encoded here by
// the four picture libraries from patterns: PNG in RGBA, grey and palette,
// JPEG in colour and grey, WebP lossy and lossless, GIF plain, interlaced
// and with a transparent colour. Each must decode before it is written.
#include "app/pictures.hpp"
#include "fuzz/seeds/seeds.hpp"
#include "tests/app/picture_encoders.hpp"

#include <string>

namespace {

// Format bytes of the target and the magic length each drops.
enum Format : std::uint8_t { Png = 1, Jpeg = 2, WebP = 3, Gif = 4 };
constexpr std::size_t kMagic[] = {0, 8, 3, 12, 6};

kw::Bytes pattern(int width, int height, int channels) {
    kw::Bytes out(static_cast<std::size_t>(width * height * channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                out[static_cast<std::size_t>((y * width + x) * channels + c)] =
                    static_cast<std::uint8_t>(c == 3 ? (x + y) * 16 : (x * 40 + y * 25 + c * 90));
    return out;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    kw::Bytes palette;
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) palette.push_back(static_cast<std::uint8_t>(i * 16 + c * 60));
    kw::Bytes indices = pattern(12, 9, 1);
    for (std::uint8_t& i : indices) i %= 16;
    struct Picture {
        const char* name;
        Format format;
        std::uint8_t width, height; // the asked size less one; the height also gives the radius
        kw::Bytes bytes;
    };
    const Picture pictures[] = {
        {"rgba.png", Png, 31, 15, krtest::encodePng(16, 16, PNG_FORMAT_RGBA, pattern(16, 16, 4))},
        {"grey.png", Png, 7, 20, krtest::encodePng(9, 5, PNG_FORMAT_GRAY, pattern(9, 5, 1))},
        {"palette.png", Png, 63, 2,
         krtest::encodePng(12, 9, PNG_FORMAT_RGB_COLORMAP, indices, palette)},
        {"colour.jpg", Jpeg, 15, 31, krtest::encodeJpeg(pattern(40, 24, 3), 40, 24, 3, 80)},
        {"grey.jpg", Jpeg, 4, 9, krtest::encodeJpeg(pattern(8, 8, 1), 8, 8, 1, 80)},
        {"lossy.webp", WebP, 19, 19,
         krtest::encodeWebp(pattern(20, 12, 4), 20, 12, krtest::WebpKind::Lossy)},
        {"lossless.webp", WebP, 9, 3,
         krtest::encodeWebp(pattern(10, 10, 4), 10, 10, krtest::WebpKind::Lossless)},
        {"plain.gif", Gif, 11, 11, krtest::encodeGif(12, 10, krtest::GifRows::InOrder, -1)},
        {"interlaced.gif", Gif, 16, 5, krtest::encodeGif(17, 19, krtest::GifRows::Interlaced, 3)},
    };
    for (const Picture& p : pictures) {
        std::vector<std::uint8_t> pixels;
        if (p.bytes.size() <= kMagic[p.format] ||
            !kr::app::decodePicture(p.bytes, p.width + 1, p.height + 1, p.height % 9, pixels))
            seeds.fail(std::string(p.name) + " does not decode");
        kw::Bytes seed = {p.format, p.width, p.height};
        seed.insert(seed.end(), p.bytes.begin() + static_cast<std::ptrdiff_t>(kMagic[p.format]),
                    p.bytes.end());
        seeds.put(p.name, seed);
    }
}
