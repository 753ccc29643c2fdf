// A small program over the options file for the oracle and strace tests:
//   options_probe read FILE   prints the file as the client writes it again,
//                             then a line "range A B" per number value: the
//                             bounds of a range error text
//   options_probe save FILE   loads FILE, changes one value and saves it
#include "script/settings.hpp"

#include <cstdio>
#include <string>

using kr::script::Settings;
using kr::script::Value;

static int readFile(const char* path) {
    Settings s;
    std::string error;
    if (!s.load(path, error) || !error.empty())
        return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    std::string text = s.fileText();
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Each number as a range error shows it: declare the range [v, v] and
    // check a value outside it.
    Settings::Option o;
    o.group = "probe";
    o.name = "n";
    o.type = Settings::Type::Number;
    o.hasRange = true;
    for (std::size_t start = text.find('\n') + 1; start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        Value v;
        if (!Settings::parseValue(line.substr(line.find(" = ") + 3), v) || v.kind != Value::Number)
            continue;
        o.minimum = o.maximum = v.number;
        Settings::check(o, Value(v.number == 0 ? 1.0 : -v.number), error);
        std::printf("range %s\n", error.substr(error.find(" goes from ") + 11).c_str());
    }
    return 0;
}

static int saveFile(const char* path) {
    Settings s;
    std::string error;
    if (!s.load(path, error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    std::string text;
    s.setRaw("probe.count", s.rawText("probe.count", text) ? text + "x" : "x");
    if (!s.save(error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "read") return readFile(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "save") return saveFile(argv[2]);
    std::fprintf(stderr, "usage: options_probe read|save FILE\n");
    return 2;
}
