// Draws boxes for the Python model of box drawing and prints the frame.
// Standard input: the scale on the first line, then one element a line:
// "kind x y w h" and style fields as name=value (colours in hex, red in the
// lowest byte), "@name=value" for attributes. The frame (96 x 96 over opaque black) is printed as
// one line of hex RGBA bytes.
#include "ui/view.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

void setField(kr::ui::Element& e, const std::string& name, const std::string& value) {
    kr::ui::Style& s = e.style;
    if (name.starts_with("@")) return void(e.attributes.set(name.substr(1), value));
    const float f = std::strtof(value.c_str(), nullptr); // 0 for colours and names
    const auto color = [&] { return kr::ui::Color(std::stoul(value, nullptr, 16)); };
    if (name == "bg")
        s.background = color();
    else if (name == "top")
        s.gradient = true, s.gradientTop = color();
    else if (name == "bottom")
        s.gradient = true, s.gradientBottom = color();
    else if (name == "radius")
        s.radius = f;
    else if (name == "border")
        s.borderWidth = f;
    else if (name == "borderColor")
        s.borderColor = color();
    else if (name == "inner")
        s.innerGlowSize = f;
    else if (name == "innerColor")
        s.innerGlowColor = color();
    else if (name == "switch")
        s.switchStyle = f != 0;
    else if (name == "glass")
        s.glass = f != 0;
    else if (name == "fade")
        e.fade = f;
    else if (name == "color")
        s.color = color();
    else if (name == "on")
        e.on = f != 0;
    else if (name == "attr")
        e.attributes.set(value, "");
}

} // namespace

int main() {
    constexpr int kSide = 96;
    kr::render::Device device;
    std::string error;
    if (!device.open({nullptr, kSide, kSide, false, false}, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    kr::ui::View view;
    float scale = 1;
    std::cin >> scale;
    view.setScale(scale);
    std::string line;
    std::vector<kr::ui::Element*> drawn;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string kind;
        kr::ui::Rect box;
        if (!(in >> kind >> box.x >> box.y >> box.width >> box.height)) continue;
        kr::ui::ElementPtr e = kr::ui::Element::make(kind);
        e->box = box;
        for (std::string field; in >> field;)
            if (const auto eq = field.find('='); eq != std::string::npos)
                setField(*e, field.substr(0, eq), field.substr(eq + 1));
        drawn.push_back(&view.addRoot(std::move(e)));
    }
    device.beginFrame(0xFF000000u);
    view.prepareShapes(device);
    for (kr::ui::Element* e : drawn) view.drawElement(device, *e);
    device.endFrame();
    std::vector<std::uint8_t> pixels;
    if (!device.readPixels(pixels)) return 1;
    for (std::uint8_t b : pixels) std::printf("%02x", b);
    std::printf("\n");
    return 0;
}
