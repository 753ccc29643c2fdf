// The launch password on the portal path of the application object: after
// a load that logs in through the portal (entering with the ticket, refused,
// or with no character to enter with) or leaves the login to the portal
// screens, and once the run has wiped its launch options as the runs do, no
// live heap block holds the password and no block that held it was freed
// unwiped. The portal and world run as the kr-testserver program, so that
// the server's own copies live in another process.
#include "app/view.hpp"
#include "script/host.hpp"
#include "tests/app/demo_view_fixture.hpp"
#include "tests/net/heap_watch.hpp"
#include "tests/net/server_process.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr std::size_t kLength = 40; // past any short-string buffer

class PortalSecrecy : public demoview::Fixture {
  protected:
    PortalSecrecy() : Fixture({.world = demoview::World::Server, .scratch = "kr-portal-secrecy"}) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Fixture::SetUp());
        for (std::size_t i = 0; i < kLength; ++i)
            heapwatch::watched[i] = static_cast<char>('!' + (i * 37 + 11) % 90);
        const std::string password(heapwatch::secret(kLength));
        const std::filesystem::path accounts = root / "accounts.tsv";
        demoview::writeFile(accounts, "account\tnobody\t" + password + "\n" +
                                          "account\tcarol\tanother password of hers\n" +
                                          "character\tCarla\t1\t10\t130\n" + "account\talice\t" +
                                          password + "\n" + "character\tAna\t1\t10\t130\n");
        ASSERT_TRUE(server.start("portal secrecy", {"--portal", accounts.string(), "--world"}))
            << server.printed;
        args.online.connect = "127.0.0.1:" + std::to_string(server.port);
        args.online.serverKey = kw::hexEncode(server.key);
        args.online.portal = true;
        args.online.name = "Ana";
    }
    void TearDown() override {
        Fixture::TearDown();
        server.stop();
    }

    // Loads with the password as the launch options hold it and wipes them
    // as the runs do; then the view goes. Whether the load succeeded.
    bool loadAndDrop() {
        heapwatch::watch(kLength);
        args.online.password.assign(heapwatch::secret(kLength));
        const bool loaded = load(printed);
        args.online.password.wipe();
        live = heapwatch::liveHolding();
        view.reset();
        freed = heapwatch::freedHolding.load();
        heapwatch::stop();
        return loaded;
    }

    ServerProcess server;
    std::string printed; // what the load printed on standard error
    int live = -1, freed = -1;
};

TEST_F(PortalSecrecy, NoCopyOutlivesALoadThroughThePortal) {
    struct Row {
        const char* name;
        const char* account;
        bool loads;
        const char* says; // on standard error
    } rows[] = {
        {"entered with the ticket", "alice", true, ""},
        {"refused", "carol", false, "portal: the account or the password is wrong (code 1)\n"},
        {"no character to enter with", "nobody", false,
         "portal: the account has no character to enter with\n"},
        {"left to the portal screens", "", true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view = std::make_unique<kr::app::View>();
        args.online.account = row.account;
        EXPECT_EQ(loadAndDrop(), row.loads);
        EXPECT_EQ(printed, row.says);
        EXPECT_EQ(live, 0) << "live heap blocks still hold the password";
        EXPECT_EQ(freed, 0) << "blocks were freed with the password in them";
    }
}

// A module's logins: the password it hands kr.portal.login (kept), the kept
// login read back by kr.portal.again and the kept login sent to the site's
// account page by kr.site.account each pass through copies of their own,
// and no block that held the password is freed unwiped. The module makes
// the password with string.char, so that its own text never holds it.
TEST_F(PortalSecrecy, AModulesLoginsLeaveNoUnwipedCopy) {
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    args.online.account = "";
    args.site.site = "http://127.0.0.1:1"; // a loopback site that refuses the request
    args.files.modules = {module("login", R"(
heard = ''
kr.on('portal.characters', function() heard = heard .. 'characters ' end)
kr.on('portal.refused', function(text) heard = heard .. 'refused ' .. text .. ' ' end)
kr.on('site.answer', function(id, data, err) heard = heard .. 'answer ' .. tostring(err) .. ' ' end)
)")};
    std::string codes;
    for (std::size_t i = 0; i < kLength; ++i)
        codes += (i ? "," : "") + std::to_string(int(heapwatch::watched[i]));
    heapwatch::watch(kLength);
    ASSERT_TRUE(load(printed)) << printed;
    kr::script::Host& host = *view->host;
    const kw::script::Ref& env = host.module("login")->environment;
    // Runs a statement, then frames until the module has heard `line`.
    auto step = [&](const std::string& statement, const std::string& line) {
        std::string error;
        EXPECT_TRUE(host.engine().run(env, statement, "test", error)) << error;
        for (int i = 0; i < 1000 && global("login", "heard").text().find(line) == std::string::npos;
             ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return take("login", "heard");
    };
    EXPECT_EQ(step("kr.portal.login('alice', string.char(" + codes + "), true)", "characters"),
              "characters ");
    EXPECT_EQ(step("kr.portal.again()", "characters"), "characters ");
    EXPECT_EQ(step("kr.site.account('security')", "answer"), "answer site: connect (curl 7) ");
    view.reset();
    freed = heapwatch::freedHolding.load();
    heapwatch::stop();
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(freed, 0) << "blocks were freed with the password in them";
}

} // namespace
