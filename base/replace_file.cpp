// replaceFile: a temporary file beside the target, synced, renamed over it,
// then the folder synced.
#include "base/replace_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kw {

bool syncFolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

static bool writeAll(int fd, ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool replaceFile(const std::string& path, ByteView bytes, std::string& error,
                 const ReplaceOptions& options) {
    std::string temporary = path + options.suffix;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, options.mode);
    if (fd < 0) return (error = "cannot create " + temporary + ": " + std::strerror(errno), false);
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    int failure = ok ? 0 : (errno ? errno : EIO);
    if (::close(fd) != 0 && ok) ok = false, failure = errno;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false, failure = errno;
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(failure);
        std::remove(temporary.c_str());
        return false;
    }
    if (!syncFolderOf(path))
        return (error = "cannot write " + path + ": " + std::strerror(errno), false);
    return true;
}

} // namespace kw
