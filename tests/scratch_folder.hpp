// A fresh folder for one test's files under the system's temporary folder,
// kr-<name>-XXXXXX, removed with everything in it when it goes out of scope:
// at the end of the test, also when a failed assertion returns early.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kwtest {

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("kr-" + name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // A path inside the folder.
    std::string file(const std::string& name) const { return (path / name).string(); }

    std::filesystem::path path;
};

} // namespace kwtest
