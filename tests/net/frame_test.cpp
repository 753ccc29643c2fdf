// The KWL1 transport against two independent peers: a Python peer on
// python3-cryptography and hashlib (same bytes from the same secrets), and
// the test server's libsodium session, over a table of the faults a server
// can send.
#include "base/seal.hpp"
#include "net/frame.hpp"
#include "tests/scratch_folder.hpp"
#include "tools/testserver/core/session.hpp"
#include "tools/testserver/core/wire.hpp"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace kr::net;
namespace ts = kr::testserver;

namespace {

// Consecutive bytes counting up from `first`, so pattern(0x40) is 0x40 to 0x5F. Fixed secrets make
// the handshake repeatable, which is what lets two implementations be compared byte for byte.
kw::Key32 pattern(std::uint8_t first) {
    kw::Key32 k;
    for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(first + i);
    return k;
}

// A linear congruential generator with unsigned wrap-around: the same seed gives the same bytes on
// each run. The top byte of the state is taken because the low bits of such a generator repeat
// after short periods, and these bytes must not compress.
kw::Bytes noise(std::size_t n, std::uint32_t seed) {
    kw::Bytes b(n);
    for (auto& c : b)
        seed = seed * 1664525u + 1013904223u, c = static_cast<std::uint8_t>(seed >> 24);
    return b;
}

kw::Bytes text(std::string_view s) { return kw::Bytes(s.begin(), s.end()); }

// Runs the Python peer over the commands; its answer lines split in words.
std::vector<std::vector<std::string>> runPeer(const std::string& commands) {
    const char* source = std::getenv("KW_SOURCE_DIR");
    const kwtest::ScratchFolder scratch("kwl1-peer");
    std::string file = scratch.file("commands.txt");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the peer is started to read it.
    std::ofstream(file) << commands;
    std::string command = std::string("/usr/bin/python3 ") + (source ? source : ".") +
                          "/tests/net/kwl1_peer.py " + file;
    std::vector<std::vector<std::string>> lines;
    FILE* p = ::popen(command.c_str(), "r");
    // With no lines returned, the caller's check of the line count fails before it indexes into
    // them.
    if (!p) return lines;
    char buffer[1 << 16];
    std::string all;
    // Reads to the end of the pipe before pclose, so that a peer with much to print is neither
    // blocked on a full pipe nor cut off while writing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) all.append(buffer, n);
    EXPECT_EQ(::pclose(p), 0);
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        lines.emplace_back();
        for (std::string w; words >> w;) lines.back().push_back(w);
        // An "opened" answer is flag, delta and messages in hex. Empty messages print as nothing
        // and splitting drops the word, so an empty fourth one is put back for the caller to
        // index.
        if (lines.back().size() == 3 && lines.back()[0] == "opened") lines.back().push_back("");
    }
    return lines;
}

// A run of messages with its absolute tick, both for what the client seals and for what it should
// get when opening; the wire carries the difference from the tick before.
struct Sealed {
    std::uint64_t tick;
    kw::Bytes messages;
};

} // namespace

