// The alternate signal stack a thread of the client starts with: made when
// there is none, replacing a smaller one, and a big enough one kept.
#include "base/threads.hpp"

#include <csignal>
#include <gtest/gtest.h>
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

} // namespace
