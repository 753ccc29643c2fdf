// Editing sessions in the inputs target's steps: typing letters of one to
// four bytes into each of the three inputs up to and past their limits,
// moving and selecting with the keys, cutting, pasting and undoing, clicks
// into the text, and a paste that breaks a letter.
#include "fuzz/seeds/seeds.hpp"
#include "ui/keys.hpp"

#include <string_view>

namespace {

using namespace kr::ui;

enum Input : unsigned { Line, Lines, Password };
enum Step : unsigned { Key, Letter, Paste, Click };

struct Session {
    kw::Bytes bytes;
    // The step byte: the input is its value modulo 3, the step its bits 2-3.
    void step(Input input, Step kind) {
        for (unsigned op = 0; op < 256; ++op)
            if (op % 3 == input && (op >> 2) % 4 == kind) {
                bytes.push_back(static_cast<std::uint8_t>(op));
                return;
            }
    }
    void key(Input input, std::int32_t code, std::uint8_t modifiers = 0) {
        step(input, Key);
        bytes.push_back(static_cast<std::uint8_t>(code));
        bytes.push_back(modifiers);
    }
    void type(Input input, std::u32string_view letters) {
        for (char32_t c : letters) {
            step(input, Letter);
            bytes.push_back(static_cast<std::uint8_t>(c));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
            bytes.push_back(static_cast<std::uint8_t>(c >> 16));
        }
    }
    void paste(Input input, std::string_view text) {
        step(input, Paste);
        bytes.push_back(static_cast<std::uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    void click(Input input, std::uint8_t x, std::uint8_t y) {
        step(input, Click);
        bytes.push_back(x), bytes.push_back(y);
    }
};

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    for (Input input : {Line, Lines, Password}) {
        Session s;
        s.type(input, U"Ol\u00e1 \u20ac\U0001F600 mundo");
        s.key(input, vk::kHome);
        s.key(input, vk::kRight, kShiftKey);
        s.key(input, vk::kRight, kShiftKey | kCtrlKey);
        s.key(input, vk::kX, kCtrlKey);
        s.key(input, vk::kEnd);
        s.key(input, vk::kV, kCtrlKey);
        s.key(input, vk::kLeft, kCtrlKey);
        s.key(input, vk::kBackspace);
        s.key(input, vk::kDelete);
        if (input == Lines) s.key(input, vk::kEnter);
        s.paste(input, "colado\nduas linhas");
        s.key(input, vk::kZ, kCtrlKey);
        s.key(input, vk::kA, kCtrlKey);
        s.key(input, vk::kC, kCtrlKey);
        s.click(input, 10, 5);
        s.type(input, U"\u00e7\u00e3");
        s.paste(input, "\xe2\x82"); // the first two bytes of a three-byte letter
        s.key(input, vk::kUp);
        s.key(input, vk::kPageDown);
        static constexpr const char* names[] = {"line", "lines", "password"};
        seeds.put(names[input], s.bytes);
    }
}
