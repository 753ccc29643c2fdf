// The threads of the client. Each one starts with an alternate signal stack
// of its own, so that the crash handler can run, and report, when a thread
// overflows its stack: a handler has no stack to run on otherwise, and the
// process dies without a word. Every thread the client starts comes from
// `startThread` or `startTask`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace kw {

// The size of the alternate signal stack a thread is given.
std::size_t crashStackBytes();

// Gives the calling thread an alternate signal stack of crashStackBytes(),
// unmapped when the thread ends; a thread that has one of at least that size
// keeps it.
void prepareCrashStackForThread();

// A std::thread running `f(args...)` on a thread with its crash stack.
template <class F, class... Args>
std::thread startThread(F&& f, Args&&... args) {
    return std::thread(
        [](std::decay_t<F> body, std::decay_t<Args>... values) {
            prepareCrashStackForThread();
            std::invoke(std::move(body), std::move(values)...);
        },
        std::forward<F>(f), std::forward<Args>(args)...);
}

// Waits until `done` is set (the thread's last step) or `deadline` passes,
// then joins the thread when it has ended and otherwise lets it go, for
// threads that end soon once asked but may be stuck in a call that cannot be
// interrupted. True when joined.
bool joinBy(std::thread& thread, const std::atomic<bool>& done,
            std::chrono::steady_clock::time_point deadline);

// std::async(std::launch::async, f, args...) on a thread with its crash
// stack.
template <class F, class... Args>
auto startTask(F&& f, Args&&... args) {
    return std::async(
        std::launch::async,
        [](std::decay_t<F> body, std::decay_t<Args>... values) {
            prepareCrashStackForThread();
            return std::invoke(std::move(body), std::move(values)...);
        },
        std::forward<F>(f), std::forward<Args>(args)...);
}

} // namespace kw
