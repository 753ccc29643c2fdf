// A helper program (a Python server or publisher) as a child of a test: its
// standard output on a pipe, read line by line with a time limit; stopped
// with SIGTERM and waited for when the test lets go of it.
#pragma once

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace sitetest {

inline std::string sourceDir() {
    const char* s = std::getenv("KW_SOURCE_DIR");
    return s ? s : ".";
}
inline std::string binaryDir() {
    const char* s = std::getenv("KW_BINARY_DIR");
    return s ? s : ".";
}

// A fresh empty folder under the system's temporary folder.
inline std::string freshFolder(const std::string& name) {
    std::string path =
        (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
            .string();
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// A fresh folder removed with its owner (benchmarks keep theirs in statics,
// which go at exit).
struct ScratchFolder {
    std::string path;
    explicit ScratchFolder(const std::string& name) : path(freshFolder(name)) {}
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    bool start(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        int r = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = out[0];
        if (r != 0) pid_ = 0;
        return r == 0;
    }

    // The next line without its end; false when the time ran out or the
    // child ended first.
    bool readLine(std::string& line, int milliseconds = 10000) {
        for (;;) {
            std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            pollfd p{output_, POLLIN, 0};
            if (output_ < 0 || ::poll(&p, 1, milliseconds) <= 0) return false;
            char chunk[4096];
            ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid() const { return pid_; }

    // Waits for the child to end by itself; its exit status.
    int wait() {
        int status = -1;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return status;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait();
        }
        if (output_ >= 0) ::close(output_);
        output_ = -1;
    }

  private:
    pid_t pid_ = 0;
    int output_ = -1;
    std::string buffer_;
};

// Runs a program to its end; its standard output, or empty when it failed.
inline std::string runToEnd(std::vector<std::string> args, int* status = nullptr) {
    Child c;
    if (!c.start(std::move(args))) return {};
    std::string all, line;
    while (c.readLine(line, 120000)) all += line + "\n";
    int s = c.wait();
    if (status) *status = s;
    return all;
}

} // namespace sitetest
