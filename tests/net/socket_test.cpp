// The link socket against plain loopback peers: connect and its failures,
// reads and writes with their 0/1/2 results, moves and round-trip time, and
// name lookups that outlive their socket (getaddrinfo is interposed here).
#include "net/socket.hpp"
#include "tests/thread_count.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using kr::net::Socket;
using kr::net::Status;

namespace {

// A lookup of "slow.test" takes this long, then finds loopback.
std::atomic<int> slowLookupMs{0};
std::atomic<int> slowLookupsEnded{0};

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** out) {
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    const bool slow =
        node && std::strcmp(node, "slow.test") == 0 && hints && !(hints->ai_flags & AI_NUMERICHOST);
    if (!slow) return real(node, service, hints, out);
    std::this_thread::sleep_for(std::chrono::milliseconds(slowLookupMs.load()));
    const int r = real("127.0.0.1", service, hints, out);
    ++slowLookupsEnded;
    return r;
}

namespace {

// A loopback listener on a free port, closed with the test.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int accept() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 5000) == 1 ? ::accept(fd, nullptr, nullptr) : -1;
    }
};

// Polls until the result is no longer notYet, for at most ten seconds.
Status pollUntilDone(Socket& s, std::string& error) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Status r = Status::notYet;
    while (r == Status::notYet && std::chrono::steady_clock::now() < end) {
        r = s.pollConnect(error);
        if (r == Status::notYet) ::usleep(1000);
    }
    return r;
}

// A connected pair: our socket and the accepted peer descriptor.
int connectPair(Socket& s, const Listener& l, const std::string& host = "127.0.0.1") {
    std::string error;
    EXPECT_TRUE(s.connect(host, l.port, error)) << error;
    EXPECT_EQ(pollUntilDone(s, error), Status::done) << error;
    return l.accept();
}

bool peerSeesClose(int peer) {
    pollfd p{peer, POLLIN, 0};
    char c;
    return ::poll(&p, 1, 5000) == 1 && ::recv(peer, &c, 1, 0) == 0;
}

} // namespace

TEST(Socket, WithoutAHandleEverythingFails) {
    Socket s;
    kw::Bytes buffer{1, 2, 3};
    EXPECT_EQ(s.pollConnect(), Status::failed);
    EXPECT_EQ(s.receive(buffer), Status::failed);
    EXPECT_EQ(s.send(buffer), Status::failed);
    EXPECT_EQ(buffer.size(), 3u);
    EXPECT_EQ(s.roundTrip(), -1);
}

