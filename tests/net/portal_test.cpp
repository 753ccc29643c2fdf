// The portal link against the test server's portal role on loopback: login
// with the character list and its details, every account action, entering a
// world, and each failure with its text, the answer limit on a simulated
// clock.
#include "net/portal_link.hpp"
#include "tools/testserver/core/portal_role.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kr::net;
namespace ts = kr::testserver;

namespace {

// Fields are separated by tabs. A character line belongs to the account above it and a detail line
// to the character above it. Bento's line is shorter than Ana Clara's, so the later fields may be
// left out. Many tests count on these two characters, so a change here reaches far.
const char accountsFile[] = "# test accounts\n"
                            "world\t1\t1\tAurora\tthe first world\t11\n"
                            "world\t2\t0\tBoreal\n"
                            "account\talice\tcorrect horse\talice@example.org\t4242\n"
                            "character\tAna Clara\t1\t42\t130\t128\t67305985\t3\t1700000000\t3,5\n"
                            "detail\t3\t77\t12\t900\tGuild of Ana\n"
                            "character\tBento\t2\t7\t131\n"
                            "detail\t0\t10\t0\t0\n"
                            "account\tbob\thunter22\n";

// Expected with code 8 when the accounts ask for version 2.0 and the link logs in with 1.0.
const char updateNotice[] = "Há uma versão nova do jogo. Feche e abra o jogo para atualizar.";
const char frameText[] = "a frame from the server did not open (is the server key the right one?)";

ts::Key serverSecret() {
    ts::Key k;
    // The bytes run from 1 up to 94 in steps of 3.
    for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(3 * i + 1);
    return k;
}

// A portal server and a link, stepped together; `now` is the link's clock,
// which a test moves on at will.
struct Portal {
    ts::Server server;
    ts::PortalRole role;
    PortalLink link;
    // The clock stands still while pump() runs, so a slow machine cannot trip the link's answer
    // limit. Tests reach the limit by moving this value or by calling tick() with a later time.
    double now = 100;
    std::vector<std::string> serverLog;

