// The portal flow of a robot-run application object against the test
// server's portal and world roles on loopback, driven by a module through
// kr.portal: log in, list, create an account, enter the world with the
// ticket, leave back to the portal, the kept login across a restart and its
// file, refusals, and the way back when the world says goodbye.
#include "app/view.hpp"
#include "script/host.hpp"
#include "tests/app/online_view_fixture.hpp"
#include "tools/testserver/core/portal_role.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
namespace ts = kr::testserver;
using kr::app::View;

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the module hears, one line an event.
constexpr const char* kListener = R"(
heard = ''
local function add(line) heard = heard .. line .. '\n' end
kr.on('portal.characters', function(chars, worlds)
  local c, w = chars[1], worlds[1]
  add('characters ' .. #chars .. ' ' .. c.name .. ' level ' .. c.level .. ' world ' .. c.world ..
      ' outfit ' .. c.outfit .. ' team ' .. #c.team .. ' online ' .. tostring(c.online) ..
      '; worlds ' .. #worlds .. ' ' .. w.id .. ' ' .. w.name .. ' ' .. tostring(w.open))
end)
kr.on('portal.refused', function(text, code) add('refused ' .. text .. ' (' .. code .. ')') end)
kr.on('portal.result', function(kind, code, text) add('result ' .. kind .. ' ' .. code .. ' ' .. text) end)
kr.on('portal.entering', function(name) add('entering ' .. name) end)
kr.on('portal.back', function(reason, bye) add('back [' .. reason .. '] [' .. bye .. ']') end)
)";

// Runs two servers and the view in one loop. The view is pointed only at the portal server; it
// reaches the world through the port the portal role announces and a ticket that stepServers
// carries from one role to the other.
class PortalView : public onlineview::Fixture {
  protected:
    PortalView()
        : Fixture({.scratch = "kr-portal-view"}),
          portalServer(onlineview::secretKey(11, 3), "portal view"),
          worldServer(onlineview::secretKey(11, 3), "portal view") {}

    // The order matters: the base set-up comes first because the paths below hang on its folder,
    // the environment variable must be set before a view loads, and the world's port is read only
    // once that server is being served.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Fixture::SetUp());
        args.files.modules = {module("login", kListener)};
        // The secret key of the kept login lives under the test's own folder.
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

        std::string error;
        ASSERT_TRUE(portal.loadFile(demoview::source("accounts.tsv"), error)) << error;
        portal.attach(portalServer);
        // The log is kept for the checks on what the portal received; passwords are masked before
        // a line is stored, so a failure message can print it.
        portalServer.hooks.log = [this](const std::string& line) {
            serverLog += ts::maskPassword(line) + "\n";
        };
        ASSERT_NO_FATAL_FAILURE(listen(portalServer));
        world.knobs.bareNames = false; // only the portal's tickets enter
        ASSERT_NO_FATAL_FAILURE(serve(worldServer, world));
        portal.script.worldPort = worldServer.port();
        connectTo(portalServer);
        args.online.portal = true;
    }
    // The variable stays set through the base teardown, so whatever that still ends sees the
    // test's own folder.
    void TearDown() override {
        Fixture::TearDown();
        unsetenv("XDG_DATA_HOME");
    }

    // Each call replaces the view, so a second call in a test acts as a restart: the module begins
    // again with an empty `heard`, and only what lies on disk or in the servers carries over.
    void start() {
        view = std::make_unique<View>();
        testing::internal::CaptureStdout();
        const bool loaded = view->load(args, device);
        // The capture is ended before the asserts, so that a failed load does not leave stdout
        // captured.
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(view->host && view->host->module("login"));
    }
    // The portal steps first and its new tickets are handed over before the world steps, so a
    // ticket is known to the world role before that role handles the entry that uses it.
    void stepServers() override {
        portalServer.step();
        worldServer.step();
        // ticketsSeen keeps its place between steps, so each ticket is added once: with two added
        // and three in the list, only index 2 is handed over.
        for (; ticketsSeen < portal.tickets.size(); ++ticketsSeen)
            world.addTicket(portal.tickets[ticketsSeen].ticket,
                            portal.tickets[ticketsSeen].character);
        world.step();
    }
    // Runs a statement in the module; the text of `result` after it.
    std::string call(const std::string& statement) {
        std::string error;
        kr::script::Host& host = *view->host;
        const kw::script::Ref& env = host.module("login")->environment;
        // An error in the statement comes back as the text, so it shows up in the failed
        // comparison. The assignment keeps just the first value of a call, which is why the tests
        // wrap calls in select to see a second value or to count them.
        if (!host.engine().run(env, "result = " + statement, "test", error)) return error;
        return host.engine().getPath(env, "result").text();
    }
    std::string heard() { return global("login", "heard").text(); }
    // Frames until the module has heard a line that starts with `start`.
    bool hears(const std::string& start) {
        // Matches only at the start of a line: either after a newline or at the very beginning of
        // the text. Lines already heard match too, so a test takes them away before it waits for
        // the same event again.
        return until([&] {
            return heard().find("\n" + start) != std::string::npos || heard().rfind(start, 0) == 0;
        });
    }
    std::string takeHeard() { return take("login", "heard"); }
    fs::path loginFile() const { return root / "options.cfg.login"; }

    ts::Server portalServer, worldServer;
    ts::PortalRole portal;
    ts::WorldRole world;
    // Index of the first portal ticket not yet given to the world role.
    std::size_t ticketsSeen = 0;
    std::string serverLog;
};

