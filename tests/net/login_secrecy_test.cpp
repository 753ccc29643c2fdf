// The password after login: once the portal link has sealed Login, or the
// world link the WorldEnter of a direct entry, no live heap block and no
// byte of the link holds it, no block that held it was freed unwiped, and
// neither the client's output nor the server's log shows it; the same for
// the world ticket and the resume tokens once the links are gone, and for a
// token left in the backlog of a frame for the next tick. The server runs as
// the kr-testserver program, so that its own copies live in another process
// (in-process only where it has sealed all it sends before the watch); this
// program tracks every allocation.
#include "base/hash.hpp"
#include "net/portal_link.hpp"
#include "net/world_link.hpp"
#include "tests/net/heap_watch.hpp"
#include "tests/net/server_process.hpp"
#include "tests/net/world_fixture.hpp"
#include "tests/scratch_folder.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// The test server's tickets and resume tokens: BLAKE2b-256 of what it
// hashes for the n-th of each (tickets from 0, tokens from 1), held outside
// the heap.
std::array<std::uint8_t, 32> serverSecret(bool token, std::uint64_t n, std::string_view seed) {
    kw::Bytes material;
    if (token) kw::appendText(material, "resume");
    material.insert(material.end(), seed.begin(), seed.end());
    kw::appendLE(material, n, 8);
    kw::Bytes digest = kw::blake2b(material, 32);
    std::array<std::uint8_t, 32> out{};
    std::copy(digest.begin(), digest.end(), out.begin());
    return out;
}

template <class Link, class Done>
bool drive(Link& link, double& now, Done done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end) {
        link.tick(now += 0.01);
        ::usleep(500);
    }
    return done();
}

// The portal hands out a ticket, the world link enters with it and takes a
// resume token, loses its connection and comes back with the token, taking
// a second one, then leaves. Once the links are gone no heap block holds the
// watched secret and none was freed with it: the frames that carried it in
// and out are wiped as their buffers are freed or outgrown.
TEST(WorldSecrecy, TicketAndTokensAreGoneOnceTheLinksAre) {
    const std::string seed = "secrecy";
    struct Case {
        const char* name;
        std::array<std::uint8_t, 32> secret;
    } cases[] = {{"the ticket", serverSecret(false, 0, seed)},
                 {"the first token", serverSecret(true, 1, seed)},
                 {"the second token", serverSecret(true, 2, seed)}};
    const kwtest::ScratchFolder scratch("secrecy");
    std::string accounts = scratch.file("accounts.txt");
    std::ofstream(accounts) << "account\talice\tpass-word\ncharacter\tAna\t1\t10\t130\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess server;
        ASSERT_TRUE(server.start(seed, {"--portal", accounts, "--world"})) << server.printed;
        std::memcpy(watched, c.secret.data(), c.secret.size());
        heapwatch::watch(c.secret.size());
        bool seen = false;
        {
            kr::net::PortalLink portal;
            kr::net::WorldLink world;
            double now = 0;
            kr::net::PortalLink::Settings ps;
            ps.port = static_cast<std::uint16_t>(server.port);
            ps.serverKey = server.key;
            ps.account = "alice";
            ps.password.assign("pass-word");
            std::string error;
            ASSERT_TRUE(portal.start(ps, error)) << error;
            using P = kr::net::PortalLink;
            ASSERT_TRUE(drive(portal, now, [&] { return portal.state() >= P::ready; }));
            ASSERT_TRUE(portal.enterWorld("Ana"));
            ASSERT_TRUE(drive(portal, now, [&] { return portal.state() >= P::done; }))
                << portal.failure();
            seen = seen || liveHolding() > 0;

            kr::net::WorldLink::Settings ws;
            ws.host = portal.ticketHost();
            ws.port = portal.ticketPort();
            ws.serverKey = server.key;
            ws.character = "Ana";
            ws.ticket = portal.ticket();
            ASSERT_TRUE(world.open(ws, error)) << error;
            using W = kr::net::WorldLink;
            bool resumed = false;
            world.onResumed = [&](double) { resumed = true; };
            auto settled = [&] {
                for (int i = 0; i < 20; ++i) world.tick(now += 0.01), ::usleep(500);
                seen = seen || liveHolding() > 0;
            };
            ASSERT_TRUE(drive(world, now, [&] { return world.state() == W::inWorld; }))
                << world.errorText();
            settled();
            world.dropNow(false);
            ASSERT_TRUE(drive(world, now, [&] { return resumed || world.state() == W::closed; }));
            ASSERT_TRUE(resumed) << world.errorText();
            settled();
            world.disconnect();
        }
        int live = liveHolding(), freed = heapwatch::freedHolding.load();
        heapwatch::stop();
        EXPECT_TRUE(seen) << "the link never held it";
        EXPECT_EQ(live, 0) << "live heap blocks still hold it";
        EXPECT_EQ(freed, 0) << "blocks were freed with it in them";
    }
}

// The rest of a frame past a slow message waits in the link's backlog for
// the next tick. Three such frames: the first leaves a resume token in one
// block, the second fills the other, the third needs more room than the
// first block has: it is wiped before it grows, so no block that held the
// token is freed with it. The server runs in this process here, and has
// sealed every frame before the watch starts.
TEST(WorldSecrecy, TheBacklogWipesABlockItOutgrows) {
    WorldFixture w;
    w.role.knobs.pingEvery = 0;
    w.role.knobs.packing = ts::Packing::plain;
    ASSERT_TRUE(w.enter());
    const std::array<std::uint8_t, 32> token = serverSecret(true, 99, "backlog");
    int heard = 0;
    w.link.onBridge = [&](std::uint8_t, const std::string& text) {
        ++heard;
        if (text == "slow") ::usleep(10000); // past the tick's budget
    };
    const std::size_t rests[] = {0, 10, 1000}; // bridge text after the first frame's token
    for (std::size_t i = 0; i < 3; ++i) {
        ts::Out o;
        ts::rec::bridgeText(o, 1, "slow");
        if (i == 0) ts::rec::resume(o, ts::Bytes(token.begin(), token.end()), 30);
        ts::rec::bridgeText(o, 1, std::string(rests[i], 'r'));
        w.role.broadcast(o);
    }
    std::memcpy(watched, token.data(), token.size());
    heapwatch::watch(token.size());
    EXPECT_TRUE(w.pump([&] { return heard == 6; }));
    const int freed = heapwatch::freedHolding.load();
    heapwatch::stop();
    EXPECT_EQ(freed, 0) << "a block was freed with the token in it";
}

} // namespace
