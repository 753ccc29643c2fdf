// A world link in the test server's world with its game: the world fixture
// plus the game's answers, a view delay of 0 (so that a message's time on
// the frame clock is the tick's `now`) and a way to send records built with
// the server's own encoders.
#pragma once

#include "tests/net/world_fixture.hpp"
#include "tools/testserver/core/world_game.hpp"

#include <functional>
#include <memory>

struct GameFixture : WorldFixture {
    ts::WorldGame game{role};

    std::unique_ptr<kr::net::WorldLink> bea; // a second player, once entered

    GameFixture() { settings.viewDelayMs = 0; }

    // Entry is done once the link has handled the whole entry frame, which
    // the tick budget may spread over several ticks past the SelfState.
    bool enter() {
        if (!WorldFixture::enter()) return false;
        settleAll();
        return true;
    }

    // Rounds with the clock standing, both players ticking, until nothing
    // has moved for ten rounds (or two seconds have passed).
    void settleAll() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::uint64_t last = ~0ull;
        for (int quiet = 0; quiet < 10 && std::chrono::steady_clock::now() < end;) {
            round();
            if (bea) bea->tick(now);
            std::uint64_t moved = traffic();
            quiet = moved == last ? quiet + 1 : 0;
            last = moved;
            ::usleep(100);
        }
    }
    // Bytes moved and messages handled: a round that works off messages an
    // earlier tick held back past its budget has moved too.
    std::uint64_t traffic() const {
        std::uint64_t n = work(link);
        if (bea) n += work(*bea);
        for (const auto& c : server.connections()) n += c->received().size();
        return n;
    }
    static std::uint64_t work(const kr::net::WorldLink& l) {
        const kr::net::WorldLink::Counters& c = l.counters();
        std::uint64_t n = c.bytesIn + c.bytesOut + c.chunksOffered;
        for (const auto& [id, m] : c.byMessage) n += m.count;
        return n;
    }
    // Bea is in once both links have handled her entry: the rest of her
    // entry frame and Ana's sight of her.
    bool enterBea() {
        bea = std::make_unique<kr::net::WorldLink>();
        kr::net::WorldLink::Settings s = settings;
        s.character = "Bea";
        std::string error;
        EXPECT_TRUE(bea->open(s, error)) << error;
        if (!pump([&] {
                bea->tick(now);
                return bea->state() == kr::net::WorldLink::inWorld;
            }))
            return false;
        settleAll();
        return true;
    }
    // The records reach the links, which handle them at the current time.
    void send(const std::function<void(ts::Out&)>& build) {
        ts::Out o;
        build(o);
        role.broadcast(o);
        settleAll();
    }
    ts::WorldPlayer& me() { return role.players.at(0); }
    ts::Pos here() { return me().pos; }
    static ts::Pos east(ts::Pos p, int n) { return {std::uint16_t(p.x + n), p.y, p.z}; }
    // Lets the seconds pass in one step, both clocks along.
    void later(double seconds) { elapse(seconds, seconds); }

    // A creature of the role near the player; owned by the player when asked.
    std::uint32_t creature(std::uint32_t id, ts::Pos at, bool owned = false,
                           std::string name = "Wolf") {
        ts::EntityRow e;
        e.id = id, e.kind = 2, e.name = std::move(name), e.pos = at, e.health = 100;
        if (owned) e.flags = 0x02, e.owner = me().id;
        role.enter(e);
        settle();
        return id;
    }
};
