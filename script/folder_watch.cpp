// inotify behind FolderWatch: one descriptor, opened at the first folder,
// read without blocking; events are only counted, never interpreted, since
// the file check that follows compares snapshots anyway.
#include "script/folder_watch.hpp"

#include "assets/game_pack.hpp"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace kr::script {

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::add(std::string_view folder) {
    if (folders_.count(folder)) return true;
    if (fd_ < 0 && !failed_) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        failed_ = fd_ < 0;
    }
    if (fd_ < 0) return false;
    std::string path = kr::assets::utf8ToPath(folder).string();
    constexpr std::uint32_t kEvents =
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;
    if (inotify_add_watch(fd_, path.c_str(), kEvents) < 0) return false;
    folders_.emplace(folder);
    return true;
}

bool FolderWatch::changed() {
    if (fd_ < 0) return false;
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    while (true) {
        ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got > 0) {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return any;
    }
}

} // namespace kr::script
