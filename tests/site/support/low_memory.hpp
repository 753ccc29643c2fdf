// A child process whose address space can grow by only a little more: one
// malloc arena and small thread stacks, so that the limit hits the first
// large allocation rather than a thread start.
#pragma once

#include <fstream>
#include <functional>
#include <malloc.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sitetest {

// The sanitizers' allocators (address and thread) end the process on a
// refused allocation instead of throwing, so the limit cannot be tried under
// them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAllocatorEndsOnRefusal = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kAllocatorEndsOnRefusal = true;
#else
constexpr bool kAllocatorEndsOnRefusal = false;
#endif
#else
constexpr bool kAllocatorEndsOnRefusal = false;
#endif

// body() runs in the child, which may map `headroom` more bytes than it has
// when the body starts. The child's exit status (100 when it crashed).
inline int withMemoryHeadroom(std::size_t headroom, const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::mallopt(M_ARENA_MAX, 1);
        pthread_attr_t small;
        ::pthread_attr_init(&small);
        ::pthread_attr_setstacksize(&small, std::size_t(256) << 10);
        ::pthread_setattr_default_np(&small);
        ::pthread_attr_destroy(&small);
        std::ifstream status("/proc/self/status");
        std::size_t kib = 0;
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmSize:")) kib = std::stoul(line.substr(7));
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = kib * 1024 + headroom;
        if (kib == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(99);
        ::_exit(body());
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

} // namespace sitetest
