// replaceFile: a temporary file beside the target, synced, renamed over it,
// then the folder synced.
#include "base/replace_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kw {

// Replaces a file through a temporary sibling. replaceFile words the step and errno that
// replaceFileSteps reports; replaceFileSteps writes, syncs and closes the temporary file before
// renaming it, so the target's name never points at unsynced bytes. syncFolderOf comes last
// because it makes the rename itself durable.
bool syncFolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // "a/b" gives "a", "b" gives "." and "/b" gives "/", where substr would give an empty path.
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
        // A return of 0 counts as failure, since retrying it could loop forever.
        if (n <= 0) return false;
        // Writes may be short: if 4 of 10 bytes go out, the next call offers the 6 from offset 4.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

ReplaceResult replaceFileSteps(const std::string& path, ByteView bytes,
                               const ReplaceOptions& options) {
    using Step = ReplaceResult::Step;
    // Whatever stands at the temporary name goes first, and the file is made
    // new without following a link: nothing planted there gets the bytes.
    std::string temporary = path + options.suffix;
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    options.mode);
    if (fd < 0) return {Step::Create, errno};
    ReplaceResult result;
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) result = {Step::Write, errno ? errno : EIO};
    // Close can report a late write error; an earlier failure keeps its own code.
    if (::close(fd) != 0 && result.ok()) result = {Step::Write, errno};
    if (result.ok() && std::rename(temporary.c_str(), path.c_str()) != 0)
        result = {Step::Rename, errno};
    if (!result.ok()) {
        std::remove(temporary.c_str());
        return result;
    }
    if (!syncFolderOf(path)) return {Step::SyncFolder, errno};
    return result;
}

bool replaceFile(const std::string& path, ByteView bytes, std::string& error,
                 const ReplaceOptions& options) {
    ReplaceResult result = replaceFileSteps(path, bytes, options);
    // False does not prove the target unchanged: a SyncFolder failure comes after the rename.
    if (result.ok()) return true;
    if (result.step == ReplaceResult::Step::Create)
        error = "cannot create " + path + options.suffix + ": " + std::strerror(result.code);
    else
        error = "cannot write " + path + ": " + std::strerror(result.code);
    return false;
}

} // namespace kw
