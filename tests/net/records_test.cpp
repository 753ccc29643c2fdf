// Server records read from bytes made by the test server's own encoders: every
// record of the table, every proper prefix failing, and the layout cases that
// decide where the next message starts.
#include "net/records.hpp"
#include "tools/testserver/core/server_records.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace kr::net;
using namespace kr::net::wire;
namespace ts = kr::testserver;
namespace rec = kr::testserver::rec;

namespace {

// One row pairs an encoder with the check of what the reader makes of its bytes. The name must
// equal the name in messageTable exactly, since the first test compares the two, and it also
// labels failures.
struct Golden {
    const char* name;
    // Must write exactly one message, id first: split() takes the id off the front and treats the
    // rest as that message's body.
    std::function<void(ts::Out&)> encode;
    // Called only after readServerRecord has succeeded. An ASSERT that fails inside it leaves just
    // the lambda, so the calling test goes on with the next row.
    std::function<void(const ServerRecord&)> check;
};

// Gives typed access to the variant without the exception std::get throws on the wrong
// alternative. On a mismatch it reports a failure and returns a default T, so the checks that
// follow run and fail with readable values. Otherwise the reference points into r and lives no
// longer than r does.
template <class T>
const T& as(const ServerRecord& r) {
    // EXPECT is needed here, because the ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_TRUE(std::holds_alternative<T>(r));
    // Static, so that the reference handed out on a mismatch stays valid after the return. There
    // is one such object for each T.
    static const T none{};
    return std::holds_alternative<T>(r) ? std::get<T>(r) : none;
}

// The fields differ from one another, and x and y have two different bytes (1000 is 0x03E8), so
// swapped fields or swapped bytes change the result.
const ts::Pos P1{1000, 2001, 7};
// 65535 is the largest 16-bit value; a signed or narrower read of x would not give it back. It
// also differs from P1 in all three fields, so records with two positions show a mix-up.
const ts::Pos P2{65535, 3, 15};
// Neighbouring bytes all differ, so a wrong byte order or a shift by one byte shows up in the
// comparison. expectLook repeats these literals and has to change together with them.
const ts::Look L1{0x0102, 0x0304, 0xA1B2C3D4, 0x05};
// 40000 lies above 32767, so a coordinate read as signed 16 bits would come out negative.
// expectChunk repeats these values.
const ts::ChunkPos C1{300, 40000, 7, 2};

// The test server and the client each have their own position type. The expected value is rebuilt
// field by field as the client's type, so the client's own comparison can be used.
void expectPos(const Position& p, ts::Pos want) {
    EXPECT_EQ(p, (Position{want.x, want.y, want.z}));
}
// Takes no expected value: it fits only records encoded with L1, whose numbers are written out
// again here.
void expectLook(const Outfit& o) { EXPECT_EQ(o, (Outfit{0x0102, 0x0304, 0xA1B2C3D4, 0x05})); }
// Likewise tied to C1 alone; other chunks are compared in place by the checks.
void expectChunk(const ChunkPosition& c) { EXPECT_EQ(c, (ChunkPosition{300, 40000, 7, 2})); }

// Builds the rows afresh on each call, for both the round-trip test and the prefix test. A new
// server message in messageTable needs a row here, or the comparison of covered ids at the end of
// the round-trip test fails. The order of the rows does not matter.
std::vector<Golden> goldens() {
    std::vector<Golden> g;
    g.push_back({"Welcome",
                 [](ts::Out& o) {
                     // The tick has eight different bytes, so a truncated or reversed 64-bit read
                     // cannot match. The data block comes with its own length, which the size
                     // cases below count as one byte for three bytes of data.
                     rec::welcome(o, {9, 8, 7}, 0x1122334455667788, 50, 3);
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<Welcome>(r);
                     EXPECT_EQ(m.serverData, (kw::Bytes{9, 8, 7}));
                     EXPECT_EQ(m.tick, 0x1122334455667788u);
                     EXPECT_EQ(m.tickMs, 50);
                     EXPECT_EQ(m.extra, 3);
                 }});
    g.push_back({"UpdateRequired", [](ts::Out& o) { rec::updateRequired(o, "1.2.3", "nota"); },
                 [](const ServerRecord& r) {
                     EXPECT_EQ(as<UpdateRequired>(r).version, "1.2.3");
                     EXPECT_EQ(as<UpdateRequired>(r).note, "nota");
                 }});
    g.push_back({"Ping", [](ts::Out& o) { rec::ping(o, 0xDEADBEEF); },
                 [](const ServerRecord& r) { EXPECT_EQ(as<Ping>(r).value, 0xDEADBEEFu); }});
    // In UTF-8 the ç and the ã take two bytes each, so these 10 characters are 12 bytes. A length
    // counted in characters would cut the text short.
    g.push_back({"Bye", [](ts::Out& o) { rec::bye(o, "manutenção"); },
                 [](const ServerRecord& r) { EXPECT_EQ(as<Bye>(r).reason, "manutenção"); }});
    g.push_back({"ServerNotice", [](ts::Out& o) { rec::serverNotice(o, 4, "restart in 5"); },
                 [](const ServerRecord& r) {
                     EXPECT_EQ(as<ServerNotice>(r).kind, 4);
                     EXPECT_EQ(as<ServerNotice>(r).text, "restart in 5");
                 }});
    g.push_back({"CharacterList",
                 [](ts::Out& o) {
                     // Two characters show that the reader finds the start of the second one after
                     // a list of variable length. Level 300 needs more than one byte, and
                     // 1700000000123 needs more than 32 bits. The second character has an empty
                     // team, so a count of zero is covered too.
                     rec::characterList(
                         o,
                         {{"Ana", 2, 300, L1, 1700000000123, {5, 65535}}, {"Bo", 1, 1, {}, 0, {}}},
                         {{1, 2, "Terra", "eu", 7}}, 0x0102030405060708);
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<CharacterList>(r);
                     // ASSERT stops the check before the subscripts below would reach past the end
                     // of a short vector.
                     ASSERT_EQ(m.characters.size(), 2u);
                     EXPECT_EQ(m.characters[0].name, "Ana");
                     EXPECT_EQ(m.characters[0].world, 2);
                     EXPECT_EQ(m.characters[0].level, 300);
                     expectLook(m.characters[0].outfit);
                     EXPECT_EQ(m.characters[0].lastLogin, 1700000000123u);
                     EXPECT_EQ(m.characters[0].team, (std::vector<std::uint16_t>{5, 65535}));
                     EXPECT_EQ(m.characters[1].name, "Bo");
                     EXPECT_TRUE(m.characters[1].team.empty());
                     // The worlds follow as a separate list of a different length, so mixing up
                     // the two lists fails on the sizes already.
                     ASSERT_EQ(m.worlds.size(), 1u);
                     EXPECT_EQ(m.worlds[0].flags, 1);
                     EXPECT_EQ(m.worlds[0].id, 2);
                     EXPECT_EQ(m.worlds[0].name, "Terra");
                     EXPECT_EQ(m.worlds[0].detail, "eu");
                     EXPECT_EQ(m.worlds[0].number, 7);
                     EXPECT_EQ(m.accountValue, 0x0102030405060708u);
                 }});
    g.push_back({"ActionResult", [](ts::Out& o) { rec::actionResult(o, 3, 9, "ok"); },
                 [](const ServerRecord& r) {
                     auto& m = as<ActionResult>(r);
                     EXPECT_EQ(m.kind, 3);
                     EXPECT_EQ(m.code, 9);
                     EXPECT_EQ(m.text, "ok");
                 }});
    g.push_back({"Ticket",
                 [](ts::Out& o) {
                     rec::ticket(o, "", 7374, {1, 2, 3, 4});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<Ticket>(r);
                     EXPECT_EQ(m.host, "");
                     EXPECT_EQ(m.port, 7374);
                     EXPECT_EQ(m.ticket, (kw::Bytes{1, 2, 3, 4}));
                 }});
    g.push_back({"LoginRefused", [](ts::Out& o) { rec::loginRefused(o, 3, "wrong password"); },
                 [](const ServerRecord& r) {
                     EXPECT_EQ(as<LoginRefused>(r).code, 3);
                     EXPECT_EQ(as<LoginRefused>(r).text, "wrong password");
                 }});
    g.push_back(
        {"CharacterDetails",
         [](ts::Out& o) {
             // 99999999999 does not fit in 32 bits, so the balance has to be read as 64 bits. The
             // second entry is checked only through the list size and the test that no bytes
             // remain.
             rec::characterDetails(o, {{3, 77, "Guild", 12, 99999999999}, {0, 0, "", 0, 0}});
         },
         [](const ServerRecord& r) {
             auto& m = as<CharacterDetails>(r);
             ASSERT_EQ(m.entries.size(), 2u);
             EXPECT_EQ(m.entries[0].flags, 3);
             EXPECT_EQ(m.entries[0].percent, 77);
             EXPECT_EQ(m.entries[0].guild, "Guild");
             EXPECT_EQ(m.entries[0].fishing, 12);
             EXPECT_EQ(m.entries[0].balance, 99999999999u);
         }});
    g.push_back({"DataManifest", [](ts::Out& o) { rec::dataManifest(o, 0xAABB, "demo", 0xCCDD); },
                 [](const ServerRecord& r) {
                     auto& m = as<DataManifest>(r);
                     EXPECT_EQ(m.dataId, 0xAABBu);
                     EXPECT_EQ(m.label, "demo");
                     EXPECT_EQ(m.systemsId, 0xCCDDu);
                 }});
    // The last three arguments, 300, 1 and 2, have no expectation in the check. What they add to
    // the message still matters: the round-trip test requires the reader to stop exactly at the
    // end.
    g.push_back({"SelfState",
                 [](ts::Out& o) { rec::selfState(o, 0x01020304, P1, 65000, 300, 1, 2); },
                 [](const ServerRecord& r) {
                     auto& m = as<SelfState>(r);
                     EXPECT_EQ(m.entity, 0x01020304u);
                     expectPos(m.position, P1);
                     EXPECT_EQ(m.step, 65000);
                 }});
    // 513 is 0x0201, so reading its two bytes in the wrong order would give 258 instead.
    g.push_back({"QueueNotice", [](ts::Out& o) { rec::queueNotice(o, 513, 2, "wait"); },
                 [](const ServerRecord& r) {
                     auto& m = as<QueueNotice>(r);
                     EXPECT_EQ(m.place, 513);
                     EXPECT_EQ(m.code, 2);
                     EXPECT_EQ(m.text, "wait");
                 }});
    g.push_back({"Resume", [](ts::Out& o) { rec::resume(o, ts::Bytes(40, 0xAB), 30); },
                 [](const ServerRecord& r) {
                     EXPECT_EQ(as<Resume>(r).token, kw::Bytes(40, 0xAB));
                     EXPECT_EQ(as<Resume>(r).windowSeconds, 30);
                 }});
    g.push_back({"ChunkOffer",
                 [](ts::Out& o) {
                     // The second offer differs from the first in all its fields, so a reader that
                     // repeats the first element or steps by the wrong size is caught.
                     rec::chunkOffer(o, {{C1, 0x1111222233334444}, {{1, 2, 3, 0}, 5}});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<ChunkOffer>(r);
                     ASSERT_EQ(m.chunks.size(), 2u);
                     expectChunk(m.chunks[0].chunk);
                     EXPECT_EQ(m.chunks[0].hash, 0x1111222233334444u);
                     EXPECT_EQ(m.chunks[1].chunk, (ChunkPosition{1, 2, 3, 0}));
                     EXPECT_EQ(m.chunks[1].hash, 5u);
                 }});
    g.push_back({"ChunkData",
                 [](ts::Out& o) { rec::chunkData(o, C1, 0x0A0B0C0D, ts::Bytes(200, 7)); },
                 [](const ServerRecord& r) {
                     auto& m = as<ChunkData>(r);
                     expectChunk(m.chunk);
                     EXPECT_EQ(m.hash, 0x0A0B0C0Du);
                     EXPECT_EQ(m.data, kw::Bytes(200, 7));
                 }});
    g.push_back(
        {"ChunkOverlay",
         [](ts::Out& o) {
             // Lists inside a list: the first tile holds two items and the second none. The value
             // 70000 is above 65535 and fails if it is cut to 16 bits.
             rec::chunkOverlay(o, C1, {{31, 2, 9, {{400, 70000, 1}, {5, 0, 0}}}, {0, 0, 0, {}}});
         },
         [](const ServerRecord& r) {
             auto& m = as<ChunkOverlay>(r);
             expectChunk(m.chunk);
             ASSERT_EQ(m.tiles.size(), 2u);
             EXPECT_EQ(m.tiles[0].x, 31);
             EXPECT_EQ(m.tiles[0].y, 2);
             EXPECT_EQ(m.tiles[0].flags, 9);
             ASSERT_EQ(m.tiles[0].items.size(), 2u);
             EXPECT_EQ(m.tiles[0].items[0].type, 400);
             EXPECT_EQ(m.tiles[0].items[0].value, 70000u);
             EXPECT_EQ(m.tiles[0].items[0].tag, 1);
             EXPECT_TRUE(m.tiles[1].items.empty());
         }});
    g.push_back({"TileDelta",
                 [](ts::Out& o) {
                     // 65536 is the smallest value that needs more than 16 bits; cut to 16 bits it
                     // would read as 0.
                     rec::tileDelta(o, C1, 33, 4, 2, {{100, 65536, 3}});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<TileDelta>(r);
                     expectChunk(m.chunk);
                     EXPECT_EQ(m.x, 33);
                     EXPECT_EQ(m.y, 4);
                     EXPECT_EQ(m.flags, 2);
                     ASSERT_EQ(m.items.size(), 1u);
                     EXPECT_EQ(m.items[0].type, 100);
                     EXPECT_EQ(m.items[0].value, 65536u);
                     EXPECT_EQ(m.items[0].tag, 3);
                 }});
    g.push_back({"ChunkDrop",
                 [](ts::Out& o) {
                     rec::chunkDrop(o, {C1, {9, 8, 1, 0}});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<ChunkDrop>(r);
                     ASSERT_EQ(m.chunks.size(), 2u);
                     expectChunk(m.chunks[0]);
                     EXPECT_EQ(m.chunks[1], (ChunkPosition{9, 8, 1, 0}));
                 }});
    g.push_back({"EntityEnter",
                 [](ts::Out& o) {
                     // The row is filled by position, so the order here must follow the fields of
                     // the encoder's row. Flags 2 announces the owner at the end; without it the
                     // owner is not on the wire, as the size cases below show.
                     rec::entityEnter(o, {2,
                                          0x10203040,
                                          3,
                                          "Guard",
                                          L1,
                                          P1,
                                          7,
                                          88,
                                          0x7777,
                                          5,
                                          215,
                                          0x00012345,
                                          {12, 34},
                                          0x55667788});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<EntityEnter>(r);
                     EXPECT_EQ(m.flags, 2);
                     EXPECT_EQ(m.entity, 0x10203040u);
                     EXPECT_EQ(m.kind, 3);
                     EXPECT_EQ(m.name, "Guard");
                     expectLook(m.outfit);
                     expectPos(m.position, P1);
                     EXPECT_EQ(m.direction, 7);
                     EXPECT_EQ(m.healthPercent, 88);
                     // The 0x7777 given to the encoder has no expectation of its own. Its two
                     // bytes still have to be consumed, or the light values and the fields after
                     // them would be read from the wrong place.
                     EXPECT_EQ(m.lightLevel, 5);
                     EXPECT_EQ(m.lightColour, 215);
                     EXPECT_EQ(m.speed, 0x00012345u);
                     EXPECT_EQ(m.effects, (std::vector<std::uint16_t>{12, 34}));
                     EXPECT_EQ(m.owner, 0x55667788u);
                 }});
    g.push_back({"EntityLeave", [](ts::Out& o) { rec::entityLeave(o, 77); },
                 [](const ServerRecord& r) { EXPECT_EQ(as<EntityLeave>(r).entity, 77u); }});
    g.push_back({"EntityMove", [](ts::Out& o) { rec::entityMove(o, 78, 5, 300, 450); },
                 [](const ServerRecord& r) {
                     auto& m = as<EntityMove>(r);
                     EXPECT_EQ(m.entity, 78u);
                     EXPECT_EQ(m.direction, 5);
                     EXPECT_EQ(m.ticksBefore, 300u);
                     EXPECT_EQ(m.durationMs, 450);
                 }});
    // Uses P2 to carry the 16-bit maximum through a position, where most other rows use P1.
    g.push_back({"EntityTeleport", [](ts::Out& o) { rec::entityTeleport(o, 79, P2, 6); },
                 [](const ServerRecord& r) {
                     auto& m = as<EntityTeleport>(r);
                     EXPECT_EQ(m.entity, 79u);
                     expectPos(m.position, P2);
                     EXPECT_EQ(m.direction, 6);
                 }});
    // Direction 7 is accepted in the EntityEnter row and 8 is refused in BadFieldsFailTheMessage,
    // so valid directions end at 7.
    g.push_back({"EntityTurn", [](ts::Out& o) { rec::entityTurn(o, 80, 4); },
                 [](const ServerRecord& r) {
                     EXPECT_EQ(as<EntityTurn>(r).entity, 80u);
                     EXPECT_EQ(as<EntityTurn>(r).direction, 4);
                 }});
    g.push_back({"EntityDelta",
                 [](ts::Out& o) {
                     // 0x7F sets the seven flag bits, which puts the optional fields on the wire
                     // together. The 0x9999 and the 1 before the name are not compared, but
                     // skipping the wrong number of bytes for them would spoil the speed or the
                     // name.
                     rec::entityDelta(o, {81, 0x7F, 42, L1, 0x9999, 6, 7, 320, 1, "Nova"});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<EntityDelta>(r);
                     EXPECT_EQ(m.entity, 81u);
                     EXPECT_EQ(m.flags, 0x7F);
                     EXPECT_EQ(m.healthPercent, 42);
                     expectLook(m.outfit);
                     EXPECT_EQ(m.lightLevel, 6);
                     EXPECT_EQ(m.lightColour, 7);
                     EXPECT_EQ(m.speed, 320u);
                     EXPECT_EQ(m.name, "Nova");
                 }});
    // Step 65535 is the top of the 16-bit range and would read as -1 if the field were signed.
    g.push_back({"WalkReject", [](ts::Out& o) { rec::walkReject(o, 65535, P1, 3, 2); },
                 [](const ServerRecord& r) {
                     auto& m = as<WalkReject>(r);
                     EXPECT_EQ(m.step, 65535);
                     expectPos(m.position, P1);
                     EXPECT_EQ(m.direction, 3);
                     EXPECT_EQ(m.code, 2);
                 }});
    // The message takes no values, so getting the right alternative is the whole check. The call
    // to as() does that through its EXPECT, and its result is not needed.
    g.push_back({"TargetLost", [](ts::Out& o) { rec::targetLost(o); },
                 [](const ServerRecord& r) { as<TargetLost>(r); }});
    g.push_back(
        {"Strike",
         [](ts::Out& o) {
             // The two hits have different values in each field, so swapped elements show up. The
             // fourth field of a hit is the limited one: 5 passes here, and 8 makes the message
             // fail in BadFieldsFailTheMessage.
             rec::strike(o, 90, 513, P1, 2, 4, {{1, 91, 1234567, 1, 0}, {0, 92, 0, 5, 100}}, 180);
         },
         [](const ServerRecord& r) {
             auto& m = as<Strike>(r);
             EXPECT_EQ(m.caster, 90u);
             EXPECT_EQ(m.move, 513);
             expectPos(m.origin, P1);
             EXPECT_EQ(m.facing, 2);
             EXPECT_EQ(m.ticksBefore, 4u);
             ASSERT_EQ(m.hits.size(), 2u);
             EXPECT_EQ(m.hits[0], (Hit{1, 91, 1234567, 1, 0}));
             EXPECT_EQ(m.hits[1], (Hit{0, 92, 0, 5, 100}));
             EXPECT_EQ(m.color, 180);
         }});
    // Variant 3 is the largest accepted value; the same encoder with 4 is among the bad fields
    // below.
    g.push_back({"Effect", [](ts::Out& o) { rec::effect(o, P2, 1001, 3); },
                 [](const ServerRecord& r) {
                     expectPos(as<Effect>(r).position, P2);
                     EXPECT_EQ(as<Effect>(r).effect, 1001);
                     EXPECT_EQ(as<Effect>(r).variant, 3);
                 }});
    // Two different positions, so that exchanging the start and the end cannot go unnoticed.
    g.push_back({"Missile", [](ts::Out& o) { rec::missile(o, P1, P2, 2002, 1); },
                 [](const ServerRecord& r) {
                     auto& m = as<Missile>(r);
                     expectPos(m.from, P1);
                     expectPos(m.to, P2);
                     EXPECT_EQ(m.missile, 2002);
                     EXPECT_EQ(m.variant, 1);
                 }});
    g.push_back({"EffectAttach", [](ts::Out& o) { rec::effectAttach(o, 1, 93, 3003); },
                 [](const ServerRecord& r) {
                     auto& m = as<EffectAttach>(r);
                     EXPECT_EQ(m.flags, 1);
                     EXPECT_EQ(m.entity, 93u);
                     EXPECT_EQ(m.effect, 3003);
                 }});
    g.push_back({"FloatingText", [](ts::Out& o) { rec::floatingText(o, P1, "-25", 194); },
                 [](const ServerRecord& r) {
                     expectPos(as<FloatingText>(r).position, P1);
                     EXPECT_EQ(as<FloatingText>(r).text, "-25");
                     EXPECT_EQ(as<FloatingText>(r).color, 194);
                 }});
    g.push_back({"EntitySquare", [](ts::Out& o) { rec::entitySquare(o, 94, 12); },
                 [](const ServerRecord& r) {
                     EXPECT_EQ(as<EntitySquare>(r).entity, 94u);
                     EXPECT_EQ(as<EntitySquare>(r).color, 12);
                 }});
    g.push_back({"InventorySet",
                 [](ts::Out& o) {
                     rec::inventorySet(o, 10, ts::Item{3031, 100000, 2});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<InventorySet>(r);
                     // No flags are passed to the encoder. It sets this 1 itself for a slot that
                     // is given an item.
                     EXPECT_EQ(m.flags, 1);
                     EXPECT_EQ(m.slot, 10);
                     EXPECT_EQ(m.item, (ItemStack{3031, 100000, 2}));
                 }});
    g.push_back({"ContainerOpen",
                 [](ts::Out& o) {
                     // The numbers after the title are icon, capacity, total and first, in that
                     // order. They all differ, so exchanging two of them fails, and total is
                     // larger than the two items actually sent.
                     rec::containerOpen(o, 3, 15, "Bag", 1987, 20, 300, 40, {{1, 2, 3}, {4, 5, 6}});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<ContainerOpen>(r);
                     EXPECT_EQ(m.flags, 3);
                     EXPECT_EQ(m.window, 15);
                     EXPECT_EQ(m.title, "Bag");
                     EXPECT_EQ(m.icon, 1987);
                     EXPECT_EQ(m.capacity, 20u);
                     EXPECT_EQ(m.total, 300u);
                     EXPECT_EQ(m.first, 40u);
                     EXPECT_EQ(m.items, (std::vector<ItemStack>{{1, 2, 3}, {4, 5, 6}}));
                 }});
    g.push_back({"ContainerClose", [](ts::Out& o) { rec::containerClose(o, 9); },
                 [](const ServerRecord& r) { EXPECT_EQ(as<ContainerClose>(r).window, 9); }});
    g.push_back({"ContainerDelta",
                 [](ts::Out& o) {
                     // The first change has flags 1 and carries an item, the second has flags 0
                     // and an empty one. The empty one must come back as a default ItemStack, not
                     // as a leftover of the first.
                     rec::containerDelta(o, 2, {{1, 0, 5, {7, 8, 9}}, {0, 2, 300, {}}});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<ContainerDelta>(r);
                     EXPECT_EQ(m.window, 2);
                     ASSERT_EQ(m.changes.size(), 2u);
                     EXPECT_EQ(m.changes[0].flags, 1);
                     EXPECT_EQ(m.changes[0].op, 0);
                     EXPECT_EQ(m.changes[0].index, 5u);
                     EXPECT_EQ(m.changes[0].item, (ItemStack{7, 8, 9}));
                     EXPECT_EQ(m.changes[1].op, 2);
                     EXPECT_EQ(m.changes[1].index, 300u);
                     EXPECT_EQ(m.changes[1].item, ItemStack{});
                 }});
    g.push_back(
        {"LookResult", [](ts::Out& o) { rec::lookResult(o, "You see a door."); },
         [](const ServerRecord& r) { EXPECT_EQ(as<LookResult>(r).text, "You see a door."); }});
    g.push_back({"Heard", [](ts::Out& o) { rec::heard(o, 6, "Merchant", 120, 8, P1, "hello"); },
                 [](const ServerRecord& r) {
                     auto& m = as<Heard>(r);
                     // Also set by the encoder, because a position is passed. The position is
                     // optional: the bad kind case below passes std::nullopt in its place.
                     EXPECT_EQ(m.flags, 1);
                     EXPECT_EQ(m.kind, 6);
                     EXPECT_EQ(m.speaker, "Merchant");
                     EXPECT_EQ(m.level, 120);
                     EXPECT_EQ(m.channel, 8);
                     expectPos(m.position, P1);
                     EXPECT_EQ(m.message, "hello");
                 }});
    g.push_back({"ChannelList",
                 [](ts::Out& o) {
                     // Only the second channel is compared. It can be right only if the reader has
                     // consumed exactly the bytes of the first, and its id 700 needs more than one
                     // byte.
                     rec::channelList(o, {{5, "Trade"}, {700, "Help"}});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<ChannelList>(r);
                     ASSERT_EQ(m.channels.size(), 2u);
                     EXPECT_EQ(m.channels[1].id, 700);
                     EXPECT_EQ(m.channels[1].name, "Help");
                 }});
    g.push_back({"ChannelOpened", [](ts::Out& o) { rec::channelOpened(o, 701, "Own"); },
                 [](const ServerRecord& r) {
                     EXPECT_EQ(as<ChannelOpened>(r).channel, 701);
                     EXPECT_EQ(as<ChannelOpened>(r).name, "Own");
                 }});
    g.push_back({"ChannelClosed", [](ts::Out& o) { rec::channelClosed(o, 702); },
                 [](const ServerRecord& r) { EXPECT_EQ(as<ChannelClosed>(r).channel, 702); }});
    g.push_back({"PrivateOpen", [](ts::Out& o) { rec::privateOpen(o, "Zed"); },
                 [](const ServerRecord& r) { EXPECT_EQ(as<PrivateOpen>(r).name, "Zed"); }});
    g.push_back({"TextNotice", [](ts::Out& o) { rec::textNotice(o, 2, "saved"); },
                 [](const ServerRecord& r) {
                     EXPECT_EQ(as<TextNotice>(r).kind, 2);
                     EXPECT_EQ(as<TextNotice>(r).text, "saved");
                 }});
    g.push_back({"ShopOpen",
                 [](ts::Out& o) {
                     // Buy and sell differ, 500 and 250, so exchanging the two prices fails the
                     // check.
                     rec::shopOpen(o, "Smith", {{2400, 1, "sword", 500, 250}});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<ShopOpen>(r);
                     EXPECT_EQ(m.name, "Smith");
                     ASSERT_EQ(m.goods.size(), 1u);
                     EXPECT_EQ(m.goods[0].type, 2400);
                     EXPECT_EQ(m.goods[0].tag, 1);
                     EXPECT_EQ(m.goods[0].name, "sword");
                     EXPECT_EQ(m.goods[0].buy, 500u);
                     EXPECT_EQ(m.goods[0].sell, 250u);
                 }});
    g.push_back({"ShopGoods",
                 [](ts::Out& o) {
                     // The balance is above the 32-bit range. As with the channels, the second
                     // element is compared because reaching it depends on the first being read
                     // correctly.
                     rec::shopGoods(o, 123456789012, {{2400, 3}, {1, 1000}});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<ShopGoods>(r);
                     EXPECT_EQ(m.balance, 123456789012u);
                     ASSERT_EQ(m.sellable.size(), 2u);
                     EXPECT_EQ(m.sellable[1].type, 1);
                     EXPECT_EQ(m.sellable[1].count, 1000u);
                 }});
    g.push_back({"ShopClose", [](ts::Out& o) { rec::shopClose(o); },
                 [](const ServerRecord& r) { as<ShopClose>(r); }});
    g.push_back({"PartyState",
                 [](ts::Out& o) {
                     // One list of members and two lists of entity ids. The id lists have
                     // different lengths and values, so invited and invitedBy cannot be exchanged
                     // unnoticed.
                     rec::partyState(o, {{3, 95, "Lia"}}, {96, 97}, {98});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<PartyState>(r);
                     ASSERT_EQ(m.members.size(), 1u);
                     EXPECT_EQ(m.members[0].flags, 3);
                     EXPECT_EQ(m.members[0].entity, 95u);
                     EXPECT_EQ(m.members[0].name, "Lia");
                     EXPECT_EQ(m.invited, (std::vector<std::uint32_t>{96, 97}));
                     EXPECT_EQ(m.invitedBy, (std::vector<std::uint32_t>{98}));
                 }});
    g.push_back({"Stats",
                 [](ts::Out& o) {
                     // 0x0F sets four flag bits, and the expectations cover all the fields. Which
                     // fields are present depends on these bits: flags 0 leaves one byte in total,
                     // and flags 2 brings level, experience and level percent.
                     rec::stats(o, {0x0F, 150, 200, 45, 9876543210, 66, 220, 5000});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<Stats>(r);
                     EXPECT_EQ(m.flags, 0x0F);
                     EXPECT_EQ(m.health, 150u);
                     EXPECT_EQ(m.healthMax, 200u);
                     EXPECT_EQ(m.level, 45);
                     EXPECT_EQ(m.experience, 9876543210u);
                     EXPECT_EQ(m.levelPercent, 66);
                     EXPECT_EQ(m.speed, 220);
                     EXPECT_EQ(m.balance, 5000u);
                 }});
    // Sets the highest and the lowest bit of a 32-bit value, so a signed, narrowed or byte-swapped
    // read changes it.
    g.push_back({"Conditions", [](ts::Out& o) { rec::conditions(o, 0x80000001); },
                 [](const ServerRecord& r) { EXPECT_EQ(as<Conditions>(r).bits, 0x80000001u); }});
    g.push_back({"Death", [](ts::Out& o) { rec::death(o, "You are dead."); },
                 [](const ServerRecord& r) { EXPECT_EQ(as<Death>(r).text, "You are dead."); }});
    g.push_back({"WorldLight", [](ts::Out& o) { rec::worldLight(o, 250, 215); },
                 [](const ServerRecord& r) {
                     EXPECT_EQ(as<WorldLight>(r).level, 250);
                     EXPECT_EQ(as<WorldLight>(r).color, 215);
                 }});
    g.push_back({"TradeOffer",
                 [](ts::Out& o) {
                     // The bool becomes flags 1 on the reading side.
                     rec::tradeOffer(o, true, "Me", {{10, 1, 0}});
                 },
                 [](const ServerRecord& r) {
                     auto& m = as<TradeOffer>(r);
                     EXPECT_EQ(m.flags, 1);
                     EXPECT_EQ(m.name, "Me");
                     EXPECT_EQ(m.items, (std::vector<ItemStack>{{10, 1, 0}}));
                 }});
    g.push_back({"TradeClose", [](ts::Out& o) { rec::tradeClose(o); },
                 [](const ServerRecord& r) { as<TradeClose>(r); }});
    g.push_back({"TradeAgreed", [](ts::Out& o) { rec::tradeAgreed(o); },
                 [](const ServerRecord& r) { as<TradeAgreed>(r); }});
    // The table's name has a dot, unlike the type BridgeText. This message has id 32768, which
    // takes three bytes, so the row also takes a long id through split().
    g.push_back({"Bridge.Text", [](ts::Out& o) { rec::bridgeText(o, 255, "{\"a\":1}"); },
                 [](const ServerRecord& r) {
                     EXPECT_EQ(as<BridgeText>(r).op, 255);
                     EXPECT_EQ(as<BridgeText>(r).text, "{\"a\":1}");
                 }});
    return g;
}

// A message cut in two: its id and a copy of the bytes after it. A Reader built on the record
// needs the Split to stay alive while it reads.
struct Split {
    std::uint32_t id;
    kw::Bytes record;
};

// Nothing marks the end of the body, so everything after the id is taken as the record. It must
// therefore not be given several messages in a row. A bad id is reported by EXPECT and the
// function still returns a value.
Split split(const ts::Bytes& message) {
    kw::Reader r(message.data(), message.size());
    std::uint32_t id = 0;
    EXPECT_TRUE(readMessageId(r, id));
    return {id, kw::Bytes(r.cursor(), r.end())};
}

} // namespace

