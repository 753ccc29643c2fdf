// The world link's connection against the test server's world role on
// loopback, with the test's own clock: entry by ticket, account and name;
// Ping; silence, drops and the way back with the resume token; Bye; the time
// limits; and the message loop's faults.
#include "base/checks.hpp"
#include "tests/net/temp_dir.hpp"
#include "tests/net/world_fixture.hpp"
#include "tools/databuild/lib/databuild.hpp"
#include "tools/testserver/core/server_records.hpp"

#include <algorithm>
#include <functional>

using kr::net::WorldLink;

namespace {

// These texts are compared with the link's errorText() and with its "drop: " events, so they must
// match the link's wording exactly.
const std::string silent = "the server went silent";
const std::string closedByServer = "the server closed the connection";
const std::string noAnswer = "the server did not answer";

// rfind with position 0 can match only at the start, so it tests the prefix without searching the
// rest of the string.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The lines of every frame the server received, in order.
std::vector<std::string> clientLines(const ts::Server& server) {
    // Lines are grouped by connection, in the order the server lists its connections. When two
    // connections overlap, the result is not in order of time.
    std::vector<std::string> lines;
    for (const auto& c : server.connections())
        for (const ts::Received& f : c->received())
            lines.insert(lines.end(), f.lines.begin(), f.lines.end());
    return lines;
}

bool anyLineStarts(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](auto& l) { return startsWith(l, prefix); });
}

} // namespace

