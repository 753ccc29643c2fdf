// krui-lint [--help] FILE|FOLDER...: each .krui goes through the markup
// parser, the check of its attributes against those the engine reads and the
// preparation a screen gets when it opens (translation keys, repeated lists,
// the check of every binding); each .krss through the style sheet parser and
// the check of its declarations (known properties, values the property
// reads). A folder stands for every .krui and .krss under it. Prints
// "FILE: " and the text of every fault (with its line where it has one) and
// exits 1 when any file has one (2 for a usage error).
#include "ui/markup.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: krui-lint [--help] FILE.krui|FILE.krss|FOLDER...\n"
    "  checks interface screens (.krui) and style sheets (.krss) as the client\n"
    "  reads them; a folder stands for every .krui and .krss under it\n";

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// The faults of one file as the engine reports them, none when it passes.
std::vector<std::string> check(const std::string& path) {
    std::string text, error;
    if (!readFile(path, text)) return {"cannot read the file"};
    std::vector<std::string> faults;
    kr::ui::View view;
    if (path.ends_with(".krss")) {
        if (!view.styleSheet().parse(text, error, 1, &faults)) return {error};
    } else if (path.ends_with(".krui")) {
        for (const kr::ui::ElementPtr& root : kr::ui::parseMarkup(text, error))
            kr::ui::noteUnknownAttributes(*root, faults);
        if (!view.openMarkup(text, error, 1)) faults.push_back(error);
    } else {
        return {"not a .krui or .krss file"};
    }
    return faults;
}

// The files a command-line argument names: itself, or for a folder its
// .krui and .krss files in name order.
std::vector<std::string> filesOf(const std::string& argument) {
    std::error_code failed;
    if (!std::filesystem::is_directory(argument, failed)) return {argument};
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argument, failed)) {
        const std::string name = entry.path().string();
        if (entry.is_regular_file(failed) && (name.ends_with(".krui") || name.ends_with(".krss")))
            files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        for (const std::string& file : filesOf(argv[i])) {
            const std::vector<std::string> faults = check(file);
            for (const std::string& fault : faults)
                std::printf("%s: %s\n", file.c_str(), fault.c_str());
            failures += !faults.empty();
        }
    }
    return failures ? 1 : 0;
}
