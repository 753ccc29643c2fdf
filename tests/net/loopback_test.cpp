// The client's socket and transport against the test server over loopback,
// run the way a link runs them: connect, hello, reply, sealed frames both
// ways, with the server's fault knobs; and the kr-testserver program itself.
#include "base/seal.hpp"
#include "net/client_messages.hpp"
#include "net/frame.hpp"
#include "net/records.hpp"
#include "net/socket.hpp"
#include "tests/net/server_process.hpp"
#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/server_records.hpp"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kr::net;
namespace ts = kr::testserver;

namespace {

// The connection sequence of a link, with its failure texts.
struct MiniLink {
    // The state moves from connecting to opening when the socket is connected and the hello is
    // queued, then to open when the reply has given the session keys. Failed can follow each of
    // them and is final.
    enum State { connecting, opening, open, failed };
    State state = connecting;
    std::string failure;
    Socket socket;
    Handshake handshake;
    FrameCipher cipher;
    // plain gathers the bytes that arrive before there are keys, because the reply may come in
    // pieces. out holds what is to be written; tick() offers it to the socket again while it is
    // not empty.
    kw::Bytes plain, out;
    kw::Key32 serverKey{};
    std::vector<std::pair<std::uint64_t, kw::Bytes>> frames;

    void start(std::uint16_t port, const kw::Key32& key) {
        // Kept for connect(), which needs it for the hello once the connection stands.
        serverKey = key;
        std::string error;
        if (!socket.connect("127.0.0.1", port, error)) fail(error);
    }
    void fail(const std::string& why) {
        // The first failure wins, so the text that a test compares is the cause and not a later
        // effect such as the lost connection.
        if (state == failed) return;
        state = failed;
        failure = why;
        socket.close();
    }
    void send(const kw::Bytes& messages, std::uint64_t tick) {
        std::string error;
        // Needs the open state: the cipher gets its session keys in receive().
        if (!cipher.seal(tick, messages, out, error)) return fail(error);
        if (socket.send(out) == Status::failed) fail("the connection was lost");
    }
    void tick() {
        // The order lets one tick do several steps: a hello queued by connect() is written at the
        // end of the same tick, and a socket closed by fail() is not written to.
        if (state == connecting) connect();
        if (state == opening || state == open) receive();
        if (state != failed && !out.empty() && socket.send(out) == Status::failed)
            fail("the connection was lost");
    }
    void connect() {
        Status r = socket.pollConnect();
        if (r == Status::failed) return fail("cannot reach the server");
        // The state stays connecting, so the next tick polls again.
        if (r == Status::notYet) return;
        handshake.begin(serverKey, protocolVersion, protocolConstant);
        out = handshake.hello();
        state = opening;
    }
    void receive() {
        kw::Bytes got;
        // The status is judged at the end of the method, so bytes that came in just before the
        // server closed are still read.
        Status status = socket.receive(got);
        if (state == opening) {
            plain.insert(plain.end(), got.begin(), got.end());
            got.clear();
            kw::Bytes reply;
            // Replies of 0 or 300 bytes already fail here. Those of 31 or 33 bytes are taken as a
            // frame and fail in finish() below.
            Status r = takeFrame(plain, reply, replyLimit);
            if (r == Status::failed)
                return fail("the server answered with something that is not this protocol");
            if (r == Status::done) {
                SessionKeys keys{};
                // A wrong server key passes this step unnoticed. It shows when the first sealed
                // frame does not open.
                if (!handshake.finish(reply, keys))
                    return fail("the opening with the server failed");
                cipher = FrameCipher(keys);
                // Bytes left behind the reply belong to sealed frames, as the server may send both
                // together. They go on to openFrames() through got; left in plain they would be
                // lost to the cipher.
                got.swap(plain);
                state = open;
            }
        }
        if (state == open) openFrames(got);
        if (status == Status::failed && state != failed) fail("the server closed the connection");
    }
    void openFrames(const kw::Bytes& got) {
        // A frame may be spread over several reads, so the loop below ends without a failure when
        // the rest has yet to come.
        cipher.append(got);
        std::uint64_t t;
        kw::ByteView messages;
        Status r;
        // One read can hold several frames, so this goes on until no whole one is left. The
        // messages are copied because a view does not own its bytes.
        while ((r = cipher.open(t, messages)) == Status::done)
            frames.emplace_back(t, kw::Bytes(messages.begin(), messages.end()));
        if (r == Status::failed)
            fail("a frame from the server did not open (is the server key the right one?)");
    }
};

struct Loopback {
    ts::Server server;
    MiniLink link;

