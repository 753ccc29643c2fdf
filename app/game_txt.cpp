// The launch file's lines and the folders it names.
#include "app/game_txt.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::app {
namespace {

// Finds the program's and the user's data folder and turns the text of "game.txt" into an argument
// list. readGameTxt reads the file, then hands the text to parseGameTxt with the given folder and
// the one localFolder picks, for which the given folder is also the fallback. A file that is
// refused and a file without usable lines both end in an empty list.
constexpr off_t kLaunchFileMax = 16 << 20;

// Every `from` replaced, the search going on behind the text just put in:
// one pass that appends, in time linear in the result.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    // `done` marks the end of the source text already dealt with. `from` must not be empty: an
    // empty match would not move `done` on and the loop would not end.
    std::size_t done = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos;
         at = text.find(from, done)) {
        result.append(text.substr(done, at - done)).append(to);
        done = at + from.size();
    }
    return result.append(text.substr(done));
}

bool absolute(const char* path) { return path && path[0] == '/'; }

bool readSmallFile(const std::string& path, std::string& text) {
    // The file type is known only after opening, and without O_NONBLOCK the open of a named pipe
    // would wait here for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    // The open descriptor is asked, not the path, so the checks hold for the very file that is
    // read.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLaunchFileMax;
    if (ok) {
        text.resize(std::size_t(info.st_size));
        std::size_t got = 0;
        while (ok && got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            // A read that a signal broke off moved nothing and is tried again at the same place.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break; // the file shrank meanwhile: what was read stands
            got += std::size_t(n);
        }
        text.resize(got);
    }
    ::close(fd);
    return ok;
}

} // namespace

std::string programPath() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long path without an error, so a completely filled buffer counts as failure.
    if (n <= 0 || std::size_t(n) >= path.size()) return {};
    path.resize(std::size_t(n));
    return path;
}

std::string programFolder() {
    const std::string path = programPath();
    const std::size_t slash = path.rfind('/');
    // An empty path, from a failed programPath, has no slash and ends here as the current folder.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string localFolder(const std::string& fallback) {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (absolute(data)) return data;
    const char* home = std::getenv("HOME");
    if (absolute(home)) return std::string(home) + "/.local/share";
    return fallback;
}

std::vector<std::string> parseGameTxt(std::string_view text, std::string_view gameFolder,
                                      std::string_view localFolder) {
    std::vector<std::string> args;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t space = line.find(' ');
        if (!line.starts_with("--") || space == std::string_view::npos) {
            args.emplace_back(line);
            continue;
        }
        args.emplace_back(line.substr(0, space));
        // Only the first space splits, so a value may hold spaces: with the game folder "/opt/g",
        // "--data {game}/my files" becomes "--data" and "/opt/g/my files".
        const std::string withGame = replaceAll(line.substr(space + 1), "{game}", gameFolder);
        args.push_back(replaceAll(withGame, "{local}", localFolder));
    }
    return args;
}

std::vector<std::string> readGameTxt(const std::string& folder) {
    std::string text;
    if (!readSmallFile(folder + "/game.txt", text)) return {};
    return parseGameTxt(text, folder, localFolder(folder));
}

} // namespace kr::app
