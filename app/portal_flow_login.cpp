// Reading, writing and removing the saved login file.
#include "app/portal_flow_login.hpp"

#include "base/replace_file.hpp"
#include "net/secret_store.hpp"
#include "net/session.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::app {
namespace {

// An account line and a sealed password fit well within this; anything
// larger is not a login file and is not read into memory.
constexpr std::size_t loginFileLimit = 16 * 1024;

// Cuts the next line off the front of `rest`. "a\nb" gives "a" then "b", while "a\n" gives "a" and
// then false, because nothing follows the break.
bool takeLine(std::string_view& rest, std::string_view& line) {
    if (rest.empty()) return false;
    const std::size_t end = rest.find('\n');
    line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return true;
}

// True for an empty text, which is why formatLoginFile tests for an empty secret separately.
bool isHex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The whole file, or false when it cannot be opened, is not a plain file or
// exceeds the limit.
bool readSmallFile(const std::string& path, std::string& out) {
    // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    // Asks the open descriptor rather than the path, so the file checked is the one that gets
    // read.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::uint64_t>(info.st_size) <= loginFileLimit;
    out.clear();
    char buffer[4096];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A read of 0 is the end of the file and a success; a negative count is an error.
            ok = got == 0;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
        // Checked again after each read, since the file may grow after fstat.
        ok = out.size() <= loginFileLimit;
    }
    ::close(fd);
    return ok;
}

} // namespace

std::string loginPath(std::string_view settingsPath) {
    if (settingsPath.empty()) return {};
    std::string path(settingsPath);
    path += ".login";
    return path;
}

bool parseLoginFile(std::string_view bytes, SavedLogin& login) {
    std::string_view account, secret;
    // Bytes after the second line are ignored. Both lines are taken before `login` is written,
    // which keeps it untouched on failure.
    if (!takeLine(bytes, account) || !takeLine(bytes, secret) || account.empty()) return false;
    login.account.assign(account);
    login.secret.assign(secret);
    return true;
}

std::string formatLoginFile(const SavedLogin& login) {
    // A line break inside the account would push the secret off the second line, where
    // parseLoginFile looks for it.
    if (login.account.empty() || login.account.find_first_of("\r\n") != std::string::npos ||
        login.secret.empty() || !isHex(login.secret))
        return {};
    std::string bytes;
    bytes.reserve(login.account.size() + login.secret.size() + 2);
    bytes.append(login.account).append(1, '\n').append(login.secret).append(1, '\n');
    return bytes;
}

bool readLoginFile(const std::string& path, const std::string& keyPath, SavedLogin& login) {
    if (path.empty()) return false;
    std::string bytes;
    SavedLogin read;
    if (!readSmallFile(path, bytes) || !parseLoginFile(bytes, read)) return false;
    std::string plain;
    // Only a trial: success shows that the key fits, and the secret is passed on still protected.
    const bool opened = net::unprotectSecret(read.secret, plain, keyPath);
    // Wiped before the result is looked at, so both outcomes pass through it.
    net::wipeText(plain);
    if (!opened) return false;
    login = std::move(read);
    return true;
}

LoginWrite writeLoginFile(const std::string& path, const SavedLogin& login, std::string& error) {
    const std::string bytes = formatLoginFile(login);
    // Returns before the replacement starts, so `error` is not set for a refusal.
    if (bytes.empty() || path.empty()) return LoginWrite::Refused;
    kw::ReplaceOptions options;
    // Readable and writable by the owner alone.
    options.mode = 0600;
    if (!kw::replaceFile(path, kw::asBytes(bytes), error, options)) return LoginWrite::Failed;
    return LoginWrite::Written;
}

bool removeLoginFile(const std::string& path) {
    if (path.empty()) return true;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace kr::app
