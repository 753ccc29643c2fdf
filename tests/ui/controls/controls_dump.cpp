// Runs editing and slider operations read from stdin, one a line, and prints
// their results, for the Python oracles in controls_oracle.py.
//   edit:   OP VALUEHEX CARET ANCHOR MAXLENGTH(-1 none) ARGHEX LINES(0|1)
//           -> VALUEHEX CARET ANCHOR
//   slider: MIN MAX STEP VALUE -> TEXT ("-" when unchanged)
#include "ui/view.hpp"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

using namespace kr::ui;

namespace {

// Turns each input line into one call on the View's editing or slider code and prints one result
// line for it. The first program argument picks the mode for the whole run; with another mode the
// lines are read and nothing is printed. One View serves all lines, but each line gets a new
// element, so no value or caret carries over. Texts travel as hex digits, which keeps spaces and
// line breaks from splitting the fields; an odd last digit is ignored.
std::string unhex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// An empty text becomes "-", since an empty field would vanish between the spaces. The edit fields
// are read with the same rule.
std::string hex(std::string_view s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    // Unsigned, because a byte from 0x80 up could be negative as a char and would index before the
    // table.
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out.empty() ? "-" : out;
}

void edit(View& view, std::istringstream& in) {
    std::string op, value, arg;
    std::uint64_t caret = 0, anchor = 0;
    long long maxlength = 0;
    int lines = 0;
    in >> op >> value >> caret >> anchor >> maxlength >> arg >> lines;
    ElementPtr input = Element::make("input");
    input->attributes.set("value", value == "-" ? "" : unhex(value));
    if (maxlength >= 0) input->attributes.set("maxlength", std::to_string(maxlength));
    if (lines) input->attributes.set("lines", "");
    input->caret = caret;
    input->anchor = anchor;
    // Views the stored value, so it serves the movement operations, which change nothing. After an
    // insert or a key the value is read again for printing.
    std::string_view v = input->attribute("value");
    std::size_t at = std::size_t(caret);
    if (op == "next")
        at = nextCharacter(v, at);
    else if (op == "prev")
        at = prevCharacter(v, at);
    else if (op == "nextw")
        at = nextWordStart(v, at);
    else if (op == "prevw")
        at = prevWordStart(v, at);
    else if (op == "insert")
        view.insertText(*input, arg == "-" ? "" : unhex(arg));
    else {
        // What is left are key presses: a name ending in "back" is Backspace, another one Delete,
        // and a leading "c" adds Ctrl, so "cback" deletes a word to the left.
        std::int32_t code = op.ends_with("back") ? vk::kBackspace : vk::kDelete;
        view.editText(*input, {code, std::uint8_t(op.starts_with("c") ? kCtrlKey : 0)});
    }
    // Movements print just the offset they found, without value or anchor.
    if (op.starts_with("next") || op.starts_with("prev")) {
        std::cout << at << "\n";
        return;
    }
    std::cout << hex(input->attribute("value")) << " " << input->caret << " " << input->anchor
              << "\n";
}

void slider(View& view, std::istringstream& in) {
    std::string min, max, step, value;
    in >> min >> max >> step >> value;
    ElementPtr s = Element::make("slider");
    s->attributes.set("min", min);
    s->attributes.set("max", max);
    s->attributes.set("step", step);
    double v = 0;
    // Reads the number the same way in any locale; a text that is no number leaves v at 0.
    std::from_chars(value.data(), value.data() + value.size(), v);
    view.setSliderValue(*s, v);
    // No value was set beforehand, so having one now means that setSliderValue wrote it.
    std::cout << (s->has("value") ? s->attribute("value") : "-") << "\n";
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    View view;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        if (mode == "edit")
            edit(view, in);
        else if (mode == "slider")
            slider(view, in);
    }
    return 0;
}
