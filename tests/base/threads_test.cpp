// The alternate signal stack a thread of the client starts with: made when
// there is none, replacing a smaller one, and a big enough one kept; and the
// bounded join, which returns once the thread is done and lets a stuck one go
// at its deadline.
#include "base/threads.hpp"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

stack_t currentStack() {
    stack_t current{};
    EXPECT_EQ(sigaltstack(nullptr, &current), 0);
    return current;
}

TEST(CrashStack, ABigEnoughStackIsKeptAndOthersReplaced) {
    const std::size_t size = kw::crashStackBytes();
    const struct Case {
        std::size_t own; // the thread's own stack before; 0: none
        bool kept;
    } cases[] = {{0, false}, {size / 2, false}, {size, true}, {size * 2, true}};
    for (const Case& c : cases) {
        std::thread([&c, size] {
            std::vector<char> own(c.own);
            if (c.own > 0) {
                stack_t stack{};
                stack.ss_sp = own.data();
                stack.ss_size = own.size();
                ASSERT_EQ(sigaltstack(&stack, nullptr), 0);
            }
            kw::prepareCrashStackForThread();
            const stack_t first = currentStack();
            EXPECT_EQ(first.ss_flags & SS_DISABLE, 0);
            EXPECT_EQ(first.ss_sp == own.data(), c.kept) << c.own;
            EXPECT_EQ(first.ss_size, c.kept ? c.own : size) << c.own;
            kw::prepareCrashStackForThread(); // the stack it has is big enough
            const stack_t second = currentStack();
            EXPECT_EQ(second.ss_sp, first.ss_sp) << c.own;
            EXPECT_EQ(second.ss_size, first.ss_size) << c.own;
            if (c.kept) {
                stack_t off{};
                off.ss_flags = SS_DISABLE;
                sigaltstack(&off, nullptr); // before `own` goes
            }
        }).join();
    }
}

// A thread that is done is joined long before a far deadline; one stuck
// past a short deadline is let go there, though it would end on its own
// before the join gave up on a wait past the deadline.
TEST(JoinBy, ReturnsOnceDoneAndLetsAStuckThreadGoAtItsDeadline) {
    using namespace std::chrono;
    const struct Case {
        const char* name;
        milliseconds doneAfter; // how long the thread takes to its last step
        milliseconds deadline;
        bool joined;
    } cases[] = {
        {"done before the call", milliseconds(0), seconds(60), true},
        {"done during the wait", milliseconds(50), seconds(60), true},
        {"stuck past the deadline", seconds(20), milliseconds(50), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> done{false}, release{false}, ended{false};
        std::thread thread([&] {
            const auto end = steady_clock::now() + c.doneAfter;
            while (!release && steady_clock::now() < end) ::usleep(1000);
            done = true;
            ended = true;
        });
        while (c.doneAfter == milliseconds(0) && !done) ::usleep(1000);
        const auto start = steady_clock::now();
        EXPECT_EQ(kw::joinBy(thread, done, start + c.deadline), c.joined);
        EXPECT_LT(steady_clock::now() - start, seconds(10)) << "it waited past what was needed";
        EXPECT_FALSE(thread.joinable());
        release = true;
        while (!ended) ::usleep(1000); // a thread let go ends before what it shares goes
    }
}

} // namespace