// Round trip of each golden row: encode, split off the id, look it up, read the body and check the
// fields. The ids seen are then compared with the server ids of messageTable, so neither the table
// nor the rows can grow alone.
TEST(ServerRecords, EveryRecordOfTheTableReadsFromTheServersBytes) {
    std::set<std::uint32_t> covered;
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.name);
        ts::Out o;
        g.encode(o);
        Split s = split(o.bytes);
        // Has to be an ASSERT, since the next line dereferences the pointer.
        ASSERT_NE(findMessage(s.id), nullptr);
        EXPECT_EQ(findMessage(s.id)->name, g.name);
        kw::Reader r(s.record);
        ServerRecord record;
        // The check is meaningful only on a fully read record, so a failed read ends the test
        // here.
        ASSERT_TRUE(readServerRecord(s.id, r, record));
        // Bytes left over would be taken for the id of the next message in a real frame, so a
        // correct record alone is not enough.
        EXPECT_TRUE(r.atEnd());
        g.check(record);
        covered.insert(s.id);
    }
    std::set<std::uint32_t> serverIds;
    for (const MessageInfo& m : messageTable)
        if (isServerMessage(m.id)) serverIds.insert(m.id);
    // A fixed number, so that taking a message out of both the table and the rows is noticed. The
    // comparison of the two sets below would still pass in that case. Adding or removing a server
    // message means changing it.
    EXPECT_EQ(serverIds.size(), 56u);
    EXPECT_EQ(covered, serverIds);
}

