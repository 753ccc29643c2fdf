// The threads of the client. Each one starts with an alternate signal stack
// of its own, so that the crash handler can run, and report, when a thread
// overflows its stack: a handler has no stack to run on otherwise, and the
// process dies without a word. Every thread the client starts comes from
// `startThread` or `startTask`.
#pragma once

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
