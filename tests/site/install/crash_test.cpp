// kill -9 at random moments while a child applies a staged update or writes
// the state: every file holds its whole old or new bytes, never missing or
// cut, and the next apply finishes the job.
#include "site/apply_update.hpp"
#include "site/updater.hpp"
#include "tests/site/install/tree.hpp"
#include "tests/site/support/child.hpp"

#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kr::net {
namespace {

constexpr int kFiles = 50;
constexpr int kRuns = 1000;

std::string name(int i) { return (i % 5 == 0 ? "sub/f" : "f") + std::to_string(i); }
std::string content(int i, const char* version) {
    return std::string(version) + " " + std::to_string(i) + std::string(100 + i * 37, 'x');
}

void stage(const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
        sitetest::put(folder + "/" + name(i), content(i, "old"));
        sitetest::put(folder + "/" + name(i) + ".novo", content(i, "new"));
        list += name(i) + "\n";
    }
    sitetest::put(folder + "/update.pending", list);
}

// Runs body in a child killed `delay` microseconds after the body began (or
// at its end); the child says through a pipe when it begins.
void killedChild(std::chrono::microseconds delay, const std::function<void()>& body) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char go = 1;
        (void)!::write(ready[1], &go, 1);
        body();
        ::_exit(0);
    }
    char go;
    (void)!::read(ready[0], &go, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status;
    ::waitpid(pid, &status, 0);
}

std::chrono::microseconds timed(const std::function<void()>& body) {
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// A moment from a quarter to one and a half times the full duration, spread
// evenly on a log scale, so that the kills land inside the work however
// much its pace varies.
std::chrono::microseconds killAt(std::mt19937& random, std::chrono::microseconds full) {
    std::uniform_real_distribution<double> u(-2, 0.6);
    return std::chrono::microseconds(long(double(full.count() + 20) * std::exp2(u(random))));
}

TEST(SiteCrash, KilledApplyLeavesWholeOldOrNewFiles) {
    const sitetest::ScratchFolder scratch("site-crash-apply");
    const std::string& folder = scratch.path;
    stage(folder);
    auto full = timed([&] { applyPendingUpdate(folder); });
    std::mt19937 random(11);
    int midway = 0; // runs killed with some files new and some old
    for (int run = 0; run < kRuns; ++run) {
        if (run % 100 == 99) { // the machine's pace changes: time it again
            stage(folder);
            full = timed([&] { applyPendingUpdate(folder); });
        }
        stage(folder);
        killedChild(killAt(random, full), [&] { applyPendingUpdate(folder); });
        sitetest::Tree t = sitetest::tree(folder);
        int olds = 0;
        for (int i = 0; i < kFiles; ++i) {
            auto installed = t.find(name(i));
            ASSERT_NE(installed, t.end()) << "run " << run << " lost " << name(i);
            bool old = installed->second == content(i, "old");
            ASSERT_TRUE(old || installed->second == content(i, "new")) << "run " << run;
            auto staged = t.find(name(i) + ".novo");
            ASSERT_EQ(staged != t.end(), old) << "run " << run << " " << name(i);
            if (old) {
                ASSERT_EQ(staged->second, content(i, "new"));
            }
            olds += old;
        }
        midway += olds > 0 && olds < kFiles;
        applyPendingUpdate(folder);
        sitetest::Tree expected = {{"sub", "<dir>"}};
        for (int i = 0; i < kFiles; ++i) expected[name(i)] = content(i, "new");
        ASSERT_EQ(sitetest::tree(folder), expected) << "run " << run;
    }
    // The kills must land inside the apply often enough to mean something.
    EXPECT_GT(midway, kRuns / 50) << midway;
}

TEST(SiteCrash, KilledStateWriteLeavesTheOldOrTheNewState) {
    const sitetest::ScratchFolder scratch("site-crash-state");
    const std::string& folder = scratch.path;
    Updater::State oldState = {{"@when", {"1", "r1"}}}, newState = {{"@when", {"2", "r2"}}};
    for (int i = 0; i < 200; ++i) {
        oldState["file" + std::to_string(i)] = {"1 2", std::string(64, 'a')};
        newState["file" + std::to_string(i)] = {"3 4", std::string(64, 'b')};
    }
    Updater::writeState(folder, oldState);
    auto full = timed([&] { Updater::writeState(folder, newState); });
    std::mt19937 random(12);
    for (int run = 0; run < kRuns; ++run) {
        Updater::writeState(folder, oldState);
        killedChild(killAt(random, full), [&] { Updater::writeState(folder, newState); });
        Updater::State s = Updater::readState(folder);
        ASSERT_TRUE(s == oldState || s == newState) << "run " << run;
    }
}

} // namespace
} // namespace kr::net