TEST(WorldLinkEntry, TicketAccountAndNameEntries) {
    const kw::Bytes ticket(32, 0xA7);
    struct Case {
        const char* name;
        std::function<void(WorldFixture&)> setup;
        std::string error;     // empty: enters
        std::string character; // the server's name of the player
    };
    // Each setup changes the server's role and the client's settings before the link opens. "name
    // alone" changes nothing: the fixture's defaults enter as Ana, and only the bareNames knob
    // makes the server refuse that.
    const Case cases[] = {
        {"ticket",
         [&](WorldFixture& w) {
             w.role.addTicket(ticket, "Bea");
             w.settings.ticket.assign(kw::asText(ticket));
         },
         "", "Bea"},
        {"account",
         [](WorldFixture& w) {
             w.role.addAccount("ana", "secret");
             w.settings.account = "ana", w.settings.password.assign("secret");
         },
         "", "Ana"},
        {"name alone", [](WorldFixture&) {}, "", "Ana"},
        {"wrong password",
         [](WorldFixture& w) {
             w.role.addAccount("ana", "secret");
             w.settings.account = "ana", w.settings.password.assign("guess");
         },
         "wrong account or password", ""},
        {"name alone refused", [](WorldFixture& w) { w.role.knobs.bareNames = false; },
         "this world takes tickets only", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldFixture w;
        c.setup(w);
        ASSERT_TRUE(w.open());
        // A millisecond a round, so the entry takes time on the test's clock.
        const double start = w.now, dt = 0.001;
        // The comparison relies on the order of the states: closed also counts as at least
        // inWorld, so a refused entry ends the wait as well. The branch below then tells the two
        // apart.
        ASSERT_TRUE(w.pump([&] { return w.link.state() >= WorldLink::inWorld; }, dt));
        if (!c.error.empty()) {
            EXPECT_EQ(w.link.state(), WorldLink::closed);
            EXPECT_EQ(w.link.errorText(), c.error);
            continue;
        }
        EXPECT_EQ(w.link.state(), WorldLink::inWorld) << w.link.errorText();
        ASSERT_EQ(w.role.players.size(), 1u);
        EXPECT_EQ(w.role.players[0].character, c.character);
        EXPECT_EQ(w.link.ownId(), w.role.players[0].id);
        EXPECT_EQ(w.link.ownX(), 3210);
        EXPECT_TRUE(w.link.settings().ticket.empty()); // a ticket is used once
        // From the first tick after opening to the tick that entered.
        EXPECT_GT(w.link.counters().entryTime, 0.0);
        // The first tick falls one step after start. An entry that completes on the fifth round,
        // at start + 0.005, therefore has an entry time of 0.004.
        EXPECT_DOUBLE_EQ(w.link.counters().entryTime, w.now - (start + dt));
        EXPECT_TRUE(anyLineStarts(clientLines(w.server), "WorldEnter "));
    }
}

TEST(WorldLinkEntry, ASpentTicketIsRefused) {
    WorldFixture w;
    const kw::Bytes ticket(32, 0x5C);
    w.role.addTicket(ticket, "Bea");
    w.settings.ticket.assign(kw::asText(ticket));
    ASSERT_TRUE(w.enter());
    // The second link opens with the fixture's settings, which still hold the ticket; only the
    // first link's own copy was emptied. The pump drives the fixture's link alone, so the
    // condition has to tick the second one itself.
    WorldLink second;
    std::string error;
    ASSERT_TRUE(second.open(w.settings, error)) << error;
    ASSERT_TRUE(w.pump([&] {
        second.tick(w.now);
        return second.state() == WorldLink::closed;
    }));
    EXPECT_EQ(second.errorText(), "the session is over");
}

TEST(WorldLinkSession, PingsKeepItAliveAndEachPongEchoesTheValueAndTick) {
    WorldFixture w;
    ASSERT_TRUE(w.enter());
    // Sixty seconds pass on the test's clock. That is far beyond the 15 seconds of silence after
    // which the link drops a connection, so staying in the world shows that the Ping traffic
    // counts as life.
    w.elapse(60);
    EXPECT_EQ(w.link.state(), WorldLink::inWorld) << w.link.errorText();
    ASSERT_GE(w.role.log.pongs.size(), 11u);
    EXPECT_EQ(w.link.counters().pongs, w.role.log.pongs.size());
    for (const auto& [value, tick] : w.role.log.pongs)
        EXPECT_EQ(value, tick); // pinged at that tick
    // The tick sent back in the Pongs must never decrease, and the link's last known tick must
    // have caught up with the role's.
    EXPECT_EQ(w.role.log.tickWentBack, 0u);
    EXPECT_EQ(w.link.lastServerTick(), w.role.tick());
}

TEST(WorldLinkSession, PongsOfOneFrameLeaveInOneFrame) {
    WorldFixture w;
    ASSERT_TRUE(w.enter());
    // Periodic Pings are switched off, so the wait for exactly two Pongs can be met only by the
    // pair sent below.
    w.role.knobs.pingEvery = 0;
    ts::Out o;
    ts::rec::ping(o, 7);
    ts::rec::ping(o, 8);
    w.role.broadcast(o);
    ASSERT_TRUE(w.pump([&] { return w.role.log.pongs.size() == 2; }));
    // The newest connection's last frame must hold both Pongs and nothing else. Two frames of one
    // Pong each would also satisfy the wait above, but fail here.
    const auto& frames = w.server.connections().back()->received();
    ASSERT_FALSE(frames.empty());
    const std::vector<std::string>& last = frames.back().lines;
    ASSERT_EQ(last.size(), 2u);
    EXPECT_TRUE(startsWith(last[0], "Pong value=7 tick="));
    EXPECT_TRUE(startsWith(last[1], "Pong value=8 tick="));
}

// A Bye is final: although the link is in the world, it closes at once, with no drop event and no
// attempt to come back.
TEST(WorldLinkSession, ByeEndsTheLinkWithItsReason) {
    WorldFixture w;
    ASSERT_TRUE(w.enter());
    w.role.bye("maintenance");
    ASSERT_TRUE(w.pump([&] { return w.link.state() == WorldLink::closed; }));
    EXPECT_EQ(w.link.errorText(), "the server closed the session: maintenance");
    EXPECT_EQ(w.link.byeReason(), "maintenance");
    EXPECT_TRUE(w.events.empty() || !startsWith(w.events.back(), "drop"));
    w.link.leave(); // leaving a closed link keeps its state and text
    EXPECT_EQ(w.link.state(), WorldLink::closed);
    EXPECT_EQ(w.link.errorText(), "the server closed the session: maintenance");
}

TEST(WorldLinkSession, LeaveSaysByeAndDisconnectForgets) {
    WorldFixture w;
    ts::EntityRow wolf;
    wolf.id = 77, wolf.pos = {3212, 3211, 7};
    w.role.creatures[77] = wolf;
    w.link.dropNow(true); // outside the world: nothing
    ASSERT_TRUE(w.enter());
    ASSERT_TRUE(w.pump([&] { return w.link.entityCount() == 1; }));
    // leave() makes the link idle at once, while its Bye needs further rounds to reach the server,
    // hence the pump before looking at the log.
    w.link.leave();
    EXPECT_EQ(w.link.state(), WorldLink::idle);
    ASSERT_TRUE(w.pump([&] { return w.role.log.byes == 1; }));
    EXPECT_TRUE(anyLineStarts(clientLines(w.server), "Bye reason=\"leaving\""));
    // After disconnect() the creatures are gone, the listener has been told that 77 left, and no
    // error text remains, since the end was asked for.
    w.link.disconnect();
    EXPECT_EQ(w.link.entityCount(), 0u);
    EXPECT_TRUE(w.heard("leave 77"));
    EXPECT_EQ(w.link.errorText(), "");
}

// The two runs stall at different points. Without any reply the link stays in opening; with a
// reply but the entry ignored it gets as far as entering. One time limit must end both.
TEST(WorldLinkSession, AServerThatNeverLetsItInEndsTheAttempt) {
    for (bool reply : {false, true}) {
        SCOPED_TRACE(reply ? "no own state" : "no reply");
        WorldFixture w;
        ts::Faults f;
        f.noReply = !reply;
        w.server.setFaults(f);
        w.role.knobs.ignoreEntry = true;
        ASSERT_TRUE(w.open());
        w.elapse(9.5); // the limit runs from the first tick after open, half a second in
        EXPECT_EQ(w.link.state(), reply ? WorldLink::entering : WorldLink::opening);
        // By the check at 9.5 s the limit has run for 9 s; after this step it has run for 10.5 s.
        // The test thus holds it between those two.
        w.elapse(1.5);
        EXPECT_EQ(w.link.state(), WorldLink::closed);
        EXPECT_EQ(w.link.errorText(), noAnswer); // no token yet: a plain end
    }
}

// A resume begins on a lost connection in the world with a token in hand.
struct ResumeFixture : WorldFixture {
    // ASSERT_TRUE returns from the function it stands in, which is why this returns void. The wait
    // for the wolf matters: tests look for "leave 77" after a drop, and only a creature that had
    // arrived can leave.
    void SetUpWorld() {
        ts::EntityRow wolf;
        wolf.id = 77, wolf.pos = {3212, 3211, 7};
        role.creatures[77] = wolf;
        ASSERT_TRUE(enter());
        ASSERT_TRUE(pump([&] { return link.entityCount() == 1; }));
    }
    // The wait also ends when the link closes, so a failed resume shows at once instead of using
    // up the pump's limit. The state check afterwards separates the two outcomes.
    bool backIn() {
        return pump(
                   [&] { return link.counters().backIn == 1 || link.state() == WorldLink::closed; },
                   0.05) &&
               link.state() == WorldLink::inWorld;
    }
};

// A listener that ticks the link again is stopped by the misuse checks.
TEST(WorldLinkMisuse, TickingFromAListener) {
    // Without the checks the nested tick would not abort, and the death test could only fail.
    if (!kw::kChecks) GTEST_SKIP() << "the misuse checks are off in this build";
    // The threadsafe style runs the test binary anew for the death statement instead of continuing
    // in a plain fork, which matters once a process may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so it builds its own world there. dropNow() leads to
    // a drop found inside tick(), which calls onDrop, and that calls tick() a second time before
    // the first has returned.
    EXPECT_DEATH(
        {
            ResumeFixture w;
            w.SetUpWorld();
            w.link.onDrop = [&](const std::string&) { w.link.tick(0); };
            w.link.dropNow(false);
            w.pump([&] { return w.link.counters().drops == 1; });
        },
        "WorldLink::tick called from inside its own tick");
}

TEST(WorldLinkResume, ALostConnectionComesBackWithTheToken) {
    struct Case {
        const char* name;
        std::function<void(ResumeFixture&)> lose;
        std::string reason;
        double silence;   // seconds before the drop shows
        bool deadNetwork; // the server never learns that the old connection went
    };
    // The cases cross who loses the connection with how it shows. A close is noticed at once;
    // silence is noticed only after 15 seconds without anything from the server.
    const Case cases[] = {
        {"server closes", [](ResumeFixture& w) { w.role.dropConnections(); }, closedByServer, 0,
         false},
        {"client closes", [](ResumeFixture& w) { w.link.dropNow(false); }, closedByServer, 0,
         false},
        {"client goes silent", [](ResumeFixture& w) { w.link.dropNow(true); }, silent, 15, true},
        {"server goes silent", [](ResumeFixture& w) { w.role.muteConnections(); }, silent, 15,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeFixture w;
        ts::Faults f;
        // With keepOnClose the server holds on to the old connection as if the client's close
        // never reached it. The resume then finds it still open and has to take it over.
        f.keepOnClose = c.deadNetwork;
        w.server.setFaults(f);
        w.SetUpWorld();
        c.lose(w);
        if (c.silence > 0) {
            // The link must still be in the world at 14.5 s of silence and have dropped by 15.5 s.
            // Steps of 0.25 s keep the clock from jumping over the limit in one go.
            w.elapse(c.silence - 0.5, 0.25);
            EXPECT_EQ(w.link.state(), WorldLink::inWorld);
            w.elapse(1, 0.25);
        }
        ASSERT_TRUE(w.pump([&] { return w.link.counters().drops == 1; }));
        EXPECT_TRUE(w.heard("drop: " + c.reason));
        EXPECT_TRUE(w.heard("leave 77")); // the session's world state is reset
        ASSERT_TRUE(w.backIn()) << w.link.errorText();
        EXPECT_TRUE(w.heard("resumed"));
        EXPECT_EQ(w.link.counters().backIn, 1u);
        EXPECT_GE(w.link.counters().tries, 1u);
        EXPECT_EQ(w.role.log.resumes, 1u);
        // The resume must return to the same player; a second entry in this list would mean it had
        // entered as a new one.
        EXPECT_EQ(w.role.players.size(), 1u);
        EXPECT_FALSE(w.link.resuming());
        // The drop removed the wolf from the link, so the server has to send the surroundings
        // again after a resume.
        EXPECT_TRUE(w.pump([&] { return w.link.entityCount() == 1; }));
        // the old connection is gone, whether the client or the server let it go,
        // or the resume took it over while it was still open
        EXPECT_EQ(w.logged("closed: taken over by a resume"), c.deadNetwork);
        // Exactly one connection may remain that is not closed: the resumed one.
        int open = 0;
        for (const auto& conn : w.server.connections())
            open += conn->state() != ts::Connection::State::closed;
        EXPECT_EQ(open, 1);
    }
}

TEST(WorldLinkResume, RetriesEveryTwoSecondsUntilTheServerTakesItBack) {
    ResumeFixture w;
    w.SetUpWorld();
    // The listener closes before the connections drop, so that even the first attempt, made at
    // once, finds nobody there.
    w.server.closeListener();
    w.role.dropConnections();
    ASSERT_TRUE(w.pump([&] { return w.link.counters().drops == 1; }));
    w.elapse(7, 0.25); // attempts at 0, 2, 4 and 6 seconds
    EXPECT_EQ(w.link.counters().tries, 4u);
    EXPECT_EQ(w.link.state(), WorldLink::comingBack);
    std::string error;
    ASSERT_TRUE(w.server.listen(w.settings.port, error)) << error;
    // Seven seconds have passed and the next attempt is due at 8, so this step to 9 s covers the
    // fifth try.
    w.elapse(2, 0.25);
    ASSERT_TRUE(w.backIn()) << w.link.errorText();
    EXPECT_EQ(w.link.counters().tries, 5u);
    // The outage runs from the drop to the return. The server was out of reach for the first 7
    // seconds, so it must be longer than that.
    EXPECT_GT(w.link.counters().lastOutage, 7.0);
}

TEST(WorldLinkResume, EndsAtTheDeadlineOrOnARefusal) {
    struct Case {
        const char* name;
        std::function<void(ResumeFixture&)> before; // before entry
        std::function<void(ResumeFixture&)> lose;
        std::string error;
        std::uint64_t tries;
    };
    // With no listener every attempt is refused, and only the deadline can end the resume.
    auto refused = [](ResumeFixture& w) {
        w.server.closeListener();
        w.role.dropConnections();
    };
    // Only this start is compared, because the rest of the text depends on how the last attempt
    // failed.
    const std::string cantReach = "could not come back: ";
    // Attempts come two seconds apart. A window of 10 s allows four of them, at 0, 2, 4 and 6 s,
    // and a window of 2 s only the first. A refusal or a Bye ends the resume early, and without a
    // token none is begun.
    const Case cases[] = {
        {"refused until the deadline", [](ResumeFixture& w) { w.role.knobs.resumeWindow = 10; },
         refused, cantReach, 4},
        {"a window of 2 s gives one attempt",
         [](ResumeFixture& w) { w.role.knobs.resumeWindow = 2; }, refused, cantReach, 1},
        {"no token: a plain end", [](ResumeFixture& w) { w.role.knobs.sendResume = false; },
         [](ResumeFixture& w) { w.role.dropConnections(); }, closedByServer, 0},
        {"Bye while coming back", [](ResumeFixture&) {},
         [](ResumeFixture& w) {
             // The player is already in the world when this is set, so the Bye meets the entry
             // made by the resume and not the first one.
             w.role.knobs.byeOnEntry = "shutting down";
             w.role.dropConnections();
         },
         "the server closed the session: shutting down", 1},
        {"closed after the token was spent", [](ResumeFixture&) {},
         [](ResumeFixture& w) {
             // The token is used up by the entry it is sent with. When the server closes straight
             // after, there is nothing left to try again with, so the count stays at one.
             w.role.knobs.closeAfterResumeEntry = true;
             w.role.dropConnections();
         },
         "could not come back: " + closedByServer, 1},
        {"the token expired on the server", [](ResumeFixture&) {},
         [](ResumeFixture& w) {
             w.server.closeListener();
             w.role.dropConnections();
             // The first attempt has to fail against the closed listener before the server's time
             // is moved on; the second one then meets an expired token.
             w.pump([&] { return w.link.counters().tries == 1; });
             // This moves only the server's clock, by 31 seconds' worth of ticks: at 50 ms a tick,
             // 31000 / 50 = 620 ticks. The client's own deadline stays ahead, so it does try again
             // and hears the refusal.
             w.role.advance(31 * 1000 / w.role.knobs.tickMs);
             w.role.step();
             std::string error;
             w.server.listen(w.settings.port, error);
         },
         "the session is over", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeFixture w;
        // The window and the token reach the client during entry, so these knobs have no effect
        // unless they are set first.
        c.before(w);
        w.SetUpWorld();
        c.lose(w);
        // At most 60 rounds of 0.5 s, or 30 seconds on the test's clock, and fewer once the link
        // has closed.
        for (int i = 0; i < 60 && w.link.state() != WorldLink::closed; ++i) w.elapse(0.5, 0.25);
        EXPECT_EQ(w.link.state(), WorldLink::closed);
        EXPECT_TRUE(startsWith(w.link.errorText(), c.error)) << w.link.errorText();
        EXPECT_EQ(w.link.counters().tries, c.tries);
        // An end without a token is not a drop: neither the counter nor the event may show one,
        // since no resume follows.
        EXPECT_EQ(w.link.counters().drops, c.tries > 0 ? 1u : 0u);
        EXPECT_EQ(w.heard("drop: " + closedByServer), c.tries > 0);
        EXPECT_FALSE(w.link.resuming());
    }
}

TEST(WorldLinkResume, AResumeConnectionThatNeverAnswersIsTriedAgain) {
    ResumeFixture w;
    w.SetUpWorld();
    ts::Faults mute;
    // The fault is set before the drop, so the resume's connection is accepted but stays without
    // an answer. Unlike a refused attempt, it ends only by the time limit.
    mute.noReply = true;
    w.server.setFaults(mute);
    w.role.dropConnections();
    ASSERT_TRUE(w.pump([&] { return w.link.counters().drops == 1; }));
    w.elapse(10.5, 0.25);
    EXPECT_EQ(w.link.state(), WorldLink::comingBack);
    // The failed attempt's reason can be read while the link is still coming back; it does not
    // mean that the link has ended.
    EXPECT_EQ(w.link.errorText(), noAnswer);
    w.server.setFaults({});
    // The server answers again, and this time is long enough to include the two-second wait before
    // the next attempt.
    w.elapse(2.5, 0.25);
    ASSERT_TRUE(w.backIn()) << w.link.errorText();
    EXPECT_EQ(w.link.counters().tries, 2u);
}

TEST(WorldLinkLoop, FaultsInAFrameEndTheLink) {
    const std::string unreadable = "a message from the server could not be read";
    struct Case {
        const char* name;
        ts::Bytes messages;
        std::string error;
        std::uint32_t countedId;
    };
    // Both messages travel in one frame. The Ping is read first and would queue a Pong, but the
    // Bye behind it ends the link before anything is sent.
    ts::Out pingThenBye;
    ts::rec::ping(pingThenBye, 9);
    ts::rec::bye(pingThenBye, "gone");
    // Ids hold seven bits a byte, lowest first. In 80 80 80 80 10 the fifth byte adds 0x10 << 28,
    // which is 2^32 and one too many for 32 bits. A tenth byte has room for bit 63 only, so 2
    // overflows there, and an eleventh can never be valid.
    const Case cases[] = {
        {"an id of eleven bytes",
         {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
         unreadable,
         0},
        {"a tenth id byte of 2",
         {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02},
         unreadable,
         0},
        {"an id above 32 bits", {0x80, 0x80, 0x80, 0x80, 0x10}, unreadable, 0},
        {"a Pong from the server",
         {0x04, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "the server sent a game system's message this client has no definition for",
         4},
        {"a Ping of two bytes", {0x03, 1, 2}, unreadable, 3},
        {"Ping, then Bye", pingThenBye.bytes, "the server closed the session: gone", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldFixture w;
        // No periodic Ping may reach the link, or its Pong would fill the log that must be empty
        // at the end.
        w.role.knobs.pingEvery = 0;
        ASSERT_TRUE(w.enter());
        ts::Out o;
        o.bytes = c.messages;
        w.role.broadcast(o);
        ASSERT_TRUE(w.pump([&] { return w.link.state() == WorldLink::closed; }));
        EXPECT_EQ(w.link.errorText(), c.error);
        // A message is counted once its id is known, even if its body is then refused. A countedId
        // of 0 marks the cases where no id could be read, so there is no entry to look up.
        if (c.countedId != 0) {
            EXPECT_EQ(w.link.counters().byMessage.at(c.countedId).count, 1u);
        }
        // A few more rounds give a Pong sent by mistake time to reach the server; without them the
        // empty log would prove little.
        w.settle();
        EXPECT_TRUE(w.role.log.pongs.empty()); // nothing queued in that frame leaves
    }
}

TEST(WorldLinkLoop, EveryMessageIsCountedWithItsBytes) {
    WorldFixture w;
    ASSERT_TRUE(w.enter());
    // The chunk offer is waited for because at() below throws for a message that has not yet been
    // counted.
    ASSERT_TRUE(w.pump([&] { return w.link.counters().byMessage.count(kr::net::idChunkOffer); }));
    const auto& by = w.link.counters().byMessage;
    EXPECT_EQ(by.at(kr::net::idWelcome).count, 1u);
    EXPECT_EQ(by.at(kr::net::idSelfState).count, 1u);
    // The byte count includes the id and the length byte, not just the body: 36 bytes for Resume
    // and 30 for the chunk offer.
    EXPECT_EQ(by.at(kr::net::idResume).bytes, 1u + 1 + 32 + 2);     // id, length, token, window
    EXPECT_EQ(by.at(kr::net::idChunkOffer).bytes, 1u + 1 + 2 * 14); // two chunks in the view
    EXPECT_GE(w.link.counters().framesIn, 1u);
}

// A server that sends faster than the link handles: while a slow listener
// holds each tick to a few messages, no more than the bound waits unopened;
// once it is quick again every message arrives, in order.
TEST(WorldLinkLoop, ASlowLinkReadsNoMoreThanTheBound) {
    WorldFixture w;
    w.role.knobs.pingEvery = 0;
    w.role.knobs.packing = ts::Packing::plain;
    ASSERT_TRUE(w.enter());
    // 64 frames of 64 messages make 4096 texts of just over 1000 bytes, about 4 MB in all. Each
    // begins with its running number, so message 3 of frame 2 starts with 2 * 64 + 3 = 131.
    constexpr int frames = 64, perFrame = 64;
    for (int f = 0; f < frames; ++f) {
        ts::Out o;
        for (int m = 0; m < perFrame; ++m)
            ts::rec::bridgeText(o, 1, std::to_string(f * perFrame + m) + std::string(1000, 'x'));
        w.role.broadcast(o);
    }
    bool slow = true;
    int next = 0;
    bool inOrder = true;
    // The number expected next is compared with each text, so one lost, repeated or swapped
    // message turns inOrder false for good.
    w.link.onBridge = [&](std::uint8_t, const std::string& text) {
        inOrder = inOrder && text == std::to_string(next) + std::string(1000, 'x');
        ++next;
        // Two milliseconds a message use up a tick's time budget after a few messages, while the
        // server goes on sending.
        if (slow) ::usleep(2000);
    };
    std::size_t most = 0;
    for (int i = 0; i < 100; ++i) {
        w.round();
        // The peak is sampled after each round, since the amount waiting rises and falls as frames
        // arrive and are opened.
        most = std::max(most, w.link.inboundWaiting());
    }
    EXPECT_LE(most, WorldLink::inboundLimit);
    EXPECT_GT(most, WorldLink::inboundLimit / 2); // the server did send ahead
    // Fewer than 1024 of the 4096 messages may have been handled by now. Otherwise the listener
    // was not slow enough for the bound to be tested.
    EXPECT_LT(next, frames * perFrame / 4);
    slow = false;
    ASSERT_TRUE(w.pump([&] { return next == frames * perFrame; }));
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(w.link.state(), WorldLink::inWorld);
}

// Frames of one message each: a tick stops opening frames once its budget
// is spent, as it stops within a frame, and the rest follow in order.
TEST(WorldLinkLoop, ATickStopsOpeningFramesPastItsBudget) {
    WorldFixture w;
    w.role.knobs.pingEvery = 0;
    w.role.knobs.packing = ts::Packing::plain;
    ASSERT_TRUE(w.enter());
    constexpr int frames = 40;
    for (int f = 0; f < frames; ++f) {
        ts::Out o;
        ts::rec::bridgeText(o, 1, std::to_string(f));
        w.role.broadcast(o);
    }
    // Only the server and its role are stepped here, not the link. The short real sleeps let the
    // frames cross the loopback, so that many are ready for the one tick below.
    for (int i = 0; i < 5; ++i) w.server.step(), w.role.step(), ::usleep(2000);
    bool slow = true;
    int next = 0;
    bool inOrder = true;
    w.link.onBridge = [&](std::uint8_t, const std::string& text) {
        inOrder = inOrder && text == std::to_string(next);
        ++next;
        if (slow) ::usleep(3000);
    };
    // A single tick, called directly. Handling all 40 messages would take at least 120 ms at 3 ms
    // each, so a tick that checks its budget only inside a frame would go through every one of
    // these one-message frames.
    w.link.tick(w.now);
    EXPECT_LT(next, frames / 2);
    slow = false;
    ASSERT_TRUE(w.pump([&] { return next == frames; }));
    EXPECT_TRUE(inOrder);
}

TEST(WorldLinkSystems, DefinitionsThatCannotBeReadStopTheOpen) {
    TempDir dir;
    std::string bad = dir.file("bad.kwms");
    writeFile(bad, {'n', 'o', 'p', 'e'});
    struct Case {
        const char* name;
        std::string path;
        kw::Bytes bytes;
        std::string error; // its start
    };
    // The error names where the definitions came from: the path for a file, the data pack for
    // bytes. The bytes are used when the path is empty.
    const Case cases[] = {
        {"a missing file", dir.file("missing.kwms"), {}, "cannot read " + dir.file("missing.kwms")},
        {"a file of something else", bad, {}, bad + ": "},
        {"the data pack's bytes", "", {1, 2, 3}, "the systems of the data pack: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldFixture w;
        w.settings.systemsPath = c.path;
        w.settings.systems = c.bytes;
        std::string error;
        // The link is opened directly, because the refusal has to come from open() itself, before
        // any round with the server.
        EXPECT_FALSE(w.link.open(w.settings, error));
        EXPECT_TRUE(startsWith(error, c.error)) << error;
        EXPECT_EQ(w.link.state(), WorldLink::idle); // left as it was
    }
}

TEST(WorldLinkSystems, GameSystemMessagesNeedTheServersDefinitions) {
    kw::Bytes definitions;
    std::string error;
    // Two messages with one byte-sized field each. Tell is sent by the server and Ask by the
    // client, and the direction is part of the definition.
    ASSERT_TRUE(kw::databuild::buildSystems(
        "test", "message 0x9000 Tell server {\n n u8\n}\nmessage 0x9001 Ask client {\n n u8\n}\n",
        definitions, error))
        << error;
    struct Case {
        const char* name;
        bool sameDefinitions;
        std::uint32_t id;
        std::string error; // empty: reported
    };
    // The second case sends an id the client does know. It is refused all the same, because with
    // differing identities the same id could mean another layout. The third has matching
    // definitions but travels in the wrong direction.
    const Case cases[] = {
        {"matching", true, 0x9000, ""},
        {"the server's are others", false, 0x9000,
         "the server sent a game system's message this client has no definition for"},
        {"a message only the client sends", true, 0x9001,
         "a message from the server could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldFixture w;
        w.settings.systems = definitions;
        std::vector<std::string> heard;
        w.link.onSystemMessage = [&](const std::string& name, const kw::Plain& v) {
            // A field that is absent gives -1, which would show up in the comparison instead of
            // crashing the test.
            const kw::Plain* n = v.find("n");
            heard.push_back(name + " " + std::to_string(n ? int(n->number) : -1));
        };
        ASSERT_TRUE(w.open());
        // This line has to stand between open and the pump: the link's identity is there only
        // after open has read the definitions, and the server needs its own before the entry is
        // handled.
        w.role.knobs.systemsId = c.sameDefinitions ? w.link.systems().identity() : 12345;
        ASSERT_TRUE(w.pump([&] { return w.link.state() == WorldLink::inWorld; }));
        EXPECT_EQ(w.link.systemsMatch(), c.sameDefinitions);
        EXPECT_TRUE(anyLineStarts(clientLines(w.server), "WorldEnter ")); // carries the identity
        ts::Out o;
        // The id followed by one byte is the whole message, so a matching link reports field n as
        // 5.
        o.num(c.id).u8(5);
        w.role.broadcast(o);
        if (c.error.empty()) {
            ASSERT_TRUE(w.pump([&] { return !heard.empty(); }));
            EXPECT_EQ(heard, (std::vector<std::string>{"Tell 5"}));
            EXPECT_EQ(w.link.counters().systemsIn, 1u);
            continue;
        }
        ASSERT_TRUE(w.pump([&] { return w.link.state() == WorldLink::closed; }));
        EXPECT_EQ(w.link.errorText(), c.error);
        EXPECT_TRUE(heard.empty());
    }
}