    // By default the link expects the key that belongs to secret(). A test passes another one to
    // play a client with the wrong key.
    explicit Loopback(const ts::Faults& faults = {}, ts::Key expected = ts::publicKeyOf(secret()))
        : server(secret(), "loopback seed", faults) {
        std::string error;
        EXPECT_TRUE(server.listen(0, error)) << error;
        // Set before the first step, so no connection can open without it. Both messages go out in
        // one frame with tick 1234, which the tests look for.
        server.hooks.onOpen = [](ts::Connection& c) {
            ts::Out o;
            ts::rec::welcome(o, {1, 2, 3}, 1234, 50, 0);
            ts::rec::ping(o, 77);
            c.send(o.bytes, 1234);
        };
        // Port 0 lets the system choose, so the port is known only after listen().
        link.start(server.port(), expected);
    }
    static ts::Key secret() {
        ts::Key k;
        // The bytes run from 200 down to 169, the same in each run.
        for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(200 - i);
        return k;
    }
    // Steps both sides until done() or the time is up.
    template <class Done>
    bool pump(Done done, std::chrono::milliseconds limit = std::chrono::seconds(2)) {
        auto end = std::chrono::steady_clock::now() + limit;
        // Server and link share this thread, so neither may block. False means that the time ran
        // out.
        while (std::chrono::steady_clock::now() < end) {
            server.step();
            link.tick();
            if (done()) return true;
            ::usleep(200);
        }
        return false;
    }
    ts::Connection* connection() {
        // Null until the server has a connection. The server keeps ownership.
        return server.connections().empty() ? nullptr : server.connections()[0].get();
    }
};

// The messages of one opened frame, as the link reads them.
std::vector<std::uint32_t> idsOf(const kw::Bytes& messages) {
    std::vector<std::uint32_t> ids;
    kw::Reader r(messages);
    while (!r.atEnd()) {
        std::uint32_t id = 0;
        wire::ServerRecord record;
        // Messages follow one another directly, so each record must be read to find the next id.
        // If one is unreadable the list comes back empty, which matches no expected list.
        if (!readMessageId(r, id) || !wire::readServerRecord(id, r, record)) return {};
        ids.push_back(id);
    }
    return ids;
}

} // namespace

TEST(Loopback, HandshakeAndFramesBothWays) {
    Loopback t;
    ASSERT_TRUE(t.pump([&] { return !t.link.frames.empty(); })) << t.link.failure;
    EXPECT_EQ(t.link.frames[0].first, 1234u);
    EXPECT_EQ(idsOf(t.link.frames[0].second), (std::vector<std::uint32_t>{idWelcome, idPing}));

    kw::Bytes run;
    // The link echoes the tick of the last frame it opened, hence the 1234 in the Pong line and in
    // the frame below.
    writePong(run, 77, t.link.cipher.tickReceived());
    writeBridgeText(run, 2, std::string(400, 'b')); // large enough to travel compressed
    // Both messages are sealed as one run, so the server records one frame with two lines.
    t.link.send(run, t.link.cipher.tickReceived());
    ASSERT_TRUE(t.pump([&] { return t.connection() && !t.connection()->received().empty(); }));
    const ts::Received& got = t.connection()->received()[0];
    EXPECT_EQ(got.tick, 1234u);
    EXPECT_EQ(got.flag, 1);
    ASSERT_EQ(got.lines.size(), 2u);
    EXPECT_EQ(got.lines[0], "Pong value=77 tick=1234");
    EXPECT_EQ(got.lines[1], "Bridge.Text op=2 text=\"" + std::string(400, 'b') + "\"");
}

TEST(Loopback, OneByteWrites) {
    ts::Faults f;
    // The reply and the frames now arrive in pieces, which puts the gathering in receive() and
    // openFrames() to work.
    f.byteWrites = true;
    Loopback t(f);
    // Stops on a failure too, so that its text is shown without waiting for the time limit.
    ASSERT_TRUE(t.pump([&] { return !t.link.frames.empty() || t.link.state == MiniLink::failed; }));
    EXPECT_EQ(t.link.state, MiniLink::open) << t.link.failure;
    EXPECT_EQ(t.link.frames[0].first, 1234u);
}