    // The extra lines are loaded after accountsFile, so a test can add a scenario, a version or a
    // ticket host without repeating the accounts.
    explicit Portal(const std::string& extra = "", ts::Faults faults = {})
        : server(serverSecret(), "portal test", faults), role("tickets") {
        std::string error;
        EXPECT_TRUE(role.load(std::string(accountsFile) + extra, error)) << error;
        // The role and the log hook are in place before listen(), so the first client already
        // meets both.
        role.attach(server);
        // The hook keeps a pointer to this object, so a Portal must stay where it was built.
        server.hooks.log = [this](const std::string& line) { serverLog.push_back(line); };
        EXPECT_TRUE(server.listen(0, error)) << error;
    }
    // Call it after listen(), which settles the port. The host is left at its default, and a test
    // may alter the result before starting, as the wrong key case does.
    PortalLink::Settings settings(const std::string& account, const std::string& password) {
        PortalLink::Settings s;
        s.port = server.port();
        ts::Key pub = server.publicKey();
        std::copy(pub.begin(), pub.end(), s.serverKey.begin());
        s.account = account, s.version = "1.0";
        s.password.assign(password);
        return s;
    }
    bool start(const std::string& account = "alice",
               const std::string& password = "correct horse") {
        std::string error;
        // This only begins the connection. Later failures show in the link's state as it is
        // ticked.
        bool ok = link.start(settings(account, password), error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // Steps both sides until done() or the wall time is up.
    bool pump(const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(2)) {
        auto end = std::chrono::steady_clock::now() + limit;
        // The loop is limited by the wall clock, while the link is given the simulated time in
        // now.
        while (std::chrono::steady_clock::now() < end) {
            server.step();
            link.tick(now);
            if (done()) return true;
            ::usleep(200);
        }
        return false;
    }
    // Stops at a failure as well, so a test that goes wrong ends at once. The second comparison
    // then tells the wanted state from the failed one.
    bool reach(PortalLink::State s) {
        return pump([&] { return link.state() == s || link.state() == PortalLink::failed; }) &&
               link.state() == s;
    }
    bool login() { return start() && reach(PortalLink::ready); }
    // Time for messages that must not come.
    void settle() {
        pump([] { return false; }, std::chrono::milliseconds(200));
    }
    // Every line the client's messages printed on the server, frame by frame.
    std::vector<std::string> clientLines() {
        // Taken over all connections the server holds, so a size of 1 after a login shows that
        // nothing but the Login arrived.
        std::vector<std::string> lines;
        for (const auto& c : server.connections())
            for (const ts::Received& r : c->received())
                lines.insert(lines.end(), r.lines.begin(), r.lines.end());
        return lines;
    }
};

TEST(PortalLink, LogsInAndListsCharactersWithDetailsAndWorlds) {
    Portal p;
    ASSERT_TRUE(p.login()) << p.link.failure();
    const auto& cs = p.link.characters();
    ASSERT_EQ(cs.size(), 2u);
    // The list keeps the order of the accounts file.
    const PortalLink::Character& ana = cs[0];
    EXPECT_EQ(ana.name, "Ana Clara");
    EXPECT_EQ(ana.world, 1);
    EXPECT_EQ(ana.level, 42);
    EXPECT_EQ(ana.look, 130) << "the list shows look, not baseLook";
    // The file writes this as 67305985. The four bytes all differ, so a mix-up in their order
    // would show.
    EXPECT_EQ(ana.colours, 0x04030201u);
    EXPECT_EQ(ana.addons, 3);
    EXPECT_EQ(ana.lastLogin, 1700000000u);
    EXPECT_EQ(ana.team, (std::vector<std::uint16_t>{3, 5}));
    // From here on the values come from the detail line, merged into the character.
    EXPECT_EQ(ana.percent, 77);
    EXPECT_EQ(ana.guild, "Guild of Ana");
    EXPECT_EQ(ana.fishing, 12);
    EXPECT_EQ(ana.balance, 900u);
    // The detail line's first field is 3 for Ana Clara, which sets both flags. Bento has 0 there
    // and is not online.
    EXPECT_TRUE(ana.online);
    EXPECT_TRUE(ana.forSale);
    EXPECT_EQ(cs[1].name, "Bento");
    EXPECT_EQ(cs[1].percent, 10);
    EXPECT_FALSE(cs[1].online);
    ASSERT_EQ(p.link.worlds().size(), 2u);
    EXPECT_EQ(p.link.worlds()[0].id, 1);
    EXPECT_EQ(p.link.worlds()[0].name, "Aurora");
    // The third field of the world line decides this: 1 for Aurora, 0 for Boreal.
    EXPECT_TRUE(p.link.worlds()[0].open);
    EXPECT_FALSE(p.link.worlds()[1].open);
    EXPECT_EQ(p.link.accountValue(), 4242u);
    EXPECT_EQ(p.clientLines(),
              (std::vector<std::string>{"Login account=\"alice\" password=\"correct horse\" "
                                        "version=\"1.0\""}));
}

TEST(PortalLink, ReadsAndDropsOtherServerMessagesAndAnswersNoPing) {
    // The extra messages arrive around the login, and the link must still reach ready with the
    // full list.
    Portal p("scenario\tnoise\n");
    ASSERT_TRUE(p.login()) << p.link.failure();
    EXPECT_EQ(p.link.characters().size(), 2u);
    p.settle(); // time for a Pong that must not come
    EXPECT_EQ(p.clientLines().size(), 1u);
}

TEST(PortalLink, DetailsOfAnotherCountAreNotMerged) {
    Portal p("scenario\tfewer-details\n");
    ASSERT_TRUE(p.login()) << p.link.failure();
    // One detail for two characters: the link keeps what it received but gives no character a
    // share of it. Ana Clara's percent therefore stays 0 and not the 77 of the file.
    EXPECT_EQ(p.link.details().size(), 1u);
    for (const auto& c : p.link.characters()) {
        EXPECT_EQ(c.percent, 0);
        EXPECT_EQ(c.guild, "");
    }
}

TEST(PortalLink, AccountActionsGetTheirResultAndANewList) {
    Portal p;
    ASSERT_TRUE(p.login()) << p.link.failure();
    // kind 1 makes an account, 2 changes the password and 3 the e-mail address. Code 0 means
    // success; the other codes count within their kind, so 1 has a different text for each.
    struct Case {
        std::uint8_t kind;
        std::vector<std::string> texts;
        std::uint8_t code;
        const char* text;
    };
    // The rows run in order on one login and change the role's accounts as they go, so the checks
    // after the loop depend on all of them.
    const Case cases[] = {
        {1, {"carla", "pass", "c@x.org", "Carla", "1"}, 0, "the account was made"},
        {1, {"alice", "pass", "c@x.org", "Alice", "1"}, 1, "that account exists already"},
        {1, {"dora", "pass", "", "", "1"}, 2, "the new account is not complete"},
        {2, {"new secret"}, 0, "the password was changed"},
        {2, {"abc"}, 1, "the password is too short"},
        {3, {"alice@new.org"}, 0, "the e-mail address was changed"},
        {3, {"nowhere"}, 1, "that is not an e-mail address"},
    };
    std::uint32_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(p.link.sendAccountAction(c.kind, c.texts));
        // The state changes within the call, before anything is stepped, so a second action is
        // refused at once.
        EXPECT_EQ(p.link.state(), PortalLink::acting);
        EXPECT_FALSE(p.link.sendAccountAction(c.kind, c.texts)) << "only while ready";
        ASSERT_TRUE(p.reach(PortalLink::ready)) << p.link.failure();
        // The count goes up by exactly one for each action, refused or not, so a new result can be
        // told from an old one.
        EXPECT_EQ(p.link.resultCount(), ++count);
        EXPECT_EQ(p.link.lastResult().kind, c.kind);
        EXPECT_EQ(p.link.lastResult().code, c.code);
        EXPECT_EQ(p.link.lastResult().text, c.text);
        // Making an account does not alter this list, which still shows the characters of alice.
        EXPECT_EQ(p.link.characters().size(), 2u);
    }
    // The later attempt with "abc" was refused and left the earlier change standing.
    EXPECT_EQ(p.role.findAccount("alice")->password, "new secret");
    EXPECT_EQ(p.role.findAccount("alice")->email, "alice@new.org");
    ASSERT_NE(p.role.findAccount("carla"), nullptr);

    // The new password and the new account log in.
    Portal again;
    // The new Portal has loaded the plain accounts file, so the changed accounts are copied over
    // it before the login.
    again.role.accounts = p.role.accounts;
    ASSERT_TRUE(again.start("alice", "new secret") && again.reach(PortalLink::ready))
        << again.link.failure();
    // start() is called on a link that is still ready and begins a new login with the other
    // account.
    ASSERT_TRUE(again.start("carla", "pass") && again.reach(PortalLink::ready))
        << again.link.failure();
    // Making the account also made its first character, at level 1.
    ASSERT_EQ(again.link.characters().size(), 1u);
    EXPECT_EQ(again.link.characters()[0].name, "Carla");
    EXPECT_EQ(again.link.characters()[0].level, 1);
}

TEST(PortalLink, AccountActionsOfTheWrongShapeAreNotSent) {
    Portal p;
    ASSERT_TRUE(p.login()) << p.link.failure();
    // Kind 1 takes five texts, kinds 2 and 3 take one each. Four texts are thus one too few for
    // kind 1, and two are one too many for kind 2.
    const std::vector<std::string> four = {"a", "b", "c", "d"}, one = {"x"}, two = {"x", "y"};
    EXPECT_FALSE(p.link.sendAccountAction(1, four));
    EXPECT_FALSE(p.link.sendAccountAction(1, one));
    EXPECT_FALSE(p.link.sendAccountAction(2, two));
    EXPECT_FALSE(p.link.sendAccountAction(3, {}));
    // The kinds run from 1 to 3, so 0 and 4 lie just outside, with a text count that would suit
    // kinds 2 and 3.
    EXPECT_FALSE(p.link.sendAccountAction(0, one));
    EXPECT_FALSE(p.link.sendAccountAction(4, one));
    // The text alone has 1048576 bytes, a full 1 MiB, before the rest of the message is added.
    // Kind and count are right, so it is the size that is refused.
    const std::vector<std::string> huge = {std::string(1 << 20, 'p')};
    EXPECT_FALSE(p.link.sendAccountAction(2, huge)) << "a message that fits no frame";
    // A refused action is no failure of the link, which can go on to send a proper one.
    EXPECT_EQ(p.link.state(), PortalLink::ready);
    p.settle();
    EXPECT_EQ(p.clientLines().size(), 1u) << "only the Login went out";
}

TEST(PortalLink, EntersAWorldWithTheTicket) {
    for (const char* host : {"", "127.0.0.2"}) {
        SCOPED_TRACE(host);
        Portal p(*host ? std::string("ticket-host\t") + host + "\nworld-port\t4567\n" : "");
        ASSERT_TRUE(p.login()) << p.link.failure();
        EXPECT_FALSE(p.link.enterWorld("ana clara")) << "names match byte for byte";
        EXPECT_FALSE(p.link.enterWorld("Nobody"));
        // A name that is not in the list is refused in the link itself, and the state does not
        // move.
        EXPECT_EQ(p.link.state(), PortalLink::ready);
        ASSERT_TRUE(p.link.enterWorld("Ana Clara"));
        EXPECT_EQ(p.link.state(), PortalLink::entering);
        EXPECT_FALSE(p.link.enterWorld("Ana Clara"));
        ASSERT_TRUE(p.reach(PortalLink::done)) << p.link.failure();
        EXPECT_EQ(p.link.ticketHost(), *host ? host : "127.0.0.1");
        EXPECT_EQ(p.link.ticketPort(), *host ? 4567 : 7374);
        // The refused second call made no second ticket.
        ASSERT_EQ(p.role.tickets.size(), 1u);
        EXPECT_EQ(p.link.ticket().bytes(), p.role.tickets[0].ticket);
        EXPECT_EQ(p.role.tickets[0].character, "Ana Clara");
        EXPECT_EQ(p.clientLines().back(), "EnterWorld name=\"Ana Clara\"");
        // The link closed its socket: the server sees the connection end.
        EXPECT_TRUE(p.pump(
            [&] { return p.server.connections()[0]->state() == ts::Connection::State::closed; }));
        // Far beyond the 30-second limit, which no longer applies once the link is done.
        p.link.tick(p.now + 100);
        EXPECT_EQ(p.link.state(), PortalLink::done);
    }
}

TEST(PortalLink, IgnoresATicketWhileReadyAndAListWhileEntering) {
    // This ticket comes without an EnterWorld. settle() gives it time to arrive, and the link must
    // neither keep it nor leave ready.
    Portal early("scenario\tticket-early\n");
    ASSERT_TRUE(early.login()) << early.link.failure();
    early.settle();
    EXPECT_EQ(early.link.state(), PortalLink::ready);
    EXPECT_TRUE(early.link.ticket().empty());

    // Here a character list arrives while the link waits for its ticket. It must not bring the
    // link back to ready, or the ticket after it would be ignored.
    Portal late("scenario\tlist-on-entry\n");
    ASSERT_TRUE(late.login()) << late.link.failure();
    ASSERT_TRUE(late.link.enterWorld("Bento"));
    ASSERT_TRUE(late.reach(PortalLink::done)) << late.link.failure();
    EXPECT_EQ(late.link.ticket().size(), 32u);
}

TEST(PortalLink, ReadsTheRestOfTheTicketsFrameAndIgnoresItsBye) {
    Portal p("scenario\tbye-after-ticket\n");
    ASSERT_TRUE(p.login()) << p.link.failure();
    ASSERT_TRUE(p.link.enterWorld("Bento"));
    ASSERT_TRUE(p.reach(PortalLink::done)) << p.link.failure();
    // The link is already done when it meets the Bye, so that sets no failure text.
    EXPECT_EQ(p.link.failure(), "");
    EXPECT_EQ(p.link.ticket().bytes(), p.role.tickets.at(0).ticket);
}

// Failures that the server's answers cause, each with its text and code.
TEST(PortalLink, ServerAnswersThatEndTheLink) {
    // code is the number the server gives when it refuses a login, and -1 for a failure without
    // such a number.
    struct Case {
        const char* name;
        std::string extra, account, password;
        ts::Faults faults;
        std::string failure;
        int code;
        bool wrongKey = false;
    };
    ts::Faults badTag, bigReply, shortReply, closeAfterReply;
    badTag.badTag = true;
    bigReply.replyLength = 300;
    shortReply.replyLength = 33;
    closeAfterReply.closeAfterReply = true;
    // A wrong password and an unknown account share text and code, so the answer does not tell
    // which accounts exist.
    const std::string refused = "the account or the password is wrong";
    const Case cases[] = {
        {"wrong password", "", "alice", "wrong", {}, refused, 1},
        {"unknown account", "", "nobody", "x", {}, refused, 1},
        {"update required", "version\t2.0\n", "alice", "correct horse", {}, updateNotice, 8},
        {"bye",
         "scenario\tbye\tmaintenance\n",
         "alice",
         "correct horse",
         {},
         "the server closed the portal: maintenance",
         -1},
        {"unreadable record",
         "scenario\tunreadable\n",
         "alice",
         "correct horse",
         {},
         "a message from the portal could not be read",
         -1},
        {"wrong server key", "", "alice", "correct horse", {}, frameText, -1, true},
        {"frame that does not open", "", "alice", "correct horse", badTag, frameText, -1},
        {"reply of 300 bytes", "", "alice", "correct horse", bigReply,
         "the server answered with something that is not this protocol", -1},
        {"reply of 33 bytes", "", "alice", "correct horse", shortReply,
         "the opening with the server failed", -1},
        {"closed after the reply", "", "alice", "correct horse", closeAfterReply,
         "the server closed the portal", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Portal p(c.extra, c.faults);
        PortalLink::Settings s = p.settings(c.account, c.password);
        // One changed bit is enough. The opening still goes through, and the failure shows at the
        // first frame, as in the row for the bad tag.
        if (c.wrongKey) s.serverKey[0] ^= 0x40;
        std::string error;
        // start() succeeds in every row, as these failures come from the server's answers.
        ASSERT_TRUE(p.link.start(s, error)) << error;
        EXPECT_FALSE(p.reach(PortalLink::ready));
        EXPECT_EQ(p.link.state(), PortalLink::failed);
        EXPECT_EQ(p.link.failure(), c.failure);
        EXPECT_EQ(p.link.failureCode(), c.code);
        // Called on a link that has already failed, this must change nothing.
        p.link.fail("a later failure");
        EXPECT_EQ(p.link.failure(), c.failure) << "the first failure wins";
    }
}

// The 30-second answer limit on the link's own clock.
TEST(PortalLink, GivesUpWhenThePortalDoesNotAnswer) {
    ts::Faults noReply;
    noReply.noReply = true;
    // Variant 0 stops the link in opening, variant 1 after the opening, when the Login has gone
    // out. The limit must hold in both waits.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "no reply to the hello" : "no answer to Login");
        Portal p(variant == 1 ? "scenario\tsilent\n" : "", variant == 0 ? noReply : ts::Faults{});
        ASSERT_TRUE(p.start());
        auto waiting = variant == 0 ? PortalLink::opening : PortalLink::loggedIn;
        // The server's log is checked too, since the link can enter the state before the server
        // has read its message. The test for an empty log must come before back().
        ASSERT_TRUE(p.pump([&] {
            return p.link.state() == waiting && !p.serverLog.empty() &&
                   p.serverLog.back().find(variant == 0 ? "hello" : "unanswered") !=
                       std::string::npos;
        })) << p.link.state();
        // The wait began at 100, as now does not move. At 130 the limit is just reached and still
        // allowed; at 130.01 it is passed.
        p.link.tick(p.now + 30);
        EXPECT_EQ(p.link.state(), waiting) << "30 seconds are allowed";
        p.link.tick(p.now + 30.01);
        EXPECT_EQ(p.link.state(), PortalLink::failed);
        EXPECT_EQ(p.link.failure(), "the portal did not answer");
    }
}

TEST(PortalLink, WaitsForThePlayerWhileReadyAndTimesEachAction) {
    Portal p("scenario\tresult-only\n");
    ASSERT_TRUE(p.login()) << p.link.failure();
    // An hour passes on the link's clock with nothing to wait for.
    p.now += 3600;
    p.link.tick(p.now);
    EXPECT_EQ(p.link.state(), PortalLink::ready) << "no limit while ready";
    const std::vector<std::string> email = {"a@b.c"};
    // The limit is counted from the action and not from the login. The clock stands at 3700, so
    // the link is still acting at 3729.5 and has failed at 3731.
    ASSERT_TRUE(p.link.sendAccountAction(3, email));
    // The scenario sends the result without the new list, and the link needs the list to become
    // ready again.
    ASSERT_TRUE(p.pump([&] { return p.link.resultCount() == 1; }));
    EXPECT_EQ(p.link.state(), PortalLink::acting) << "a result alone does not leave acting";
    p.link.tick(p.now + 29.5);
    EXPECT_EQ(p.link.state(), PortalLink::acting);
    p.link.tick(p.now + 31);
    EXPECT_EQ(p.link.failure(), "the portal did not answer");
}

TEST(PortalLink, StartRefusalsAndUnreachablePortals) {
    PortalLink link;
    PortalLink::Settings s;
    // start() refuses this itself and gives the reason in error. The link stays idle and does not
    // count as failed.
    s.account = "";
    std::string error;
    EXPECT_FALSE(link.start(s, error));
    EXPECT_EQ(error, "the portal needs an account");
    EXPECT_EQ(link.state(), PortalLink::idle);
    // An idle link can be ticked without effect, so a caller need not check the state first.
    link.tick(1);
    EXPECT_EQ(link.state(), PortalLink::idle);

    // A port nobody listens on: the listener is opened and closed again.
    std::uint16_t port = 0;
    {
        ts::Server gone(serverSecret(), "gone");
        ASSERT_TRUE(gone.listen(0, error)) << error;
        port = gone.port();
    }
    s.account = "alice", s.port = port;
    // That nobody listens is not known yet. The refusal comes up in a later tick.
    ASSERT_TRUE(link.start(s, error)) << error;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (double now = 0;
         link.state() == PortalLink::connecting && std::chrono::steady_clock::now() < end;
         now += 0.01)
        link.tick(now), ::usleep(200);
    EXPECT_EQ(link.state(), PortalLink::failed);
    // The text names host and port. The host was never set here, so this is the default of the
    // settings.
    EXPECT_EQ(link.failure(), "cannot reach 127.0.0.1:" + std::to_string(port));
}

TEST(PortalLink, StartsAgainAfterAFailureAndKeepsTheDetails) {
    Portal p;
    ASSERT_TRUE(p.login()) << p.link.failure();
    ASSERT_TRUE(p.start("alice", "wrong"));
    // Checked before any step: the list is emptied by start() itself and not by the server's
    // answer.
    EXPECT_TRUE(p.link.characters().empty()) << "start clears the list";
    EXPECT_EQ(p.link.details().size(), 2u) << "and keeps the details";
    EXPECT_FALSE(p.reach(PortalLink::ready));
    EXPECT_EQ(p.link.failureCode(), 1);
    ASSERT_TRUE(p.start());
    // A new start also wipes the failure text and puts the code back to -1, so a caller does not
    // see the old failure during the new attempt.
    EXPECT_EQ(p.link.failure(), "");
    EXPECT_EQ(p.link.failureCode(), -1);
    ASSERT_TRUE(p.reach(PortalLink::ready)) << p.link.failure();

    p.link = PortalLink(); // how the application resets its link
    // The fresh link holds nothing of the old one, neither its state nor its list.
    EXPECT_EQ(p.link.state(), PortalLink::idle);
    EXPECT_TRUE(p.link.characters().empty());
}

TEST(PortalLink, SurvivesOneByteWrites) {
    ts::Faults f;
    f.byteWrites = true;
    // Small writes and extra messages together: the link must put each frame together from pieces,
    // through the login and up to the ticket.
    Portal p("scenario\tnoise\n", f);
    ASSERT_TRUE(p.login()) << p.link.failure();
    ASSERT_TRUE(p.link.enterWorld("Bento"));
    ASSERT_TRUE(p.reach(PortalLink::done)) << p.link.failure();
}

TEST(PortalRole, RefusesBadAccountFiles) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"character\tAna\t1\t1\t1\n", "accounts line 1: bad character line"},
        {"account\tx\n", "accounts line 1: bad account line"},
        {"# c\naccount\ta\tb\ncharacter\tAna\tone\t1\t1\n", "accounts line 3: bad character line"},
        {"world\t1\t1\n", "accounts line 1: bad world line"},
        {"scenario\tdance\n", "accounts line 1: bad scenario line"},
        {"wizard\n", "accounts line 1: unknown line wizard"},
    };
    for (const auto& c : cases) {
        ts::PortalRole role;
        std::string error;
        // The role loads its accounts without a server, so no connection is needed here.
        EXPECT_FALSE(role.load(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    // The password holds an escaped quote. The mask must run on to the closing quote; stopping at
    // the first one would leave the end of the password readable.
    EXPECT_EQ(ts::maskPassword("  Login account=\"a\" password=\"p\\\"q\" version=\"1\""),
              "  Login account=\"a\" password=\"***\" version=\"1\"");
}

} // namespace
