// Answers the Python oracles of the interface core on standard output, one
// line per input line: "hex" colours, "ease" curves, "scaled" lengths and
// "flow" layouts of generated trees (their boxes in tree order).
#include "ui/view.hpp"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace kr::ui;

namespace {

// Turns standard input into printed answers, with the mode picked by the first program argument.
// Hex mode decodes each line from pairs of hex digits before parsing it, ease and scaled read
// number pairs until input ends or fails to parse, and flow builds a tree from a sheet and
// indented element lines, lays it out and prints its boxes.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

void hexColors() {
    std::string line;
    while (std::getline(std::cin, line)) {
        // The preset value is printed even on failure, which shows what parseHexColor leaves in
        // its output.
        Color c = 0x12345678u;
        bool ok = parseHexColor(fromHex(line), c);
        std::printf("%s %08x\n", ok ? "ok" : "no", c);
    }
}

void easing() {
    int kind = 0;
    // Nine significant digits are enough to restore a float exactly.
    double p = 0;
    while (std::cin >> kind >> p)
        std::printf("%.9g\n", double(ease(static_cast<Easing>(kind), static_cast<float>(p))));
}

void scaledLengths() {
    double length = 0, scale = 0;
    while (std::cin >> length >> scale) {
        // A fresh view for each pair keeps one scale from affecting the next.
        View view;
        view.setScale(static_cast<float>(scale));
        std::printf("%.9g\n", double(view.scaled(static_cast<float>(length))));
    }
}

void printBoxes(const Element& e) {
    std::printf("%g %g %g %g\n", double(e.box.x), double(e.box.y), double(e.box.width),
                double(e.box.height));
    for (const ElementPtr& c : e.children) printBoxes(*c);
}

// "sheet" lines "end", then "tree W H" and "depth kind id [name=value...]"
// lines, "end".
void flows() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line != "sheet") continue;
        std::string sheet;
        while (std::getline(std::cin, line) && line != "end") sheet += line + "\n";
        View view;
        std::string error;
        if (!view.styleSheet().parse(sheet, error, 0)) {
            std::printf("error %s\n", error.c_str());
            // The tree lines that follow a rejected sheet are then skipped by the outer loop until
            // the next "sheet".
            continue;
        }
        std::getline(std::cin, line);
        std::istringstream head(line);
        std::string word;
        float w = 0, h = 0;
        head >> word >> w >> h;
        std::vector<Element*> stack;
        ElementPtr root;
        while (std::getline(std::cin, line) && line != "end") {
            std::istringstream in(line);
            std::size_t depth = 0;
            std::string kind, id, attr;
            in >> depth >> kind >> id;
            ElementPtr e = Element::make(kind);
            e->id = id;
            while (in >> attr) {
                // Only the first '=' splits, and a word without one becomes an attribute with an
                // empty value.
                std::size_t eq = attr.find('=');
                e->attributes.set(attr.substr(0, eq),
                                  eq == std::string::npos ? "" : attr.substr(eq + 1));
            }
            // Cutting the stack to the depth leaves the parent on top: for depths 0, 1, 2, 1 the
            // last element finds only the root. A depth may exceed the previous one by at most 1.
            stack.resize(depth);
            // Taken before the move below empties e.
            Element* made = e.get();
            if (depth == 0)
                root = std::move(e);
            else
                stack.back()->add(std::move(e));
            stack.push_back(made);
        }
        Element& r = view.addRoot(std::move(root));
        view.layout(w, h);
        std::printf("case\n");
        printBoxes(r);
    }
}

} // namespace

int main(int argc, char** argv) {
    // An absent or unknown mode exits with 2 and prints nothing.
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hex")
        hexColors();
    else if (mode == "ease")
        easing();
    else if (mode == "scaled")
        scaledLengths();
    else if (mode == "flow")
        flows();
    else
        return 2;
    return 0;
}
