// The process stand-ins of the entry: posix_spawn for the relaunch, dup2 for
// the log, std::filesystem for folders and SDL's message box.
#include "app/process.hpp"

#include <SDL_messagebox.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace kr::app {

bool relaunch(const std::string& program, const std::vector<std::string>& argv) {
    if (program.empty() || argv.empty()) return false;
    std::vector<char*> pointers;
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    // Our own descriptors are close-on-exec; this also covers a library's.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    const int failed =
        posix_spawn(&child, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0;
}

void redirectLog(const std::string& path) {
    const int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(stream, F_GETFD) != -1) continue;
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0 && null != stream) {
            dup2(null, stream);
            ::close(null);
        }
    }
    if (log >= 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        // The log file itself stays open for the life of the process.
    }
}

void bufferByLine() {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
}

void makeParentFolder(const std::string& path) {
    if (path.empty()) return;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
}

void showFailureBox(const std::string& title, const std::string& text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

} // namespace kr::app
