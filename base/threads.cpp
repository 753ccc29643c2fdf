// The alternate signal stack of a thread: mapped at its start and unmapped
// at its end, after it is switched off, so that no signal lands on freed
// memory.
#include "base/threads.hpp"

#include <algorithm>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace kw {
namespace {

// Room for the crash handler's own frames and buffers.
constexpr std::size_t kCrashStackBytes = 64 << 10;

struct CrashStack {
    void* memory = nullptr;
    std::size_t size = 0;

    ~CrashStack() { release(); }
    void release() {
        if (!memory) return;
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(memory, size);
        memory = nullptr;
    }
};

thread_local CrashStack crashStack;

} // namespace

std::size_t crashStackBytes() {
    return std::max(kCrashStackBytes, static_cast<std::size_t>(sysconf(_SC_SIGSTKSZ)));
}

void prepareCrashStackForThread() {
    const std::size_t size = crashStackBytes();
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= size)
        return;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, size);
        return;
    }
    crashStack.release(); // one of ours that something replaced by a smaller one
    crashStack.memory = memory;
    crashStack.size = size;
}

bool joinBy(std::thread& thread, const std::atomic<bool>& done,
            std::chrono::steady_clock::time_point deadline) {
    while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!done.load(std::memory_order_acquire)) {
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

} // namespace kw
