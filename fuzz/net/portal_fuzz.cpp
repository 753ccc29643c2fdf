// The portal link against a loopback server that answers Login with the
// input: the first byte says into how many sealed frames (1 to 4) the rest is
// cut. The server side is written here over the transport's own pieces (keys
// swapped), then closes, so every run ends in done or failed. A link that
// becomes ready asks to enter the world, so later frames meet state 6 too.
#include "net/frame.hpp"
#include "net/portal_link.hpp"
#include "net/protocol.hpp"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int listener = -1;
std::uint16_t listenPort = 0;
kw::Key32 staticSecret{}, ephemeralSecret{};

void listenOnce() {
    for (int i = 0; i < 32; ++i) staticSecret[i] = static_cast<std::uint8_t>(i + 9);
    for (int i = 0; i < 32; ++i) ephemeralSecret[i] = static_cast<std::uint8_t>(200 - i);
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        std::abort();
    listenPort = ntohs(a.sin_port);
}

// The server's end of one connection.
struct Peer {
    int fd = -1;
    kw::Bytes in;
    kr::net::FrameCipher cipher;
    bool open = false, answered = false;

    ~Peer() {
        if (fd >= 0) ::close(fd);
    }
    void readAll() {
        std::uint8_t piece[4096];
        for (ssize_t n; (n = ::recv(fd, piece, sizeof piece, MSG_DONTWAIT)) > 0;)
            in.insert(in.end(), piece, piece + n);
    }
    void write(const kw::Bytes& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }
    // Takes the 49-byte hello and answers with the reply; the keys swapped.
    void handshake() {
        if (in.size() < 3 + kr::net::helloPayloadSize) return;
        kw::ByteView hello(in.data() + 3, kr::net::helloPayloadSize);
        kw::Key32 clientKey, dh1, dh2;
        std::memcpy(clientKey.data(), hello.data() + 14, 32);
        kw::Key32 reply = kw::x25519Public(ephemeralSecret);
        kr::net::SessionKeys keys{}, swapped{};
        if (!kw::x25519Shared(staticSecret, clientKey, dh1) ||
            !kw::x25519Shared(ephemeralSecret, clientKey, dh2) ||
            !kr::net::deriveSessionKeys(dh1, dh2, hello, reply, keys))
            std::abort();
        std::memcpy(swapped.data(), keys.data() + 32, 32);
        std::memcpy(swapped.data() + 32, keys.data(), 32);
        cipher = kr::net::FrameCipher(swapped);
        in.erase(in.begin(), in.begin() + 3 + kr::net::helloPayloadSize);
        kw::Bytes frame;
        kw::appendLE(frame, 32, 3);
        frame.insert(frame.end(), reply.begin(), reply.end());
        write(frame);
        open = true;
    }
    // Once Login has come, sends the input as frames and closes.
    void answer(const std::uint8_t* data, std::size_t size) {
        cipher.append(in);
        in.clear();
        std::uint64_t tick;
        kw::ByteView messages;
        if (cipher.open(tick, messages) != kr::net::Status::done) return;
        std::size_t frames = size ? 1 + data[0] % 4 : 1, rest = size ? size - 1 : 0;
        const std::uint8_t* p = size ? data + 1 : data;
        kw::Bytes stream;
        std::string error;
        for (std::size_t i = 0; i < frames; ++i) {
            std::size_t n = i + 1 == frames ? rest : rest / frames;
            cipher.seal(i, kw::ByteView(p, n), stream, error);
            p += n, rest -= n;
        }
        write(stream);
        ::shutdown(fd, SHUT_WR);
        answered = true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (listener < 0) listenOnce();
    kr::net::PortalLink link;
    kr::net::PortalLink::Settings s;
    s.port = listenPort;
    s.serverKey = kw::x25519Public(staticSecret);
    s.account = "fuzz", s.version = "1";
    s.password.assign("secret");
    std::string error;
    if (!link.start(s, error)) std::abort();
    Peer peer;
    double now = 0;
    bool asked = false;
    for (int step = 0; step < 20000; ++step, now += 0.001) {
        link.tick(now);
        auto state = link.state();
        if (state == kr::net::PortalLink::done || state == kr::net::PortalLink::failed) break;
        if (state == kr::net::PortalLink::ready && !asked) {
            asked = true;
            if (!link.characters().empty()) link.enterWorld(link.characters()[0].name);
        }
        if (peer.fd < 0) peer.fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        if (peer.fd < 0 || peer.answered) continue;
        peer.readAll();
        if (!peer.open)
            peer.handshake();
        else
            peer.answer(data, size);
    }
    for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) ::close(fd);
    return 0;
}
