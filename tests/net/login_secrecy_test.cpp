// The password after login: once the portal link has sealed Login, or the
// world link the WorldEnter of a direct entry, no live heap block and no
// byte of the link holds it, no block that held it was freed unwiped, and
// neither the client's output nor the server's log shows it. The server runs
// as the kr-testserver program, so that its own copy of the login lives in
// another process; this program tracks every allocation.
#include "net/portal_link.hpp"
#include "net/world_link.hpp"
#include "tests/net/heap_watch.hpp"
#include "tests/net/server_process.hpp"
#include "tests/scratch_folder.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using heapwatch::holds;
using heapwatch::liveHolding;
using heapwatch::watched;

// The two links, started with a password and driven until they are past
// their login.
struct PortalCase {
    using Link = kr::net::PortalLink;
    static std::vector<std::string> serverArguments(const std::string& accounts) {
        return {"--portal", accounts};
    }
    static void fill(Link::Settings&) {}
    static bool start(Link& link, const Link::Settings& s, std::string& error) {
        return link.start(s, error);
    }
    static bool past(const Link& link) { return link.state() >= Link::ready; }
    static bool passed(const Link& link) { return link.state() == Link::ready; }
    static std::string failure(const Link& link) { return link.failure(); }
    static const char* accepted() { return "Login by alice accepted"; }
};

struct WorldCase {
    using Link = kr::net::WorldLink;
    static std::vector<std::string> serverArguments(const std::string& accounts) {
        return {"--world", "--accounts", accounts};
    }
    static void fill(Link::Settings& s) { s.character = "Ana"; }
    static bool start(Link& link, const Link::Settings& s, std::string& error) {
        return link.open(s, error);
    }
    static bool past(const Link& link) {
        return link.state() == Link::inWorld || link.state() == Link::closed;
    }
    static bool passed(const Link& link) { return link.state() == Link::inWorld; }
    static std::string failure(const Link& link) { return link.errorText(); }
    static const char* accepted() { return "WorldEnter"; }
};

template <class Case>
void checkSecrecy(std::size_t length) {
    // A password of the asked length, unlike any other bytes in the process.
    for (std::size_t i = 0; i < length; ++i)
        watched[i] = static_cast<char>('!' + (i * 37 + 11) % 90);
    const kwtest::ScratchFolder scratch("secrecy");
    std::string accounts = scratch.file("accounts.txt");
    {
        std::ofstream out(accounts);
        out << "account\talice\t" << std::string(watched, length) << "\n"
            << "character\tAna\t1\t10\t130\n";
    }
    ServerProcess server;
    ASSERT_TRUE(server.start("secrecy", Case::serverArguments(accounts))) << server.printed;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    typename Case::Link link;
    {
        typename Case::Link::Settings s;
        s.port = static_cast<std::uint16_t>(server.port);
        s.serverKey = server.key;
        s.account = "alice";
        Case::fill(s);
        s.password.assign(std::string_view(watched, length));
        std::string error;
        ASSERT_TRUE(Case::start(link, s, error)) << error;
    }
    heapwatch::watch(length);
    EXPECT_GE(liveHolding(), 1) << "the link holds the password until its login";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (double now = 0; !Case::past(link) && std::chrono::steady_clock::now() < end; now += 0.01) {
        link.tick(now);
        ::usleep(500);
    }
    int live = liveHolding(), freed = heapwatch::freedHolding.load();
    bool inLink = holds(&link, sizeof link);
    heapwatch::stop();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(Case::passed(link)) << Case::failure(link);
    EXPECT_EQ(live, 0) << "live heap blocks still hold the password";
    EXPECT_EQ(freed, 0) << "blocks were freed with the password in them";
    EXPECT_FALSE(inLink);

    server.readUntil(Case::accepted(), 2000);
    EXPECT_NE(server.printed.find("=\"***\""), std::string::npos);
    std::string password(watched, length);
    EXPECT_EQ(server.printed.find(password), std::string::npos) << "the server log shows it";
    EXPECT_EQ(out.find(password), std::string::npos);
    EXPECT_EQ(err.find(password), std::string::npos);
    kw::wipe(password.data(), password.size());
}

class PasswordSecrecy : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PasswordSecrecy, IsGoneOnceLoginIsSealed) { checkSecrecy<PortalCase>(GetParam()); }

TEST_P(PasswordSecrecy, IsGoneOnceTheDirectWorldEntryIsSealed) {
    checkSecrecy<WorldCase>(GetParam());
}

// A short password, and one long enough for the login to travel compressed.
INSTANTIATE_TEST_SUITE_P(Lengths, PasswordSecrecy, ::testing::Values(24u, 400u));

} // namespace
