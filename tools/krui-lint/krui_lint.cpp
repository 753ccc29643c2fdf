// krui-lint FILE...: each .krui goes through the markup parser and the
// preparation a screen gets when it opens (translation keys, repeated
// lists, the check of every binding); each .krss through the style sheet
// parser. Prints "FILE: " and the engine's text for every failure and exits
// 1 when any file fails (2 for a usage error).
#include "ui/view.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// The engine's error text for one file, empty when it passes.
std::string check(const std::string& path) {
    std::string text, error;
    if (!readFile(path, text)) return "cannot read the file";
    kr::ui::View view;
    if (path.ends_with(".krss")) {
        if (!view.styleSheet().parse(text, error, 1)) return error;
    } else if (path.ends_with(".krui")) {
        if (!view.openMarkup(text, error, 1)) return error;
    } else {
        return "not a .krui or .krss file";
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: krui-lint FILE.krui|FILE.krss...\n");
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        std::string error = check(argv[i]);
        if (error.empty()) continue;
        std::printf("%s: %s\n", argv[i], error.c_str());
        ++failures;
    }
    return failures ? 1 : 0;
}