// Runs in three passes with one set of secrets: the peer opens the client's frames, seals the
// plain ones again for a byte comparison, and seals server frames for the same cipher to open.
// Lines of the answer are matched by position, so the order of the commands matters.
TEST(Transport, AgreesWithThePythonPeer) {
    const kw::Key32 client = pattern(1), serverStatic = pattern(0x40),
                    serverEphemeral = pattern(0x80);
    const kw::Key32 serverPublic = kw::x25519Public(serverStatic);
    Handshake h;
    h.beginWith(client, serverPublic, protocolVersion, protocolConstant);
    const kw::Key32 reply = kw::x25519Public(serverEphemeral);
    SessionKeys keys{};
    ASSERT_TRUE(h.finish(reply, keys));

    FrameCipher cipher(keys);
    // The third tick goes backwards: 3 after 5 travels as delta 0 and the base stays at 5, so tick
    // 8 gives delta 3 and tick 20 gives 12. The 300 equal bytes are the one run that is sent
    // compressed.
    const Sealed sent[] = {
        {5, text("abc")}, {5, {}}, {3, text("x")}, {8, kw::Bytes(300, 'a')}, {20, noise(600, 7)}};
    std::vector<kw::Bytes> frames;
    for (const Sealed& s : sent) {
        kw::Bytes frame;
        std::string error;
        ASSERT_TRUE(cipher.seal(s.tick, s.messages, frame, error));
        frames.push_back(frame);
    }
    const std::uint64_t deltas[] = {5, 0, 0, 3, 12};
    const int flags[] = {0, 0, 0, 1, 0};

    std::string commands = "secrets " + kw::hexEncode(client) + " " + kw::hexEncode(serverStatic) +
                           " " + kw::hexEncode(serverEphemeral) + " " +
                           std::to_string(protocolConstant) + "\n";
    for (std::size_t i = 0; i < frames.size(); ++i)
        commands += "open client " + std::to_string(i) + " " + kw::hexEncode(frames[i]) + "\n";
    // The words after "client" are the frame counter, the flag, the delta and the messages. The
    // compressed frame is skipped, which leaves counters 0, 1, 2 and 4 and four answers.
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (flags[i] == 0)
            commands += "seal client " + std::to_string(i) + " 0 " + std::to_string(deltas[i]) +
                        " " + kw::hexEncode(sent[i].messages) + "\n";
    const kw::Bytes runs = kw::Bytes(200, 'r');
    commands += "seal server 0 0 7 " + kw::hexEncode(text("hi")) + "\n";
    // Flag 1 marks a compressed body. With its delta this one is 201 bytes plain, less than the
    // client itself would compress, so opening has to go by the flag and not by the size.
    commands += "seal server 1 1 0 " + kw::hexEncode(runs) + "\n";
    // 254 has bit 0 clear, so the body is read as plain in spite of its other bits.
    commands += "seal server 2 254 3 " + kw::hexEncode(text("z")) + "\n";

    auto lines = runPeer(commands);
    // Four answers to "secrets" (hello, reply, server public key, session keys), five opened
    // frames, four client frames sealed again and three server frames.
    ASSERT_EQ(lines.size(), 4u + 5 + 4 + 3);
    EXPECT_EQ(lines[0][1], kw::hexEncode(h.hello()));
    EXPECT_EQ(lines[1][1], kw::hexEncode(reply));
    EXPECT_EQ(lines[2][1], kw::hexEncode(serverPublic));
    EXPECT_EQ(lines[3][1], kw::hexEncode(keys));
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& l = lines[4 + i];
        ASSERT_EQ(l[0], "opened") << i;
        EXPECT_EQ(l[1], std::to_string(flags[i])) << i;
        EXPECT_EQ(l[2], std::to_string(deltas[i])) << i;
        EXPECT_EQ(l[3], kw::hexEncode(sent[i].messages)) << i;
    }
    // The first 4 + 5 lines are used up. The loop below moves on to 13, where the server's frames
    // begin.
    std::size_t next = 9;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (flags[i] == 0) {
            EXPECT_EQ(lines[next++][1], kw::hexEncode(frames[i])) << "frame " << i;
        }

    // Running sums of the deltas 7, 0 and 3. They start from 0 although this cipher has already
    // sent up to tick 20: the two directions count apart.
    const Sealed expected[] = {{7, text("hi")}, {7, runs}, {10, text("z")}};
    for (const Sealed& e : expected) {
        kw::Bytes frame = kw::hexDecode(lines[next++][1]);
        cipher.append(frame);
        std::uint64_t tick = 0;
        kw::ByteView messages;
        ASSERT_EQ(cipher.open(tick, messages), Status::done);
        EXPECT_EQ(tick, e.tick);
        EXPECT_EQ(kw::Bytes(messages.begin(), messages.end()), e.messages);
    }
}

