// Fuzz target: bytes become key presses, typed characters and pastes into a
// single-line, a multi-line and a password input, each with a "maxlength".
// After every event caret and anchor lie on character boundaries within the
// value, and the value holds no more characters than the limit allows.
#include "ui/view.hpp"

#include <cstdlib>

namespace {

using namespace kr::ui;

bool onBoundary(std::string_view v, std::uint64_t at) {
    return at <= v.size() && (at == v.size() || (static_cast<std::uint8_t>(v[at]) & 0xC0) != 0x80);
}

void check(const Element& input, std::size_t limit) {
    std::string_view v = input.attribute("value");
    if (!onBoundary(v, input.caret) || !onBoundary(v, input.anchor)) std::abort();
    if (countCharacters(v) > limit) std::abort();
}

std::string utf8(std::uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | ((c >> 18) & 7));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    View view;
    Element& root = view.addRoot(Element::make("window"));
    const char* extra[] = {nullptr, "lines", "password"};
    const std::size_t limits[] = {12, 40, 6};
    Element* inputs[3];
    for (int i = 0; i < 3; ++i) {
        Element& in = root.add(Element::make("input"));
        in.attributes.set("maxlength", std::to_string(limits[i]));
        if (extra[i]) in.attributes.set(extra[i], "");
        in.box = {0, 0, 80, 40};
        inputs[i] = &in;
    }
    std::size_t i = 0;
    auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        std::uint8_t op = next();
        int which = op % 3;
        Element& in = *inputs[which];
        view.setFocus(&in);
        switch ((op >> 2) % 4) {
        case 0: { // a key with modifiers
            std::int32_t code = next();
            view.editText(in, {code, std::uint8_t(next() & 7)});
            break;
        }
        case 1: { // a typed character
            std::uint32_t c = std::uint32_t(next()) | std::uint32_t(next()) << 8;
            c |= std::uint32_t(next() & 0x1F) << 16;
            if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = '?';
            view.insertText(in, utf8(c));
            break;
        }
        case 2: { // a paste of raw bytes
            std::size_t n = next() % 24;
            std::string text;
            while (n-- && i < size) text += char(next());
            view.hooks.writeClipboard(text);
            view.editText(in, {vk::kV, kCtrlKey});
            break;
        }
        default: // a click somewhere
            in.caret = in.anchor = view.caretAt(in, float(next()), float(next()));
            break;
        }
        check(in, limits[which]);
    }
    return 0;
}
