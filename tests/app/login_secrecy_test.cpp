// The launch password on the portal path of the application object: after
// a load that logs in through the portal (entering with the ticket, refused,
// or with no character to enter with) or leaves the login to the portal
// screens, and once the run has wiped its launch options as the runs do, no
// live heap block holds the password and no block that held it was freed
// unwiped. The portal and world run as the kr-testserver program, so that
// the server's own copies live in another process.
#include "app/view.hpp"
#include "tests/app/demo_view_fixture.hpp"
#include "tests/net/heap_watch.hpp"
#include "tests/net/server_process.hpp"

#include <filesystem>
#include <gtest/gtest.h>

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

} // namespace
