// A folder tree as a map from relative path to contents ("<dir>" for a
// folder, "<link TARGET>" for a symbolic link, which is not followed), to
// compare whole trees before and after an operation.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace sitetest {

using Tree = std::map<std::string, std::string>;

inline Tree tree(const std::string& folder) {
    Tree t;
    namespace fs = std::filesystem;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        std::string rel = e.path().lexically_relative(folder).string();
        if (e.is_symlink()) {
            t[rel] = "<link " + fs::read_symlink(e.path()).string() + ">";
        } else if (e.is_directory()) {
            t[rel] = "<dir>";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            t[rel] = s.str();
        }
    }
    return t;
}

inline void put(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace sitetest