TEST(Socket, ConnectsSendsAndReceives) {
    Listener l;
    Socket s;
    int peer = connectPair(s, l);
    ASSERT_GE(peer, 0);
    kw::Bytes in;
    EXPECT_EQ(s.receive(in), Status::notYet); // nothing yet
    kw::Bytes empty;
    EXPECT_EQ(s.send(empty), Status::done);
    kw::Bytes out{'p', 'i', 'n', 'g'};
    EXPECT_EQ(s.send(out), Status::done);
    EXPECT_TRUE(out.empty());
    char got[4];
    ASSERT_EQ(::recv(peer, got, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(got, 4), "ping");
    ASSERT_EQ(::send(peer, "pong", 4, 0), 4);
    Status r = Status::notYet;
    for (int i = 0; i < 5000 && r == Status::notYet; ++i, ::usleep(1000)) r = s.receive(in);
    EXPECT_EQ(r, Status::done);
    EXPECT_EQ(kw::asText(in), "pong");
    EXPECT_GE(s.roundTrip(), 0);
    ::close(peer);
}

TEST(Socket, PeerSendingExactlyOnePieceThenClosing) {
    Listener l;
    Socket s;
    int peer = connectPair(s, l);
    ASSERT_GE(peer, 0);
    std::vector<char> piece(16384, 'x');
    ASSERT_EQ(::send(peer, piece.data(), piece.size(), 0), 16384);
    ::close(peer);
    kw::Bytes in;
    Status r = Status::notYet;
    for (int i = 0; i < 5000 && r != Status::failed; ++i, ::usleep(1000)) r = s.receive(in);
    EXPECT_EQ(r, Status::failed);
    EXPECT_EQ(in.size(), 16384u); // what came before the close stays appended
}

TEST(Socket, RefusedConnectShowsWhenPolled) {
    std::uint16_t port;
    {
        Listener l;
        port = l.port;
    }
    Socket s;
    std::string error;
    ASSERT_TRUE(s.connect("127.0.0.1", port, error));
    EXPECT_EQ(pollUntilDone(s, error), Status::failed);
    EXPECT_EQ(error, "cannot connect to 127.0.0.1:" + std::to_string(port));
}

TEST(Socket, NamesResolveWithoutBlocking) {
    Listener l;
    Socket s;
    int peer = connectPair(s, l, "localhost");
    EXPECT_GE(peer, 0);
    if (peer >= 0) ::close(peer);

    setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
    Socket bad;
    std::string error;
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(bad.connect("no-such-host.invalid", 7373, error));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
    EXPECT_EQ(pollUntilDone(bad, error), Status::failed);
    EXPECT_EQ(error, "cannot find the address of no-such-host.invalid");
    EXPECT_FALSE(bad.isOpen());
}

// A lookup cannot be cancelled: one whose socket has gone runs on, and
// stopSockets joins it, so that no thread is left; one that outlasts the
// bound is let go, every one of them, and later ends writing only into what
// it owns (the sanitizer builds would see anything else).
TEST(Socket, StopSocketsJoinsTheLookupsStillRunning) {
    using std::chrono::milliseconds;
    ASSERT_TRUE(kr::net::stopSockets());
    const long before = kwtest::threadCount();
    const struct Case {
        const char* name;
        int lookups;
        milliseconds bound;
        bool joined;
    } cases[] = {
        {"two within the bound", 2, milliseconds(1000), true},
        {"one past the bound", 1, milliseconds(20), false},
        {"two past the bound", 2, milliseconds(20), false},
    };
    slowLookupMs = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int ended = slowLookupsEnded;
        std::string error;
        for (int i = 0; i < c.lookups; ++i) {
            Socket s;
            ASSERT_TRUE(s.connect("slow.test", 7, error)) << error;
        }
        EXPECT_EQ(kr::net::stopSockets(c.bound), c.joined);
        if (c.joined) {
            EXPECT_EQ(slowLookupsEnded - ended, c.lookups); // ended before the call returned
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((slowLookupsEnded - ended < c.lookups || kwtest::threadCount() > before) &&
               std::chrono::steady_clock::now() < end)
            ::usleep(1000);
        EXPECT_EQ(slowLookupsEnded - ended, c.lookups);
        EXPECT_EQ(kwtest::threadCount(), before) << "a lookup thread is left";
    }
}

namespace {

// The process's virtual size in bytes, from /proc/self/statm.
long virtualBytes() {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * ::sysconf(_SC_PAGESIZE);
}

} // namespace

// Each lookup that has ended is joined when the next one starts: a thread
// left unjoined keeps its stack mapped, megabytes each, so lookups one after
// another would grow the process without bound.
TEST(Socket, EndedLookupsAreJoinedAtTheNextStart) {
    ASSERT_TRUE(kr::net::stopSockets());
    std::uint16_t refused;
    {
        Listener l;
        refused = l.port;
    }
    slowLookupMs = 0;
    const int ended = slowLookupsEnded;
    long before = 0;
    for (int i = 0; i < 300; ++i) {
        if (i == 10) before = virtualBytes(); // once the first thread stacks are cached
        Socket s;
        std::string error;
        ASSERT_TRUE(s.connect("slow.test", refused, error)) << error;
        ASSERT_EQ(pollUntilDone(s, error), Status::failed); // found, then refused
    }
    const long grown = virtualBytes() - before;
    EXPECT_EQ(slowLookupsEnded - ended, 300);
    EXPECT_LT(grown, 64l << 20) << "the virtual size grew by " << (grown >> 20) << " MiB";
    EXPECT_TRUE(kr::net::stopSockets());
}

TEST(Socket, ConnectAgainClosesTheOldHandle) {
    Listener a, b;
    Socket s;
    int peerA = connectPair(s, a);
    ASSERT_GE(peerA, 0);
    int peerB = connectPair(s, b);
    ASSERT_GE(peerB, 0);
    EXPECT_TRUE(peerSeesClose(peerA));
    ::close(peerA);
    ::close(peerB);
}

TEST(Socket, MoveClosesTheTargetAndEmptiesTheSource) {
    Listener l;
    Socket a, b;
    int peerA = connectPair(a, l), peerB = connectPair(b, l);
    ASSERT_GE(peerA, 0);
    ASSERT_GE(peerB, 0);
    b = std::move(a);
    EXPECT_FALSE(a.isOpen());
    EXPECT_TRUE(b.isOpen());
    EXPECT_TRUE(peerSeesClose(peerB));
    Socket& self = b;
    b = std::move(self); // nothing happens
    EXPECT_TRUE(b.isOpen());
    kw::Bytes out{'k'};
    EXPECT_EQ(b.send(out), Status::done);
    char c = 0;
    EXPECT_EQ(::recv(peerA, &c, 1, MSG_WAITALL), 1);
    EXPECT_EQ(c, 'k');
    ::close(peerA);
    ::close(peerB);
}

TEST(Socket, WhatTheSystemDoesNotTakeStaysAtTheFront) {
    Listener l;
    Socket s;
    int peer = connectPair(s, l);
    ASSERT_GE(peer, 0);
    kw::Bytes out(64u << 20);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i / 65536);
    EXPECT_EQ(s.send(out), Status::notYet); // the peer does not read: the system fills up
    ASSERT_FALSE(out.empty());
    std::size_t sent = (64u << 20) - out.size();
    EXPECT_EQ(out.front(), static_cast<std::uint8_t>(sent / 65536));
    ::close(peer);
}

TEST(Socket, SendToAClosedPeerFailsWithoutASignal) {
    Listener l;
    Socket s;
    int peer = connectPair(s, l);
    ASSERT_GE(peer, 0);
    ::close(peer);
    kw::Bytes in;
    Status r = Status::notYet;
    for (int i = 0; i < 5000 && r != Status::failed; ++i, ::usleep(1000)) r = s.receive(in);
    ASSERT_EQ(r, Status::failed);
    kw::Bytes out(1000, 1);
    Status sent = Status::done;
    for (int i = 0; i < 100 && sent != Status::failed; ++i) {
        out.assign(1000, 1);
        sent = s.send(out);
    }
    EXPECT_EQ(sent, Status::failed); // and the process is still here: no SIGPIPE
}
