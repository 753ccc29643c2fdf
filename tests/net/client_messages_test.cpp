// Client messages written by the client and read back by the test server's
// own decoder, the wire place and Bridge.Text as golden bytes, the choice of
// WorldEnter's login bytes and the preconditions that write nothing.
#include "net/client_messages.hpp"
#include "tools/testserver/core/client_decode.hpp"

#include <gtest/gtest.h>

using namespace kr::net;

namespace {

// Feeds the whole run to the server's decoder in one call and joins the described messages with
// line breaks, with none after the last. EXPECT rather than ASSERT because this function returns a
// value; on a decoding error the test fails, yet the lines gathered so far still come back and
// show in the caller's comparison.
std::string decoded(const kw::Bytes& run) {
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(kr::testserver::describeClientMessages(run.data(), run.size(), lines, error))
        << error;
    std::string all;
    for (const std::string& l : lines) all += (all.empty() ? "" : "\n") + l;
    return all;
}

// A map place, kind 0. The slot, window and index fields are left out of the braces and so start
// at zero.
WirePlace ground(std::uint16_t x, std::uint16_t y, std::uint8_t z, std::uint8_t stack) {
    return placeOf({0, x, y, z, stack});
}

} // namespace

TEST(ClientMessages, PlacesAsGoldenBytes) {
    struct Case {
        ScriptPlace place;
        kw::Bytes bytes;
    };
    // With a position the bytes run: 1, kind, x and y low byte first, z, stack, slot, window,
    // index. Without one a leading 0 takes the place of the flag and the position is left out.
    // Stack is clamped to a byte, so 300 gives 255 and -4 gives 0. A negative index becomes 0,
    // while 200 takes two bytes, seven bits at a time: 0x48 with the continuation bit is 0xC8,
    // then 0x01. Fields that don't belong to the kind are dropped, as the 9s show, and the unknown
    // kind 5 comes out as all zeros.
    const Case cases[] = {
        {{0, 100, 200, 7, 300, 0, 0, 0}, {1, 0, 100, 0, 200, 0, 7, 255, 0, 0, 0}},
        {{0, 100, 200, 7, -4, 0, 0, 0}, {1, 0, 100, 0, 200, 0, 7, 0, 0, 0, 0}},
        {{2, 0, 0, 0, 0, 0, 3, -5}, {0, 2, 0, 0, 3, 0}},
        {{2, 0, 0, 0, 0, 0, 3, 200}, {0, 2, 0, 0, 3, 0xC8, 0x01}},
        {{1, 9, 9, 9, 9, 4, 9, 9}, {0, 1, 0, 4, 0, 0}},
        {{5, 9, 9, 9, 9, 4, 9, 9}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        kw::Bytes out;
        writePlace(out, placeOf(c.place));
        EXPECT_EQ(out, c.bytes) << "kind " << c.place.kind;
    }
}

TEST(ClientMessages, BridgeTextAsGoldenBytes) {
    kw::Bytes out;
    writeBridgeText(out, 0x1FF, "hi");
    // The first three bytes are the message id, seven bits at a time: 2 << 14 is 0x8000. The op
    // keeps only its low byte, so 0x1FF goes out as 0xFF, and the 2 after it is the length of the
    // text, not a second op byte.
    EXPECT_EQ(out, (kw::Bytes{0x80, 0x80, 0x02, 0xFF, 0x02, 'h', 'i'}));
}

TEST(ClientMessages, EveryMessageReadsBackOnTheServer) {
    // Every writer appends to this one buffer. A message that is a byte too long or short
    // therefore also upsets the reading of those behind it, and the order of calls must match the
    // order of the expected lines.
    kw::Bytes run;
    const std::string texts[] = {"a", "b", "c", "d", "e"};
    writeLogin(run, "conta", "segredo", "1.0");
    ASSERT_TRUE(writeAccountAction(run, 1, texts));
    ASSERT_TRUE(writeAccountAction(run, 3, std::span(texts, 1)));
    writeEnterWorld(run, "Ana");
    // The login bytes hold a line break on purpose: the decoder prints it escaped, so each message
    // still fills one line. The data id has eight different bytes, so a swapped or cut byte would
    // change the decimal number.
    writeWorldEnter(run, kw::asBytes("x\ny"), 32, 20, 0x0102030405060708, 9);
    writePong(run, 77, 123456789);
    writeBye(run, "leaving");
    const wire::ChunkPosition need[] = {{10, 20, 7, 0}, {11, 20, 7, 1}};
    ASSERT_TRUE(writeChunkNeed(run, need));
    writeWalk(run, 65535, walkDirection(-1, 1));
    ASSERT_TRUE(writeTurn(run, 3));
    writeFollow(run, 0x01020304);
    writeTarget(run, 0);
    ASSERT_TRUE(writeContainerClose(run, 15));
    ASSERT_TRUE(writeContainerUp(run, 0));
    ASSERT_TRUE(writeContainerSeek(run, 4, 300));
    ASSERT_TRUE(writeMoveItem(run, ground(1, 2, 7, 1), placeOf({1, 0, 0, 0, 0, 6}), 3031, 100));
    // Window 20 is out of range and is written as 15, as the expected line shows.
    writeUseItem(run, placeOf({2, 0, 0, 0, 0, 0, 2, 5}), 1987, 20);
    // The target is either an entity or a place. With an entity the place is still sent, all
    // zeros; the next call takes the other branch.
    ASSERT_TRUE(writeUseWith(run, placeOf({1, 0, 0, 0, 0, 3}), 2000, std::nullopt, 0x0A0B0C0D));
    ASSERT_TRUE(
        writeUseWith(run, placeOf({1, 0, 0, 0, 0, 3}), 2000, ground(5, 6, 7, 0), std::nullopt));
    ASSERT_TRUE(writeLook(run, std::nullopt, 42));
    // Channel 0x10005 keeps its low 16 bits, so the server reads channel 5.
    ASSERT_TRUE(writeSay(run, sayToKind(0x10005, ""), 0x10005, "", "olá"));
    writeBare(run, idChannelListAsk);
    writeChannelJoin(run, 5);
    writeChannelLeave(run, 6);
    ASSERT_TRUE(writePrivateOpen(run, "Bo"));
    writeBare(run, idChannelOwnOpen);
    ASSERT_TRUE(writeChannelOwnInvite(run, false, "Bo"));
    ASSERT_TRUE(writeShopTrade(run, idShopBuy, true, 2400, 1, 3));
    ASSERT_TRUE(writeShopTrade(run, idShopSell, false, 2400, 0, 1));
    writeBare(run, idShopClose);
    // The kind picks the message: 0 to 3 give PartyInvite, PartyJoin, PartyRevoke and PartyLeader,
    // with players 100 to 103 telling them apart.
    for (int kind = 0; kind < 4; ++kind) ASSERT_TRUE(writePartyAction(run, kind, 100 + kind));
    writeBare(run, idPartyLeave);
    writePartyShare(run, true);
    ASSERT_TRUE(writeTradeRequest(run, ground(3, 4, 5, 2), 10, 55));
    ASSERT_TRUE(writeTradeLook(run, true, 255));
    writeBare(run, idTradeAccept);
    writeBare(run, idTradeClose);
    writeBridgeText(run, 7, "{\"k\":\"v\"}");

    const char* expected =
        "Login account=\"conta\" password=\"segredo\" version=\"1.0\"\n"
        "AccountAction kind=1 texts=5 text=\"a\" text=\"b\" text=\"c\" text=\"d\" text=\"e\"\n"
        "AccountAction kind=3 texts=1 text=\"a\"\n"
        "EnterWorld name=\"Ana\"\n"
        "WorldEnter login=\"x\\ny\" viewWidth=32 viewHeight=20 dataId=72623859790382856 "
        "systemsId=9\n"
        "Pong value=77 tick=123456789\n"
        "Bye reason=\"leaving\"\n"
        "ChunkNeed count=2 x=10 y=20 z=7 layer=0 x=11 y=20 z=7 layer=1\n"
        "Walk step=65535 direction=6\n"
        "Turn direction=3\n"
        "Follow id=16909060\n"
        "Target id=0\n"
        "ContainerClose window=15\n"
        "ContainerUp window=0\n"
        "ContainerSeek window=4 index=300\n"
        "MoveItem from={pos=1,2,7 kind=0 stack=1 slot=0 window=0 index=0} "
        "to={kind=1 stack=0 slot=6 window=0 index=0} type=3031 count=100\n"
        "UseItem place={kind=2 stack=0 slot=0 window=2 index=5} type=1987 window=15\n"
        "UseWith hasEntity=1 item={kind=1 stack=0 slot=3 window=0 index=0} type=2000 "
        "target={kind=0 stack=0 slot=0 window=0 index=0} entity=168496141\n"
        "UseWith hasEntity=0 item={kind=1 stack=0 slot=3 window=0 index=0} type=2000 "
        "target={pos=5,6,7 kind=0 stack=0 slot=0 window=0 index=0}\n"
        "Look hasEntity=1 place={kind=0 stack=0 slot=0 window=0 index=0} entity=42\n"
        "Say kind=4 channel=5 to=\"\" message=\"olá\"\n"
        "ChannelListAsk\n"
        "ChannelJoin channel=5\n"
        "ChannelLeave channel=6\n"
        "PrivateOpen name=\"Bo\"\n"
        "ChannelOwnOpen\n"
        "ChannelOwnInvite invite=0 name=\"Bo\"\n"
        "ShopBuy flag=1 type=2400 tag=1 count=3\n"
        "ShopSell flag=0 type=2400 tag=0 count=1\n"
        "ShopClose\n"
        "PartyInvite player=100\n"
        "PartyJoin player=101\n"
        "PartyRevoke player=102\n"
        "PartyLeader player=103\n"
        "PartyLeave\n"
        "PartyShare on=1\n"
        "TradeRequest place={pos=3,4,5 kind=0 stack=2 slot=0 window=0 index=0} type=10 player=55\n"
        "TradeLook side=1 index=255\n"
        "TradeAccept\n"
        "TradeClose\n"
        "Bridge.Text op=7 text=\"{\\\"k\\\":\\\"v\\\"}\"";
    EXPECT_EQ(decoded(run), expected);
}

TEST(ClientMessages, WalkDirections) {
    struct Case {
        int dx, dy;
        std::uint8_t direction;
    };
    // Straight steps are 0 to 3, clockwise from dy -1, and diagonals 4 to 7, clockwise from (1,
    // -1). No movement at all gives 2, the same as (0, 1).
    const Case cases[] = {{0, -1, 0}, {1, 0, 1},  {0, 1, 2},   {-1, 0, 3}, {1, -1, 4},
                          {1, 1, 5},  {-1, 1, 6}, {-1, -1, 7}, {0, 0, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(walkDirection(c.dx, c.dy), c.direction) << c.dx << "," << c.dy;
}

TEST(ClientMessages, SayKinds) {
    // A name wins over a channel, so channel 7 with "Bo" is still private.
    EXPECT_EQ(sayToKind(0, "Bo"), sayPrivate);
    EXPECT_EQ(sayToKind(7, "Bo"), sayPrivate);
    EXPECT_EQ(sayToKind(7, ""), sayChannel);
    EXPECT_EQ(sayToKind(0x10000, ""), sayNormal); // only the low 16 bits name a channel
    EXPECT_EQ(sayAsKind(1), sayWhisper);
    EXPECT_EQ(sayAsKind(2), sayYell);
    EXPECT_EQ(sayAsKind(3), sayNormal);
    EXPECT_EQ(sayAsKind(-1), sayNormal);
}

TEST(ClientMessages, RefusedCallsWriteNothing) {
    // One buffer is shared by all the calls and checked once at the end, so a refused call that
    // had already written part of its message would be caught.
    kw::Bytes out;
    const std::string texts[] = {"a", "b", "c", "d"};
    EXPECT_FALSE(writeAccountAction(out, 1, texts));
    EXPECT_FALSE(writeAccountAction(out, 2, std::span(texts, 2)));
    EXPECT_FALSE(writeAccountAction(out, 4, std::span(texts, 1)));
    EXPECT_FALSE(writeChunkNeed(out, {}));
    // One past the last direction; 3 is accepted in the test above. Windows likewise end at 15.
    EXPECT_FALSE(writeTurn(out, 4));
    EXPECT_FALSE(writeContainerClose(out, 16));
    EXPECT_FALSE(writeContainerUp(out, -1));
    EXPECT_FALSE(writeContainerSeek(out, 16, 0));
    EXPECT_FALSE(writeMoveItem(out, {}, {}, 1, 0));
    EXPECT_FALSE(writeUseWith(out, {}, 1, std::nullopt, std::nullopt));
    EXPECT_FALSE(writeLook(out, std::nullopt, std::nullopt));
    EXPECT_FALSE(writeSay(out, 0, 0, "", ""));
    EXPECT_FALSE(writePrivateOpen(out, ""));
    EXPECT_FALSE(writeChannelOwnInvite(out, true, ""));
    EXPECT_FALSE(writeShopTrade(out, idShopBuy, false, 1, 0, 0));
    // The id must be one of the shop's: a valid count doesn't help another message's id through.
    EXPECT_FALSE(writeShopTrade(out, idTradeLook, false, 1, 0, 1));
    EXPECT_FALSE(writePartyAction(out, 4, 1));
    // The kind is valid here, but player 0 is refused.
    EXPECT_FALSE(writePartyAction(out, 0, 0));
    EXPECT_FALSE(writeTradeRequest(out, {}, 1, 0));
    EXPECT_FALSE(writeTradeLook(out, false, 256));
    EXPECT_TRUE(out.empty());
}

TEST(ClientMessages, UseItemWindowIsClamped) {
    kw::Bytes a, b;
    writeUseItem(a, {}, 1, 20);
    writeUseItem(b, {}, 1, -1);
    // The window is the last byte of the message. Unlike the container calls, which refuse a
    // window out of range, this one pulls it to the nearest end: 20 to 15, -1 to 0.
    EXPECT_EQ(a.back(), 15);
    EXPECT_EQ(b.back(), 0);
}

TEST(ClientMessages, EntryLoginIsChosenInOrder) {
    const kw::Bytes token{1, 2}, ticket{3, 4};
    struct Case {
        const char* name;
        EntryCredentials credentials;
        bool ok;
        std::string login; // or the error text
    };
    // A null token or ticket, or an empty account, passes the choice on to the next. The account
    // form joins its parts with line breaks, so one inside the account or character name would
    // shift the parts after it; a carriage return counts too. A bare name is checked as well,
    // since "x\ny\nz" would look just like an account login. Token and ticket bytes go out as they
    // are, which is why the last case passes despite its name.
    const Case cases[] = {
        {"token first", {&token, &ticket, "acc", "Ana", "pw"}, true, "\x01\x02"},
        {"then the ticket", {nullptr, &ticket, "acc", "Ana", "pw"}, true, "\x03\x04"},
        {"then the account", {nullptr, nullptr, "acc", "Ana", "pw"}, true, "acc\nAna\npw"},
        {"then the name", {nullptr, nullptr, "", "Ana", "pw"}, true, "Ana"},
        {"account with a line break",
         {nullptr, nullptr, "a\nb", "Ana", "pw"},
         false,
         "the account name has a line break"},
        {"name with a line break",
         {nullptr, nullptr, "acc", "An\ra", "pw"},
         false,
         "the character name has a line break"},
        {"bare name with a line break",
         {nullptr, nullptr, "", "x\ny\nz", ""},
         false,
         "the character name has a line break"},
        {"a ticket needs no name check", {nullptr, &ticket, "", "a\nb", ""}, true, "\x03\x04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kw::Bytes out;
        std::string error;
        ASSERT_EQ(entryLogin(c.credentials, out, error), c.ok);
        if (c.ok)
            EXPECT_EQ(kw::asText(out), c.login);
        else
            EXPECT_EQ(error, c.login);
    }
}
