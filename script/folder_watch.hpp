// Watches module folders on disk for changes (inotify, non-blocking), so that
// developer mode can check a module's files as soon as one is saved. Without
// inotify it watches nothing and the periodic check is all there is.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kr::script {

class FolderWatch {
  public:
    FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Starts watching a folder (once per path); false when it cannot.
    bool add(std::string_view folder);
    // Reads every pending event; true when any arrived since the last call.
    bool changed();

  private:
    int fd_ = -1;
    bool failed_ = false;
    std::set<std::string, std::less<>> folders_;
};

} // namespace kr::script