namespace {

// A client handshake and cipher against the test server's libsodium session.
struct Peers {
    ts::Session server{ts::Key(pattern(0x20)), ts::Key(pattern(0x60))};
    Handshake handshake;
    FrameCipher client;

    // The default is the public key of the server's first secret. With another key the checks in
    // here still pass, as the hello and reply carry no proof of it; the two sides just hold
    // different session keys, and the first sealed frame shows it.
    explicit Peers(const kw::Key32& expectedKey = kw::x25519Public(pattern(0x20))) {
        handshake.beginWith(pattern(0x90), expectedKey, protocolVersion, protocolConstant);
        kw::Bytes hello = handshake.hello();
        std::string error;
        EXPECT_EQ(server.takeHello(hello, error), 0) << error;
        SessionKeys keys{};
        EXPECT_TRUE(handshake.finish(server.replyPayload(), keys));
        client = FrameCipher(keys);
    }

    void deliver(const ts::Bytes& frame) { client.append(frame); }
    // Copies the view out at once, so the caller's messages do not depend on the cipher's buffer.
    // When open sets no view, the caller's messages become empty.
    Status open(std::uint64_t& tick, kw::Bytes& messages) {
        kw::ByteView view;
        Status r = client.open(tick, view);
        messages.assign(view.begin(), view.end());
        return r;
    }
    // Seals on the client and opens on the server.
    ts::OpenedFrame roundTrip(std::uint64_t tick, const kw::Bytes& messages) {
        kw::Bytes frame;
        std::string error;
        EXPECT_TRUE(client.seal(tick, messages, frame, error)) << error;
        ts::OpenedFrame got;
        EXPECT_EQ(server.open(frame, got, error), 0) << error;
        EXPECT_TRUE(frame.empty());
        return got;
    }
};

// An unsealed frame: a 3-byte little-endian length, then filler. The two sizes are separate so
// that a header can promise more than follows: plainFrame(256, 10) is 00 01 00 and ten bytes.
kw::Bytes plainFrame(std::size_t announced, std::size_t payload) {
    kw::Bytes f;
    kw::appendLE(f, announced, 3);
    f.resize(3 + payload, 0x33);
    return f;
}

} // namespace

// The length 46 leaves out its own 3 bytes: 4 for the tag "KWL1", 2 for the version, 8 for the
// constant and 32 for the public key, which so begins at offset 17. Numbers are little-endian,
// hence 8, 7, 6, 5 for the low half of the constant.
TEST(Transport, HelloLayout) {
    Handshake h;
    const kw::Key32 secret = pattern(9), key = pattern(3);
    h.beginWith(secret, key, 4, 0x0102030405060708);
    const kw::Bytes& hello = h.hello();
    ASSERT_EQ(hello.size(), 49u);
    EXPECT_EQ(kw::Bytes(hello.begin(), hello.begin() + 13),
              (kw::Bytes{46, 0, 0, 'K', 'W', 'L', '1', 4, 0, 8, 7, 6, 5}));
    const kw::Key32 pub = kw::x25519Public(secret);
    EXPECT_EQ(kw::Bytes(hello.begin() + 17, hello.end()), kw::Bytes(pub.begin(), pub.end()));
    Handshake fresh;
    ASSERT_TRUE(fresh.begin(key, 4, 1));
    EXPECT_NE(fresh.hello(), h.hello());
}