// A cut message must be refused wherever the cut falls. This holds the reader to demanding each
// field that the layout or the flags announce, instead of filling in defaults when the bytes run
// out.
TEST(ServerRecords, EveryProperPrefixFails) {
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.name);
        ts::Out o;
        g.encode(o);
        Split s = split(o.bytes);
        // Starts with zero bytes and stops one short of the full size, which would read correctly.
        // For a message with an empty body the loop does not run at all.
        for (std::size_t n = 0; n < s.record.size(); ++n) {
            // Reads straight from the record's buffer with a smaller length, so the bytes beyond
            // the cut are there in memory but must not be used.
            kw::Reader r(s.record.data(), n);
            ServerRecord record;
            EXPECT_FALSE(readServerRecord(s.id, r, record)) << "prefix of " << n << " bytes";
            // The reader itself must be marked as failed too, so code that looks at the reader
            // rather than at the return value sees the same outcome.
            EXPECT_TRUE(r.failed());
        }
    }
}

// Pins the number of rows, their order and how single ids are classed. The table holds messages of
// both directions, which is why it has more rows than the 56 server ids counted above.
TEST(ServerRecords, TableHasItsRowsInOrder) {
    EXPECT_EQ(messageTable.size(), 93u);
    // Starting at 1 keeps i - 1 from wrapping around. The strict comparison rules out duplicate
    // ids as well as a wrong order.
    for (std::size_t i = 1; i < messageTable.size(); ++i)
        EXPECT_LT(messageTable[i - 1].id, messageTable[i].id);
    EXPECT_FALSE(isServerMessage(0)); // Hello is the handshake itself
    EXPECT_FALSE(isServerMessage(4)); // Pong comes from the client
    EXPECT_TRUE(isServerMessage(5));  // Bye goes both ways
    EXPECT_FALSE(isServerMessage(7)); // not in the table
    EXPECT_TRUE(isServerMessage(32768));
    EXPECT_EQ(findMessage(32768)->name, "Bridge.Text");
    // An unknown id gives a null pointer, so callers have to test the result before using it.
    EXPECT_EQ(findMessage(40000), nullptr);
}

