// Reading the password file and the environment without leaving copies: the
// bytes are read into one fixed buffer that is wiped afterwards, and the
// variable is removed and its entry overwritten in place.
#include "app/password.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kr::app {
namespace {

constexpr const char* kVariable = "DODAVADI_PASSWORD";

// The variable's "NAME=value" entries are overwritten where they stand,
// after unsetenv has taken them off the list: those of the environment the
// process started with are the block that /proc/PID/environ shows.
void fromEnvironment(net::SecretBytes& password) {
    const char* value = std::getenv(kVariable);
    if (!value) return;
    password.assign(value);
    const std::size_t n = std::strlen(kVariable);
    std::vector<char*> entries;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, kVariable, n) == 0 && (*entry)[n] == '=')
            entries.push_back(*entry);
    unsetenv(kVariable);
    for (char* entry : entries) explicit_bzero(entry, std::strlen(entry));
}

const char* checkFile(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return "cannot read it";
    if (!S_ISREG(info.st_mode)) return "it is not a plain file";
    if (info.st_uid != geteuid()) return "it belongs to another user";
    if (info.st_mode & 077) return "group or others may open it (chmod 600)";
    return nullptr;
}

// One line, its line feed (and a carriage return before it) taken off.
const char* takeLine(char* bytes, std::size_t size, net::SecretBytes& password) {
    std::size_t length = size;
    if (length > 0 && bytes[length - 1] == '\n') --length;
    if (length > 0 && bytes[length - 1] == '\r') --length;
    if (std::memchr(bytes, '\n', length)) return "it holds more than one line";
    if (length > kPasswordMax) return "the password is longer than 1 KiB";
    if (length == 0) return "it holds no password";
    password.assign(std::string_view(bytes, length));
    return nullptr;
}

const char* readFile(const std::string& path, net::SecretBytes& password) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return "cannot open it";
    const char* reason = checkFile(fd);
    char bytes[kPasswordMax + 3];
    std::size_t size = 0;
    while (!reason && size < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + size, sizeof bytes - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) reason = "cannot read it";
        if (n <= 0) break;
        size += std::size_t(n);
    }
    ::close(fd);
    if (!reason && size == sizeof bytes) reason = "the password is longer than 1 KiB";
    if (!reason) reason = takeLine(bytes, size, password);
    explicit_bzero(bytes, sizeof bytes);
    return reason;
}

} // namespace

bool takePassword(Arguments& args, std::string& error) {
    fromEnvironment(args.online.password); // the file, when named, takes its place
    if (args.online.passwordFile.empty()) return true;
    args.online.password.wipe();
    if (const char* reason = readFile(args.online.passwordFile, args.online.password)) {
        args.online.password.wipe();
        error = reason;
        return false;
    }
    return true;
}

} // namespace kr::app
