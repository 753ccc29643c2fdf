// The demo game's interface files as seed material: every file under the
// folder CMake passes in KR_DEMO_UI whose name ends with a given suffix, in
// path order so the seeds are the same from build to build.
#pragma once

#include "fuzz/seeds/seeds.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kwfuzz {

struct DemoFile {
    std::string module; // the folder under the interface folder
    std::string name;   // the file name
    std::string text;
};

inline std::string readDemoText(Seeds& seeds, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) seeds.fail("cannot read " + path.string());
    return text.str();
}

// Fails the maker when no file matches: a moved folder must not pass unseen.
inline std::vector<DemoFile> demoFiles(Seeds& seeds, std::string_view suffix) {
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KR_DEMO_UI, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            paths.push_back(entry.path());
    }
    if (ec || paths.empty()) seeds.fail("no demo file ending with " + std::string(suffix));
    std::sort(paths.begin(), paths.end());
    std::vector<DemoFile> files;
    for (const auto& path : paths)
        files.push_back({path.parent_path().filename().string(), path.filename().string(),
                         readDemoText(seeds, path)});
    return files;
}

} // namespace kwfuzz