TEST(Loopback, ServerFaultsGiveTheLinkTexts) {
    const std::string notProtocol = "the server answered with something that is not this protocol";
    const std::string opening = "the opening with the server failed";
    const std::string frame =
        "a frame from the server did not open (is the server key the right one?)";
    const std::string closed = "the server closed the connection";
    struct Case {
        const char* name;
        std::function<void(ts::Faults&)> knob;
        std::string failure;
        bool wrongKey = false;
    };
    // The rows follow the link's stages: the reply's length, the opening, the sealed frames and
    // the close. A wrong key, a bad tag and a bad frame length all end in the same text.
    const Case cases[] = {
        {"reply of 0 bytes", [](ts::Faults& f) { f.replyLength = 0; }, notProtocol},
        {"reply of 31 bytes", [](ts::Faults& f) { f.replyLength = 31; }, opening},
        {"reply of 33 bytes", [](ts::Faults& f) { f.replyLength = 33; }, opening},
        {"reply of 300 bytes", [](ts::Faults& f) { f.replyLength = 300; }, notProtocol},
        {"wrong server key", [](ts::Faults&) {}, frame, true},
        {"bad tag", [](ts::Faults& f) { f.badTag = true; }, frame},
        {"frame of length 0", [](ts::Faults& f) { f.bareFrameLength = 0; }, frame},
        {"frame of length 17", [](ts::Faults& f) { f.bareFrameLength = 17; }, frame},
        {"frame over 1 MiB", [](ts::Faults& f) { f.bareFrameLength = (1 << 20) + 1; }, frame},
        {"closed after the reply", [](ts::Faults& f) { f.closeAfterReply = true; }, closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::Faults f;
        c.knob(f);
        // A proper public key, but of another secret than the server's.
        ts::Key other = ts::publicKeyOf(ts::Key{7});
        Loopback t(f, c.wrongKey ? other : ts::publicKeyOf(Loopback::secret()));
        ASSERT_TRUE(t.pump([&] { return t.link.state == MiniLink::failed; }));
        EXPECT_EQ(t.link.failure, c.failure);
    }
}

TEST(Loopback, NoReplyAndSilenceLeaveTheLinkWaiting) {
    for (bool silent : {false, true}) {
        ts::Faults f;
        (silent ? f.silent : f.noReply) = true;
        Loopback t(f);
        // The condition is never true, so this runs for the full 300 ms and its result means
        // nothing.
        t.pump([] { return false; }, std::chrono::milliseconds(300));
        // A silent server still completes the opening, while one without a reply leaves the link
        // in opening. MiniLink has no time limit of its own.
        EXPECT_EQ(t.link.state, silent ? MiniLink::open : MiniLink::opening) << t.link.failure;
        EXPECT_TRUE(t.link.frames.empty());
    }
}

TEST(Loopback, TheProgramServesAClient) {
    ServerProcess server;
    ASSERT_TRUE(server.start("s")) << server.printed;

    MiniLink link;
    // The port and the key come from the started program, since the test chooses neither.
    link.start(static_cast<std::uint16_t>(server.port), server.key);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Only the link is stepped here, as the server runs in its own process.
    while (link.frames.empty() && link.state != MiniLink::failed &&
           std::chrono::steady_clock::now() < end) {
        link.tick();
        ::usleep(1000);
    }
    ASSERT_EQ(link.state, MiniLink::open) << link.failure;
    EXPECT_EQ(idsOf(link.frames[0].second), (std::vector<std::uint32_t>{idWelcome, idPing}));
    kw::Bytes run;
    writePong(run, 1, link.cipher.tickReceived());
    link.send(run, link.cipher.tickReceived());
    // The text stops before the tick, whose value the test does not fix.
    EXPECT_TRUE(server.readUntil("  Pong value=1 tick=", 5000)) << server.printed;
    int status = server.stop(); // closing its standard input stops the server
    // WEXITSTATUS has a meaning only after a normal exit, so an end by a signal counts as a
    // failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
