// Reads corner masks back from the device for the Python oracle: makes the
// masks named on standard input ("extent width radius kind" a line), draws
// the atlas 1:1 onto opaque black and prints, per mask, its side and the
// alpha of its square row by row, then of its wide and tall strips.
#include "ui/shape_atlas.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main() {
    using kr::ui::ShapeAtlas;
    kr::render::Device device;
    std::string error;
    if (!device.open({nullptr, ShapeAtlas::kSize, ShapeAtlas::kSize, false, false}, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    ShapeAtlas atlas;
    if (!atlas.create(device)) return 1;
    std::vector<kr::ui::MaskPlace> places;
    int extent, width, radius, kind;
    while (std::cin >> extent >> width >> radius >> kind) {
        const kr::ui::MaskPlace* p =
            atlas.mask(device, {extent, width, radius, static_cast<kr::ui::MaskKind>(kind)});
        places.push_back(p ? *p : kr::ui::MaskPlace{});
    }
    device.beginFrame(0xFF000000u);
    const float side = ShapeAtlas::kSize;
    device.drawImage(atlas.texture(), 0, 0, side, side, 0, 0, side, side, 0xFFFFFFFFu);
    device.endFrame();
    std::vector<std::uint8_t> frame;
    if (!device.readPixels(frame)) return 1;
    // White over black: the red byte is the mask's alpha.
    auto at = [&](int x, int y) {
        return int(frame[(std::size_t(y) * ShapeAtlas::kSize + x) * 4]);
    };
    for (const kr::ui::MaskPlace& p : places) {
        std::printf("%d\n", p.side);
        for (int row = 0; row < p.side; ++row)
            for (int col = 0; col < p.side; ++col)
                std::printf("%d%c", at(p.squareX + col, p.squareY + row),
                            col + 1 == p.side ? '\n' : ' ');
        for (int i = 0; i < p.side; ++i)
            std::printf("%d%c", at(p.wideX + i, p.wideY), i + 1 == p.side ? '\n' : ' ');
        for (int i = 0; i < p.side; ++i)
            std::printf("%d%c", at(p.tallX, p.tallY + i), i + 1 == p.side ? '\n' : ' ');
    }
    return 0;
}