const char kCharacters[] =
    "characters 1 Viajante level 8 world 1 outfit 1 team 0 online false; worlds 1 1 Demo true\n";

TEST_F(PortalView, LoginListCreateEnterAndLeave) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Created after start(), which does its own capture of stdout. From here on both streams are
    // collected for the checks at the end.
    demoview::Output output(demoview::Streams::OutAndErr);
    EXPECT_EQ(call("kr.portal.waiting()"), "true");
    EXPECT_EQ(call("kr.portal.state()"), "idle");
    EXPECT_EQ(call("kr.portal.leave()"), "false") << "at the portal";
    EXPECT_EQ(call("kr.portal.login('demo', 'demo-viajante', true)"), "true");
    // No frame has run since the login call, so the answer cannot have arrived yet.
    EXPECT_EQ(call("kr.portal.state()"), "asking");
    ASSERT_TRUE(hears("characters"));
    EXPECT_EQ(takeHeard(), kCharacters);
    EXPECT_EQ(call("kr.portal.state()"), "listed");

    // The kept login: two lines, the account and the sealed password, 0600.
    struct stat info {};
    ASSERT_EQ(::stat(loginFile().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string file = readAll(loginFile());
    ASSERT_EQ(file.rfind("demo\n", 0), 0u) << file;
    // Skips the four letters of the account and its newline.
    const std::string sealed = file.substr(5);
    ASSERT_FALSE(sealed.empty());
    // The first newline is also the last character, so the sealed password is exactly one line.
    EXPECT_EQ(sealed.find('\n'), sealed.size() - 1);
    EXPECT_EQ(sealed.find_first_not_of("0123456789abcdef\n"), std::string::npos);
    EXPECT_EQ(file.find("demo-viajante"), std::string::npos);
    // The password must not merely be written as hex either.
    EXPECT_EQ(sealed.find(kw::hexEncode(kw::asBytes(std::string("demo-viajante")))),
              std::string::npos);

    // A new account: the five texts as the portal received them.
    EXPECT_EQ(call("kr.portal.create('Ana', 1, 3, 7)"), "true");
    EXPECT_EQ(call("kr.portal.state()"), "acting");
    EXPECT_EQ(call("kr.portal.password('x')"), "false") << "one request at a time";
    ASSERT_TRUE(hears("characters"));
    // A successful action is followed by a fresh list without the module asking for one, so
    // waiting for "characters" covers both lines.
    EXPECT_EQ(takeHeard(), "result create 0 the account was made\n" + std::string(kCharacters));
    // The script passes four values; the fifth text, "0", is added on the way to the portal.
    EXPECT_NE(serverLog.find("AccountAction kind=1 texts=5 text=\"Ana\" text=\"1\" text=\"3\" "
                             "text=\"7\" text=\"0\""),
              std::string::npos)
        << serverLog;

    EXPECT_EQ(call("kr.portal.enter('viajante')"), "false") << "names match byte for byte";
    EXPECT_EQ(call("kr.portal.state()"), "listed");
    EXPECT_EQ(call("kr.portal.enter('Viajante')"), "true");
    ASSERT_TRUE(hears("entering"));
    EXPECT_EQ(takeHeard(), "entering Viajante\n");
    EXPECT_EQ(call("kr.portal.waiting()"), "false");
    EXPECT_EQ(view->scene->walker().name, "Viajante");
    ASSERT_TRUE(until([&] { return view->worldShown; }));
    EXPECT_TRUE(view->portalFlow.pendingSettings().ticket.empty()) << "a ticket is used once";

    EXPECT_EQ(call("kr.portal.leave()"), "true");
    frame();
    // Both fields are empty when the player leaves by choice; a goodbye from the world fills them.
    EXPECT_EQ(takeHeard(), "back [] []\n");
    EXPECT_EQ(call("kr.portal.waiting()"), "true");
    EXPECT_EQ(call("kr.portal.state()"), "idle");
    EXPECT_EQ(view->link.state(), kr::net::WorldLink::idle);
    EXPECT_FALSE(view->worldShown);

    // A login that is not kept (a text is no true) removes the file.
    EXPECT_EQ(call("kr.portal.login('demo', 'demo-viajante', 'yes')"), "true");
    ASSERT_TRUE(hears("characters"));
    EXPECT_FALSE(fs::exists(loginFile()));
    // The second value tells whether the password is kept. The account name is still offered in
    // this run although the file is gone.
    EXPECT_EQ(call("select(2, kr.portal.kept())"), "false");
    EXPECT_EQ(call("kr.portal.kept()"), "demo");
    const std::string printed = output.take();
    // The two lines are searched as one text, so nothing else may be printed between them.
    EXPECT_NE(printed.find("portal: entering the world as Viajante\nportal: back from the world\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("demo-viajante"), std::string::npos) << "no password is shown";
}

// Covers the kept login through three further starts: read back from the file, forgotten, and
// unreadable because the key it was sealed under is gone.
TEST_F(PortalView, KeptLoginSurvivesARestart) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(call("kr.portal.again()"), "false") << "nothing kept yet";
    EXPECT_EQ(call("kr.portal.login('demo', 'demo-viajante', true)"), "true");
    ASSERT_TRUE(hears("characters"));

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(call("kr.portal.kept()"), "demo");
    EXPECT_EQ(call("select(2, kr.portal.kept())"), "true");
    EXPECT_EQ(call("kr.portal.again()"), "true");
    ASSERT_TRUE(hears("characters"));
    EXPECT_EQ(takeHeard(), kCharacters);

    // select('#') counts the returned values, so 0 means nothing at all was returned, which a nil
    // would not give.
    EXPECT_EQ(call("select('#', kr.portal.forget())"), "0");
    EXPECT_FALSE(fs::exists(loginFile()));
    EXPECT_EQ(call("select('#', kr.portal.kept())"), "0");
    EXPECT_EQ(call("kr.portal.again()"), "false");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(call("select('#', kr.portal.kept())"), "0");

    // A login file sealed under another user's key is not kept.
    EXPECT_EQ(call("kr.portal.login('demo', 'demo-viajante', true)"), "true");
    ASSERT_TRUE(hears("characters"));
    // Without its key the sealed password cannot be opened, and the account is then not offered
    // either, although its name stands in the file as plain text.
    fs::remove(root / "data" / "dodavadi" / "secret.key");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(call("select('#', kr.portal.kept())"), "0");
}

TEST_F(PortalView, RefusalsAndTheWorldsGoodbye) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(call("kr.portal.login('', 'x', true)"), "false");
    // Heard without a frame in between: an empty account is refused on the spot with code -1,
    // while the wrong password below needs the portal's answer and carries its code 1.
    EXPECT_EQ(takeHeard(), "refused the portal needs an account (-1)\n");
    EXPECT_EQ(call("kr.portal.login('demo', 'wrong', true)"), "true");
    ASSERT_TRUE(hears("refused"));
    EXPECT_EQ(takeHeard(), "refused the account or the password is wrong (1)\n");
    EXPECT_EQ(call("kr.portal.state()"), "failed");
    // Keeping was asked for, but a refused login leaves no file.
    EXPECT_FALSE(fs::exists(loginFile()));

    EXPECT_EQ(call("kr.portal.login('demo', 'demo-viajante')"), "true");
    ASSERT_TRUE(hears("characters"));
    EXPECT_EQ(call("kr.portal.enter('Viajante')"), "true");
    ASSERT_TRUE(until([&] { return view->worldShown; }));
    // Clears the login and entry lines, so that the check after the drop sees only what the drop
    // caused.
    takeHeard();
    // A drop the world link comes back from stays in the world.
    world.dropConnections();
    ASSERT_TRUE(until([&] { return view->link.counters().backIn > 0; }));
    // A few more frames give a late event the chance to show.
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(heard(), "");
    EXPECT_EQ(call("kr.portal.waiting()"), "false");

    world.bye("closing time");
    ASSERT_TRUE(hears("back"));
    // The first part is the client's full reason, the second the server's own words alone.
    EXPECT_EQ(takeHeard(), "back [the server closed the session: closing time] [closing time]\n");
    EXPECT_EQ(call("kr.portal.waiting()"), "true");
    EXPECT_EQ(call("kr.portal.login('demo', 'demo-viajante')"), "true");
    ASSERT_TRUE(hears("characters")) << heard() << call("kr.portal.state()") << serverLog;
}

// The systems file does not exist, yet the load passes; the failure only comes when the world is
// to be opened, after the portal has accepted the request. So enter returns true and the refusal
// follows as an event.
TEST_F(PortalView, AWorldThatCannotOpenKeepsThePortal) {
    args.files.systems = (root / "missing.kwms").string();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(call("kr.portal.login('demo', 'demo-viajante')"), "true");
    ASSERT_TRUE(hears("characters"));
    takeHeard();
    EXPECT_EQ(call("kr.portal.enter('Viajante')"), "true");
    ASSERT_TRUE(hears("refused"));
    // Only the beginning is compared, as the rest of the text is the reason the opening gave.
    EXPECT_EQ(takeHeard().rfind("refused connect: ", 0), 0u);
    EXPECT_EQ(call("kr.portal.waiting()"), "true");
    // The talk with the portal ended normally, so its state is not "failed", while waiting() still
    // reports the portal and not the world.
    EXPECT_EQ(call("kr.portal.state()"), "done");
}

} // namespace
