// KRIM pictures from the picture builder: a plain one, one with nine-slice
// margins and a one-pixel one.
#include "fuzz/seeds/seeds.hpp"
#include "tools/picbuild/lib/picture_builder.hpp"

namespace {

kr::picbuild::Picture picture(std::uint32_t width, std::uint32_t height) {
    kr::picbuild::Picture p(width, height);
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = static_cast<std::uint8_t>(i * 29 + i / 4);
    return p;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    const struct {
        const char* name;
        std::uint32_t width, height;
        kr::picbuild::Margins margins;
    } cases[] = {{"plain", 5, 3, {}}, {"nine-slice", 12, 10, {3, 2, 4, 3}}, {"dot", 1, 1, {}}};
    for (const auto& c : cases) {
        kw::Bytes out;
        std::string error;
        if (!kr::picbuild::encodeImage(picture(c.width, c.height), c.margins, out, error))
            seeds.fail(error);
        seeds.put(c.name, out);
    }
}
