// Quitting while site requests are inside the HTTP library: a child process
// starts four requests of a site that answers one byte a millisecond, lets
// one to four frames pass, drops the link and ends through exit(), which
// runs the TLS library's clean-up. No thread of the child is left by then,
// and it ends at once and cleanly (in the sanitizer build: with no report).
#include "site/http.hpp"
#include "site/site_link.hpp"
#include "tests/site/link/site_server.hpp"
#include "tests/thread_count.hpp"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kr::net {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Whether the process is down to `count` threads within `wait` (a joined
// thread leaves the task list a moment after its join).
bool backToWithin(long count, milliseconds wait) {
    const auto end = steady_clock::now() + wait;
    while (kwtest::threadCount() > count) {
        if (steady_clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

// The child's part; its exit status says how far it came.
[[noreturn]] void quitWithRequestsInFlight(const sitetest::SiteServer& server, int frames) {
    setCaFile(server.cert);
    const long threads = kwtest::threadCount();
    {
        SiteLink link;
        std::string error;
        if (!link.setAddress(server.base())) ::_exit(10);
        for (int i = 0; i < 4; ++i)
            if (link.get("/api/trickle/30000", "", error) <= 0) ::_exit(11);
        for (int f = 0; f < frames; ++f) {
            if (!link.collect().empty()) ::_exit(12); // no request may have ended yet
            std::this_thread::sleep_for(milliseconds(16));
        }
    }
    if (!backToWithin(threads, milliseconds(200))) ::_exit(13);
    std::exit(0);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SiteQuit, RequestsInFlightEndWithTheLinkBeforeTheProgram) {
    const sitetest::SiteServer server("site-quit");
    ASSERT_TRUE(server.ready());
    const std::string printed = server.folder.path + "/stderr.txt";
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto start = steady_clock::now();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(20);
            quitWithRequestsInFlight(server, 1 + round % 4);
        }
        // Each request alone would take 30 s; the quit about a second at most.
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (steady_clock::now() - start > std::chrono::seconds(20)) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                FAIL() << "the child still ran after 20 s";
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
        const auto took = steady_clock::now() - start;
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << readAll(printed);
        EXPECT_EQ(WEXITSTATUS(status), 0) << readAll(printed);
        EXPECT_EQ(readAll(printed), "");
        EXPECT_LT(took, std::chrono::seconds(5));
    }
}

} // namespace
} // namespace kr::net
