// A child process in which no new thread can start: the default stack size
// of new threads is set far beyond what can be mapped (no cached stack of an
// earlier thread is that large either).
#pragma once

#include <functional>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sitetest {

// body(refuse) runs in the child; refuse(true) makes thread starts fail,
// refuse(false) restores them. The child's exit status (100 when it crashed).
inline int withoutNewThreads(const std::function<int(const std::function<void(bool)>&)>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        pthread_attr_t normal;
        ::pthread_getattr_default_np(&normal);
        auto refuse = [&normal](bool on) {
            if (!on) {
                ::pthread_setattr_default_np(&normal);
                return;
            }
            pthread_attr_t huge;
            ::pthread_attr_init(&huge);
            ::pthread_attr_setstacksize(&huge, std::size_t(1) << 46);
            ::pthread_setattr_default_np(&huge);
            ::pthread_attr_destroy(&huge);
        };
        ::_exit(body(refuse));
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

} // namespace sitetest