// Layouts whose size decides where the next message of a frame begins.
TEST(ServerRecords, SizesFollowTheFlags) {
    // Each case is a message whose length depends on its content, with the size worked out by
    // hand. Fields and flags must agree with the encoder to the byte, or the message after it is
    // read from the wrong place.
    struct Case {
        const char* name;
        std::function<void(ts::Out&)> encode;
        // Counts the body only; the id in front of it is not included.
        std::size_t recordSize;
    };
    const Case cases[] = {
        {"welcome with 3 data bytes",
         [](ts::Out& o) {
             // One length byte, three data bytes, eight for the tick and one each for the last two
             // values make 14.
             rec::welcome(o, {1, 2, 3}, 1, 2, 3);
         },
         1 + 3 + 8 + 1 + 1},
        {"entity delta flags 0",
         [](ts::Out& o) {
             // Only the id is set, and the row's other fields keep their defaults. With no
             // optional fields the body is four bytes of entity and one of flags.
             ts::DeltaRow d;
             d.id = 5;
             rec::entityDelta(o, d);
         },
         5},
        {"entity delta flags 0x7f",
         [](ts::Out& o) {
             // After the five fixed bytes come health 1, outfit 9, a 16-bit value 2, the two light
             // bytes 2, speed 4, one more byte, and the name as a length byte plus two letters: 27
             // in all.
             rec::entityDelta(o, {5, 0x7F, 1, {}, 2, 3, 4, 5, 6, "ab"});
         },
         5 + 1 + 9 + 2 + 2 + 4 + 1 + 3},
        {"stats flags 0", [](ts::Out& o) { rec::stats(o, {0}); }, 1},
        {"stats flags 2",
         [](ts::Out& o) {
             // Flags 2 selects level with 2 bytes, experience with 8 and level percent with 1.
             // With the flags byte that is 12; the two zeros in the row are not sent.
             rec::stats(o, {2, 0, 0, 7, 8, 9});
         },
         1 + 2 + 8 + 1},
        {"entity enter without owner",
         [](ts::Out& o) {
             rec::entityEnter(o, {0, 1, 0, "", {}, {}, 0, 0, 0, 0, 0, 0, {}, 0});
         },
         1 + 4 + 1 + 1 + 9 + 5 + 1 + 1 + 2 + 1 + 1 + 4 + 1},
        {"entity enter with owner",
         [](ts::Out& o) {
             // Differs from the case above in flags and owner alone. Flags 2 adds the four bytes
             // of the owner, so the size goes from 32 to 36.
             rec::entityEnter(o, {2, 1, 0, "", {}, {}, 0, 0, 0, 0, 0, 0, {}, 9});
         },
         1 + 4 + 1 + 1 + 9 + 5 + 1 + 1 + 2 + 1 + 1 + 4 + 1 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::Out o;
        c.encode(o);
        // Both messages go into the same buffer with nothing between them, so the reader finds the
        // ping only if the first body ended exactly where it should.
        rec::ping(o, 42); // the next message must start right after
        kw::Reader r(o.bytes);
        std::uint32_t id = 0;
        ServerRecord record;
        ASSERT_TRUE(readMessageId(r, id));
        // Taken after the id has been read, so the distance measured below is the body alone.
        const std::uint8_t* start = r.cursor();
        ASSERT_TRUE(readServerRecord(id, r, record));
        EXPECT_EQ(static_cast<std::size_t>(r.cursor() - start), c.recordSize);
        ASSERT_TRUE(readMessageId(r, id));
        ASSERT_TRUE(readServerRecord(id, r, record));
        // std::get throws if the second message came out as another type, which also fails the
        // test.
        EXPECT_EQ(std::get<Ping>(record).value, 42u);
        EXPECT_TRUE(r.atEnd());
    }
}

// Messages that can be read to their end but hold a value outside its range, along with lengths
// that claim more than is there and an id the server does not send. In each case readServerRecord
// must return false.
TEST(ServerRecords, BadFieldsFailTheMessage) {
    struct Case {
        const char* name;
        std::function<void(ts::Out&)> encode;
    };
    // The last three are written by hand because the encoders cannot produce them. Id 37 gives a
    // count of 9 with no bytes left, so the limit of eight times the rest is 0. Id 126 announces 5
    // bytes of text but has 2. Id 4 comes from the client, so its body is refused whatever it
    // holds.
    const Case cases[] = {
        {"direction 8", [](ts::Out& o) { rec::entityTurn(o, 1, 8); }},
        {"quarter 4", [](ts::Out& o) { rec::effect(o, P1, 9, 4); }},
        {"entity kind 4",
         [](ts::Out& o) {
             // Only the kind is changed from the defaults, so it alone can make this message fail.
             // Kind 3 is accepted in the EntityEnter row.
             ts::EntityRow e;
             e.kind = 4;
             rec::entityEnter(o, e);
         }},
        {"hit kind 8",
         [](ts::Out& o) {
             rec::strike(o, 1, 2, P1, 0, 0, {{0, 1, 0, 8, 0}}, 0);
         }},
        {"heard kind 8", [](ts::Out& o) { rec::heard(o, 8, "a", 1, 0, std::nullopt, "b"); }},
        {"count above eight times the rest", [](ts::Out& o) { o.num(37).num(9); }},
        {"text longer than the rest", [](ts::Out& o) { o.num(126).num(5).raw("ab", 2); }},
        {"id outside the server set", [](ts::Out& o) { o.num(4).u32(1).u64(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::Out o;
        c.encode(o);
        Split s = split(o.bytes);
        kw::Reader r(s.record);
        ServerRecord record;
        EXPECT_FALSE(readServerRecord(s.id, r, record));
    }
    // The same bad direction again, this time through readRecord on the plain struct, to look at
    // what is left in the field after a failure.
    ts::Out o;
    rec::entityTurn(o, 1, 8);
    Split s = split(o.bytes);
    kw::Reader r(s.record);
    EntityTurn turn;
    readRecord(r, turn);
    EXPECT_TRUE(r.failed());
    // The refused 8 must not stay in the record: the field holds 0, so code that uses it as an
    // index never sees a value out of range.
    EXPECT_EQ(turn.direction, 0);
}

// Ids are written in groups of seven bits, lowest group first, with the top bit of a byte saying
// that another follows. The reader must accept the full 32-bit range and refuse what goes beyond
// it or breaks off.
TEST(ServerRecords, MessageIdsAreAtMost32Bits) {
    struct Case {
        kw::Bytes bytes;
        bool ok;
        std::uint32_t id;
    };
    // 0x80 0x80 0x02 is 2 shifted left by 14, which is 32768. Four 0xFF bytes give 28 bits, and
    // 0x0F fills the last four. With 0x10 as the fifth byte the value would be 2 to the power of
    // 32, one too many. A lone 0x80 promises a byte that never comes.
    const Case cases[] = {
        {{0x80, 0x80, 0x02}, true, 32768},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, 0xFFFFFFFF},
        {{0x80, 0x80, 0x80, 0x80, 0x10}, false, 0},
        {{0x80}, false, 0},
    };
    for (const Case& c : cases) {
        kw::Reader r(c.bytes);
        // Starts at a value none of the cases expects, so the 0 expected after a failure proves
        // that readMessageId resets the id instead of leaving it alone.
        std::uint32_t id = 7;
        EXPECT_EQ(readMessageId(r, id), c.ok);
        EXPECT_EQ(id, c.id);
    }
}
