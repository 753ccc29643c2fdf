// Walking paths under the game folder without following links.
#include "site/game_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::net {

// Walks a path by holding one open folder at a time and opening the next name relative to it, so
// the folder that was checked is the one then used, even if a name is swapped meanwhile.
// openGameFolder gives the start, openFolderOf hands over the last folder, and lastName gives the
// name to use in it. Assigning the next Descriptor closes the one before.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Descriptor openGameFolder(const std::string& folder) {
    return Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

namespace {
bool isLink(int folder, const std::string& name) {
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}
} // namespace

Walk openFolderOf(int root, std::string_view path, Folders folders, Descriptor& out,
                  std::string& link) {
    // A duplicate, because the walk closes each folder it leaves and the caller's root must stay
    // open.
    Descriptor at(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!at.isOpen()) return Walk::Missing;
    std::size_t begin = 0;
    for (std::size_t slash; (slash = path.find('/', begin)) != std::string_view::npos;
         begin = slash + 1) {
        const std::string name(path.substr(begin, slash - begin));
        if (folders == Folders::Make) ::mkdirat(at.get(), name.c_str(), 0755);
        Descriptor next(
            ::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isOpen()) {
            // The open fails alike for a link, a plain file and a missing name; only a link is
            // reported as one.
            if (!isLink(at.get(), name)) return Walk::Missing;
            link = path.substr(0, slash);
            return Walk::Link;
        }
        at = std::move(next);
    }
    // A last name that does not exist still gives Open.
    if (isLink(at.get(), std::string(path.substr(begin)))) {
        link = path;
        return Walk::Link;
    }
    out = std::move(at);
    return Walk::Open;
}

std::string lastName(std::string_view path) {
    // Without a "/", npos + 1 wraps to 0 and the whole path is the name.
    return std::string(path.substr(path.rfind('/') + 1));
}

std::string linkRefusal(std::string_view link) {
    return "a link in the game folder: " + std::string(link);
}

} // namespace kr::net
