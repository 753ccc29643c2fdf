// A time limit on each GoogleTest case, linked into every kw_test program: a
// case (or a suite's set-up around it) still running after KW_CASE_SECONDS
// ends the program with its name, a little before CTest would stop the whole
// program without one. A wait that never ends in the code under test shows
// as the case that waited.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

unsigned limitSeconds = 0;
char message[1024]; // formatted before the alarm is armed: the handler only writes it

void onAlarm(int) {
    ssize_t written = ::write(2, message, std::strlen(message));
    (void)written;
    _exit(1);
}

class CaseLimit : public testing::EmptyTestEventListener {
    static void arm(const char* what, const char* suite, const char* name) {
        std::snprintf(message, sizeof message, "\n%s %s%s%s still runs after %u s: stopped\n", what,
                      suite, name[0] ? "." : "", name, limitSeconds);
        ::alarm(limitSeconds);
    }
    void OnTestSuiteStart(const testing::TestSuite& suite) override {
        arm("the set-up of suite", suite.name(), "");
    }
    void OnTestStart(const testing::TestInfo& test) override {
        arm("test case", test.test_suite_name(), test.name());
    }
    void OnTestEnd(const testing::TestInfo& test) override {
        arm("the tear-down after", test.test_suite_name(), test.name());
    }
    void OnTestSuiteEnd(const testing::TestSuite&) override { ::alarm(0); }
};

[[maybe_unused]] const bool installed = [] {
    const char* seconds = std::getenv("KW_CASE_SECONDS");
    limitSeconds = seconds ? unsigned(std::strtoul(seconds, nullptr, 10)) : 0;
    if (limitSeconds == 0) return false;
    std::signal(SIGALRM, onAlarm);
    testing::UnitTest::GetInstance()->listeners().Append(new CaseLimit);
    return true;
}();

} // namespace
