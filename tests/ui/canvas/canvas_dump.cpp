// Draws canvas scenes for the Python model and prints each frame as hex
// RGBA, one line a frame. A scene on standard input:
//   scene SCALE PADDING
//   KIND COLOUR WIDTH COUNT NUMBERS...   (kind number, colour as 0xAABBGGRR)
//   end
// The canvas element's box is (6, 6, 84, 84) on a 96 x 96 frame cleared to
// opaque (32, 48, 64).
#include "ui/view.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main() {
    using namespace kr::ui;
    kr::render::Device device;
    std::string error;
    if (!device.open({nullptr, 96, 96, false, false}, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    View view;
    ElementPtr made = Element::make("canvas");
    made->id = "c";
    made->module = 1;
    Element& canvas = view.addRoot(std::move(made));
    canvas.box = {6, 6, 84, 84};
    std::string word;
    while (std::cin >> word) {
        if (word != "scene") return 1;
        float scale = 1, padding = 0;
        std::cin >> scale >> padding;
        view.setScale(scale);
        canvas.style.paddingLeft = canvas.style.paddingTop = padding;
        std::vector<CanvasShape> shapes;
        while (std::cin >> word && word != "end") {
            CanvasShape s;
            s.kind = static_cast<ShapeKind>(std::stoi(word));
            std::size_t count = 0;
            std::cin >> std::hex >> s.color >> std::dec >> s.width >> count;
            s.numbers.resize(count);
            for (float& n : s.numbers) std::cin >> n;
            shapes.push_back(std::move(s));
        }
        if (!view.setCanvas(1, "c", std::move(shapes))) return 1;
        device.beginFrame(0xFF403020u);
        view.prepareShapes(device);
        view.drawCanvas(device, canvas, canvas.style);
        device.endFrame();
        std::vector<std::uint8_t> frame;
        if (!device.readPixels(frame)) return 1;
        for (std::uint8_t b : frame) std::printf("%02x", b);
        std::printf("\n");
    }
    return 0;
}
