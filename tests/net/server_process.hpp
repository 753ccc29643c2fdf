// The kr-testserver program as a child process of a test: spawned with its
// standard input and output on pipes, read up to its "ready" line for the
// port and the public key, and stopped by closing its input.
#pragma once

#include "base/bytes.hpp"
#include "base/seal.hpp"

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ServerProcess {
    pid_t pid = 0;
    int input = -1, output = -1;
    unsigned port = 0;
    kw::Key32 key{};
    std::string printed; // everything the server printed so far

    // Starts the program with a fixed secret, the seed and the extra
    // arguments; true once it printed its port and key.
    bool start(const std::string& seed, const std::vector<std::string>& extra = {}) {
        const char* binary = std::getenv("KW_BINARY_DIR");
        if (!binary) return false;
        std::string path = std::string(binary) + "/tools/testserver/kr-testserver";
        std::vector<std::string> args = {path, "--secret", std::string(64, 'a'), "--seed",
                                         seed, "--stdin",  "--seconds",          "30"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        int r = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        input = toChild[1], output = fromChild[0];
        if (r != 0) return pid = 0, false;
        if (!readUntil("\n", 5000)) return false;
        char hex[65] = {};
        if (std::sscanf(printed.c_str(), "ready port=%u key=%64s", &port, hex) != 2) return false;
        kw::Bytes k = kw::hexDecode(hex);
        if (k.size() != 32) return false;
        std::copy(k.begin(), k.end(), key.begin());
        return true;
    }
    // Reads until the printed text holds `text`; false when the time ran out
    // or the server stopped first.
    bool readUntil(const std::string& text, int milliseconds) {
        while (printed.find(text) == std::string::npos) {
            pollfd p{output, POLLIN, 0};
            if (::poll(&p, 1, milliseconds) <= 0) return false;
            char buffer[4096];
            ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n <= 0) return false;
            printed.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Closes the server's input, which stops it; its exit status.
    int stop() {
        if (input >= 0) ::close(input);
        input = -1;
        int status = -1;
        if (pid > 0) ::waitpid(pid, &status, 0);
        pid = 0;
        return status;
    }
    ~ServerProcess() {
        stop();
        if (output >= 0) ::close(output);
    }
};
