// Runs of server records written by the test server's own encoders: what the
// records, frames and portal seed makers start from. Each run is a few
// messages of one kind of traffic (entry, the map, entities, fights,
// inventory, talk; the portal's answers to a login).
#pragma once

#include "tools/testserver/core/server_records.hpp"

#include <vector>

namespace kwfuzz {

// Appends one run: the messages `write` puts into a fresh output.
template <typename Write>
void addRun(std::vector<kr::testserver::Bytes>& runs, Write write) {
    // A fresh output for each run keeps one run's bytes out of the next; `write` is called before
    // this returns, so lambdas may capture the caller's locals by reference.
    kr::testserver::Out o;
    write(o);
    runs.push_back(std::move(o.bytes));
}

// Order matters to callers: seeds are named by index, and the world link seed maker puts real
// chunks in place of run 1. Add new runs so that this index holds. The frames seed maker skips a
// body over 255 bytes, so with a one-byte tick delta and the flag byte a plain run has room for
// 253 bytes.
inline std::vector<kr::testserver::Bytes> serverRuns() {
    using namespace kr::testserver;
    std::vector<Bytes> runs;
    // `here` and the own id 7 used below equal `ownPos` and `ownId` in world_link_input.hpp, so
    // runs played after `worldEntry` speak of the same player.
    const Pos here{100, 200, 7}, there{103, 198, 7};
    const ChunkPos chunk{12, 25, 7, 1};
    addRun(runs, [&](Out& o) {
        rec::welcome(o, {1, 2, 3, 4}, 5000, 50, 0);
        rec::dataManifest(o, 0x1122334455667788ull, "demo data", 42);
        rec::selfState(o, 7, here, 3);
        rec::resume(o, Bytes(32, 0xAB), 120);
        rec::ping(o, 99);
    });
    addRun(runs, [&](Out& o) {
        rec::chunkOffer(o, {{chunk, 0xDEADBEEFull}, {{13, 25, 7, 0}, 1}});
        // The hash repeats the one offered above, but forty bytes of 3 are no encoded chunk:
        // enough for reading records, while a world link ends on it.
        rec::chunkData(o, chunk, 0xDEADBEEFull, Bytes(40, 3));
        rec::chunkOverlay(o, chunk, {{1, 2, 0, {{101, 1, 0}, {102, 5, 1}}}});
        rec::tileDelta(o, chunk, 3, 4, 1, {{200, 0, 0}});
        rec::chunkDrop(o, {chunk});
    });
    addRun(runs, [&](Out& o) {
        EntityRow e;
        e.id = 40, e.kind = 1, e.name = "Lobo", e.look = {12, 3, 0x00FF00FF, 1};
        e.pos = here, e.dir = 2, e.health = 100, e.speed = 220, e.effects = {5, 6};
        rec::entityEnter(o, e);
        // The same row enters again under id 40, now owned by player 7, so a link also meets an
        // entity it already holds.
        e.flags = 2, e.owner = 7;
        rec::entityEnter(o, e);
        rec::entityMove(o, 40, 1, 2, 400);
        rec::entityTurn(o, 40, 3);
        rec::entityTeleport(o, 40, there, 0);
        DeltaRow d;
        // All eight low flag bits are set, yet only health and name get values; the other fields
        // go out with the row's defaults.
        d.id = 40, d.flags = 0xFF, d.health = 50, d.name = "Lobo velho";
        rec::entityDelta(o, d);
        rec::entityLeave(o, 40);
        rec::walkReject(o, 4, here, 1, 2);
    });
    addRun(runs, [&](Out& o) {
        // Played after the run before, this strike names entity 40, which has left, and 41, which
        // never entered.
        rec::strike(o, 7, 3, here, 2, 1, {{0, 40, 25, 1, 75}, {1, 41, 0, 0, 100}}, 4);
        rec::effect(o, here, 9, 1);
        rec::missile(o, here, there, 2, 0);
        rec::effectAttach(o, 1, 40, 11);
        rec::floatingText(o, there, "-25", 180);
        rec::entitySquare(o, 40, 9);
        rec::targetLost(o);
        StatsRow s;
        s.flags = 0xFF, s.health = 80, s.healthMax = 100, s.level = 3, s.experience = 1234;
        rec::stats(o, s);
        rec::conditions(o, 5);
        rec::death(o, "you are dead");
    });
    addRun(runs, [&](Out& o) {
        rec::inventorySet(o, 2, Item{300, 1, 0});
        rec::inventorySet(o, 3, std::nullopt);
        // The second number, 0, is the window that the delta and close below refer to.
        rec::containerOpen(o, 1, 0, "bag", 300, 8, 2, 0, {{301, 2, 0}, {302, 100, 1}});
        rec::containerDelta(o, 0, {{1, 0, 1, {303, 1, 0}}, {0, 1, 0, {}}});
        rec::containerClose(o, 0);
        rec::shopOpen(o, "Loja", {{301, 0, "sword", 100, 40}});
        rec::shopGoods(o, 500, {{301, 2}});
        rec::shopClose(o);
        rec::tradeOffer(o, true, "Ana", {{301, 1, 0}});
        rec::tradeAgreed(o);
        rec::tradeClose(o);
    });
    addRun(runs, [&](Out& o) {
        rec::heard(o, 1, "Ana", 12, 0, here, "ola");
        // A line with no position, for channel 7, sent before that channel is opened below.
        rec::heard(o, 4, "Bruno", 3, 7, std::nullopt, "no canal");
        rec::channelList(o, {{1, "Trade"}, {7, "Help"}});
        rec::channelOpened(o, 7, "Help");
        rec::channelClosed(o, 7);
        rec::privateOpen(o, "Ana");
        rec::textNotice(o, 2, "saved");
        rec::lookResult(o, "You see a wolf.");
        rec::partyState(o, {{1, 7, "Viajante"}, {0, 8, "Ana"}}, {9}, {});
        rec::worldLight(o, 200, 215);
        rec::bridgeText(o, 1, "{\"a\":1}");
        rec::serverNotice(o, 1, "restart soon");
        // Kept last in the last run, so that with all runs played in turn everything else comes
        // before the goodbye.
        rec::bye(o, "bye");
    });
    return runs;
}

// What a portal answers a login with: the characters and worlds, details,
// a queue place, a ticket to a world; or a refusal or an update notice.
inline std::vector<kr::testserver::Bytes> portalRuns() {
    using namespace kr::testserver;
    // The portal seed maker also cuts run 0 into three frames, so it must exist. 300 bytes would
    // be cut into 100, 66 and 134, since each share is a third of what is left.
    std::vector<Bytes> runs;
    addRun(runs, [](Out& o) {
        CharacterRow viajante{"Viajante", 1, 12, {130, 2, 0x10203040, 3}, 1798000000, {1, 2}};
        WorldRow world{1, 1, "Demo", "the demo world", 7};
        // The second character has a zero and an empty list where the first has values. A ready
        // link in the portal target enters the world with the first character listed.
        rec::characterList(o, {viajante, {"Ana", 1, 3, {131, 0, 0, 0}, 0, {}}}, {world}, 50);
        rec::characterDetails(o, {{1, 40, "Guilda", 3, 1200}, {0, 0, "", 0, 0}});
        rec::queueNotice(o, 3, 1, "waiting for a place");
        rec::ticket(o, "127.0.0.1", 7374, Bytes(48, 0x5C));
    });
    addRun(runs, [](Out& o) {
        rec::actionResult(o, 2, 0, "character created");
        rec::serverNotice(o, 0, "welcome");
        rec::ping(o, 1);
    });
    // The refusal and the update notice have runs of their own, so each can be the first answer a
    // login gets.
    addRun(runs, [](Out& o) { rec::loginRefused(o, 3, "the password is not the account's"); });
    addRun(runs, [](Out& o) {
        rec::updateRequired(o, "2", "a newer client is needed");
        rec::bye(o, "update");
    });
    return runs;
}

} // namespace kwfuzz