TEST(Transport, ReplyFaults) {
    struct Case {
        const char* name;
        kw::Bytes buffer;
        Status take;
        bool finishes;
    };
    // Framing and handshake refuse different things. Lengths of 31 and 33 are within replyLimit,
    // so takeFrame hands them over and finish rejects the size; 0 and 300 are refused from the
    // header alone, without waiting for a payload.
    const Case cases[] = {
        {"reply of 0 bytes", plainFrame(0, 0), Status::failed, false},
        {"reply of 31 bytes", plainFrame(31, 31), Status::done, false},
        {"reply of 33 bytes", plainFrame(33, 33), Status::done, false},
        {"reply announcing 300 bytes", plainFrame(300, 0), Status::failed, false},
        {"reply announcing 256 bytes, not all here", plainFrame(256, 10), Status::notYet, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kw::Bytes buffer = c.buffer, payload;
        ASSERT_EQ(takeFrame(buffer, payload, replyLimit), c.take);
        if (c.take == Status::failed) {
            EXPECT_EQ(buffer, c.buffer); // the buffer stays as it was
        }
        if (c.take != Status::done) continue;
        EXPECT_TRUE(buffer.empty());
        Handshake h;
        h.beginWith(pattern(1), pattern(2), 4, 1);
        SessionKeys keys{};
        EXPECT_EQ(h.finish(payload, keys), c.finishes);
    }
    Handshake h;
    h.beginWith(pattern(1), kw::x25519Public(pattern(2)), 4, 1);
    SessionKeys keys{};
    // An all-zero public key makes X25519 give zero for any secret, so the resulting keys would
    // not depend on the client's secret at all.
    EXPECT_FALSE(h.finish(kw::Bytes(32, 0), keys)); // an all-zero shared secret
    Handshake never;
    EXPECT_FALSE(never.finish(kw::x25519Public(pattern(5)), keys)); // no hello yet
}

TEST(Transport, ReplyAndFirstFrameInOneRead) {
    Peers p;
    ts::Out o;
    o.u8(42);
    kw::Bytes buffer = p.server.replyFrame();
    ts::Bytes first = p.server.seal(o.bytes, 9);
    buffer.insert(buffer.end(), first.begin(), first.end());
    kw::Bytes reply;
    // Takes just the reply off the front; the sealed frame behind it must stay in the buffer
    // untouched.
    ASSERT_EQ(takeFrame(buffer, reply, replyLimit), Status::done);
    EXPECT_EQ(reply, p.server.replyPayload());
    p.deliver(buffer); // what followed the reply starts the sealed stream
    std::uint64_t tick = 0;
    kw::Bytes messages;
    ASSERT_EQ(p.open(tick, messages), Status::done);
    EXPECT_EQ(tick, 9u);
    EXPECT_EQ(messages, kw::Bytes{42});
}

TEST(Transport, WrongServerKeyFailsTheFirstFrame) {
    Peers p(kw::x25519Public(pattern(0x21)));
    p.deliver(p.server.seal({1}, 0));
    std::uint64_t tick;
    kw::Bytes messages;
    EXPECT_EQ(p.open(tick, messages), Status::failed);
}

// A stream cannot find its place again after a bad frame, so one failure is final. Each case gets
// its own Peers, since the cipher is of no further use afterwards.
TEST(Transport, BrokenFramesStayBroken) {
    struct Case {
        const char* name;
        std::function<ts::Bytes(ts::Session&)> make;
    };
    const Case cases[] = {
        {"bad tag",
         [](ts::Session& s) {
             auto f = s.seal({1, 2}, 1);
             f.back() ^= 1;
             return f;
         }},
        {"length 0",
         [](ts::Session&) {
             return ts::Bytes{0, 0, 0};
         }},
        {"length 17", [](ts::Session&) { return plainFrame(17, 17); }},
        {"length over 1 MiB", [](ts::Session&) { return plainFrame((1 << 20) + 1, 0); }},
        {"bad compressed body",
         [](ts::Session& s) {
             return s.sealBody({1, 5, 0x80, 9, 9});
         }},
        {"compressed body over 4 MiB",
         [](ts::Session& s) {
             // A few bytes that declare one byte more than 4 MiB: the limit on a frame's length
             // does not bound what it unpacks to, so the declared size needs a limit of its own.
             ts::Out o;
             o.u8(1).num((4u << 20) + 1).u8(0).u8(7).u8(0xFF).num((4u << 20) - 130).u16(1);
             return s.sealBody(o.bytes);
         }},
        {"compressed body declaring the most a size can be",
         [](ts::Session& s) {
             // Adding anything to this size would wrap round to a small number and could slip past
             // a limit check.
             ts::Out o;
             o.u8(1).num(UINT64_MAX).u8(0).u8(7);
             return s.sealBody(o.bytes);
         }},
        {"no delta",
         [](ts::Session& s) {
             // Compressed with a declared size of 0: the body unpacks to nothing, so there is no
             // delta to read.
             return s.sealBody({1, 0});
         }},
        {"overlong delta",
         [](ts::Session& s) {
             // Nine bytes of seven bits each fill bits 0 to 62, which leaves the tenth only bit
             // 63. Its value 2 would be bit 64, past a 64-bit tick.
             return s.sealBody({0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peers p;
        p.deliver(c.make(p.server));
        // Both start out non-empty so that the checks below notice a failing open that leaves old
        // values behind.
        std::uint64_t tick = 5;
        kw::Bytes messages{1};
        EXPECT_EQ(p.open(tick, messages), Status::failed);
        EXPECT_EQ(tick, 0u);
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(p.client.broken());
        p.deliver(p.server.seal({3}, 1)); // even a good frame does not open now
        EXPECT_EQ(p.open(tick, messages), Status::failed);
    }
}

TEST(Transport, OneByteAtATime) {
    Peers p;
    ts::Bytes frame = p.server.seal({7, 7, 7}, 4);
    std::uint64_t tick = 0;
    kw::Bytes messages;
    // Stops one byte short of the frame, so that neither a partial header nor a partial body may
    // be taken for a frame or for a fault.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        p.deliver({frame[i]});
        ASSERT_EQ(p.open(tick, messages), Status::notYet) << i;
    }
    p.deliver({frame.back()});
    ASSERT_EQ(p.open(tick, messages), Status::done);
    EXPECT_EQ(messages, (kw::Bytes{7, 7, 7}));
    EXPECT_EQ(p.open(tick, messages), Status::notYet);
    EXPECT_EQ(p.client.pendingInbound(), 0u);
    EXPECT_EQ(p.client.bytesReceived(), frame.size());
}

TEST(Transport, CompressionBoundary) {
    struct Case {
        const char* name;
        kw::Bytes messages; // after a one-byte delta
        int flag;
    };
    // The size that counts is delta plus messages: 254 + 1 stays under 256 and is sent plain, 255
    // + 1 reaches it. From there the flag is set only if packing made the body smaller, which
    // noise does not allow.
    const Case cases[] = {
        {"255 bytes stay plain", kw::Bytes(254, 0), 0},
        {"256 bytes that shrink", kw::Bytes(255, 0), 1},
        {"256 bytes that do not shrink", noise(255, 3), 0},
        {"16 KiB that shrink", kw::Bytes(16383, 'k'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peers p;
        ts::OpenedFrame got = p.roundTrip(1, c.messages);
        EXPECT_EQ(got.flag, c.flag);
        EXPECT_EQ(got.tick, 1u);
        EXPECT_EQ(got.messages, c.messages);
    }
}

TEST(Transport, TicksAddUp) {
    Peers p;
    std::uint64_t tick = 0;
    kw::Bytes messages;
    const std::uint64_t serverTicks[] = {5, 5, 8}; // deltas 5, 0 and 3
    for (std::uint64_t t : serverTicks) {
        p.deliver(p.server.seal({}, t));
        ASSERT_EQ(p.open(tick, messages), Status::done);
        EXPECT_EQ(tick, t);
        EXPECT_TRUE(messages.empty());
    }
    // The delta 2 is added to the last tick, 8, which gives 10.
    p.deliver(p.server.sealBody({0xFE, 2, 'q'})); // flag bits above bit 0 are ignored
    ASSERT_EQ(p.open(tick, messages), Status::done);
    EXPECT_EQ(tick, 10u);
    EXPECT_EQ(messages, kw::Bytes{'q'});

    // Tick 4 is behind the 10 already sent, so it goes out as delta 0 and the server still sees
    // 10; 12 then follows as delta 2.
    const std::uint64_t clientTicks[] = {10, 4, 12}, seen[] = {10, 10, 12};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.roundTrip(clientTicks[i], {}).tick, seen[i]);
    EXPECT_EQ(p.client.lastTickSent(), 12u);
    EXPECT_EQ(p.client.sendCounter(), 3u);
    // Three sealed ticks and the hand-built body.
    EXPECT_EQ(p.client.receiveCounter(), 4u);
}

TEST(Transport, EmptyRunStillMakesAFrame) {
    Peers p;
    kw::Bytes frame;
    std::string error;
    ASSERT_TRUE(p.client.seal(0, {}, frame, error));
    // Length, then flag and delta, then the 16-byte tag. The length field says 18, the least a
    // sealed frame can have, which is why 17 is a fault above.
    EXPECT_EQ(frame.size(), 3u + 2 + 16);
    EXPECT_EQ(frame[0], 18);
    EXPECT_EQ(p.client.bytesSent(), frame.size());
}

// A refused seal must leave the counter and tick alone. Had the counter moved, the server would be
// expecting another one for the next frame; had tick 9 been kept, tick 3 would have gone out as
// delta 0.
TEST(Transport, TooLongMessagesAreRefusedAndTheLinkStaysUp) {
    Peers p;
    for (std::size_t size : {maxFrameLength, std::size_t(17) << 20}) {
        kw::Bytes frame, big = noise(size, 11);
        std::string error;
        EXPECT_FALSE(p.client.seal(9, big, frame, error));
        EXPECT_EQ(error, "the message is too long");
        EXPECT_TRUE(frame.empty());
    }
    EXPECT_EQ(p.client.sendCounter(), 0u);
    EXPECT_EQ(p.client.lastTickSent(), 0u);
    ts::OpenedFrame got = p.roundTrip(3, {1, 2, 3});
    EXPECT_EQ(got.counter, 0u);
    EXPECT_EQ(got.tick, 3u);
    // Noise is the worst case, as compression cannot help it to fit.
    kw::Bytes fits = noise(maxMessageRun, 5), frame;
    std::string error;
    EXPECT_TRUE(p.client.seal(3, fits, frame, error)) << "a run of maxMessageRun always fits";
    EXPECT_LE(frame.size(), 3 + maxFrameLength);
    kw::Bytes shrinks(3u << 20, 'w'); // over 1 MiB, but its compressed frame fits
    frame.clear();
    EXPECT_TRUE(p.client.seal(3, shrinks, frame, error));
}

TEST(Transport, ABacklogOfFramesOpensAndCompacts) {
    Peers p;
    ts::Bytes all;
    for (int i = 0; i < 3000; ++i) {
        // The fill byte and the tick both follow i, so a frame lost, repeated or out of order
        // shows at once.
        ts::Bytes f = p.server.seal(ts::Bytes(100, static_cast<std::uint8_t>(i)), i);
        all.insert(all.end(), f.begin(), f.end());
    }
    // With frames of equal size, this is 1500 whole frames and 7 bytes. The cut frame has its
    // header and a few bytes in the buffer, and these must survive both the taking of earlier
    // frames and the later append.
    const std::size_t half = all.size() / 2 + 7; // in the middle of a frame
    p.deliver(ts::Bytes(all.begin(), all.begin() + half));
    std::uint64_t tick = 0;
    kw::Bytes messages;
    for (int i = 0; i < 3000; ++i) {
        if (i == 10) p.deliver(ts::Bytes(all.begin() + half, all.end())); // after some were taken
        ASSERT_EQ(p.open(tick, messages), Status::done) << i;
        ASSERT_EQ(tick, static_cast<std::uint64_t>(i));
        ASSERT_EQ(messages, kw::Bytes(100, static_cast<std::uint8_t>(i)));
    }
    EXPECT_EQ(p.open(tick, messages), Status::notYet);
    EXPECT_EQ(p.client.pendingInbound(), 0u);
}
