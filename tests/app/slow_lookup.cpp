// A preloaded hook for a program run: a lookup of "slow.test" takes half a
// second, then finds loopback; at the process's exit the lookups still
// running are counted on standard error ("slow lookup: N still running at
// exit"), so that a run can show the program waited for them.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <thread>

namespace {

std::atomic<int> running{0};

__attribute__((destructor)) void countAtExit() {
    std::fprintf(stderr, "slow lookup: %d still running at exit\n", running.load());
}

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** out) {
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    const bool slow = node && std::strcmp(node, "slow.test") == 0 &&
                      !(hints && (hints->ai_flags & AI_NUMERICHOST));
    if (!slow) return real(node, service, hints, out);
    ++running;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int r = real("127.0.0.1", service, hints, out);
    --running;
    return r;
}
