// Sockets of the test server: non-blocking, loopback only, one poll-free step
// that reads, handles and writes what each connection can at once.
#include "tools/testserver/core/server.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kr::testserver {

namespace {

// Reads the current flags first so that O_NONBLOCK is added to them and replaces none. The
// listener needs this call; accepted sockets get the same mode straight from accept4.
void nonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

std::string hexOf(const Bytes& b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t c : b) s += d[c >> 4], s += d[c & 15];
    return s;
}

} // namespace

// Faults are copied, hooks are kept by reference: the Hooks object must outlive the connection,
// and a hook set later still reaches it.
Connection::Connection(int fd, Session session, Faults faults, const Hooks& hooks)
    : fd_(fd), session_(std::move(session)), faults_(faults), hooks_(hooks) {}

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

void Connection::log(const std::string& line) const {
    if (hooks_.log) hooks_.log(line);
}

// Does nothing on a second call. Bytes still waiting in out_ are never written, and fd_ becomes -1
// so that the destructor does not close the descriptor again.
void Connection::close(const std::string& why) {
    if (state_ == State::closed) return;
    log("closed: " + why);
    state_ = State::closed;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void Connection::sendRaw(const Bytes& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void Connection::send(const Bytes& messages, std::uint64_t tick, Packing packing) {
    if (state_ != State::open || faults_.silent) return;
    // Stands in for the first frame once; the messages of that call are dropped, and the next send
    // seals as usual.
    if (faults_.bareFrameLength >= 0 && !bareSent_) {
        bareSent_ = true;
        long n = faults_.bareFrameLength;
        Out o;
        o.put(static_cast<std::uint64_t>(n), 3);
        // A length of 10 is followed by ten filler bytes, a length of 100 by none, so a large
        // claimed length never makes the server queue a large body.
        if (n <= 64) o.bytes.resize(o.bytes.size() + static_cast<std::size_t>(n), 0x5A);
        return sendRaw(o.bytes);
    }
    Bytes frame = session_.seal(messages, tick, packing);
    if (faults_.badTag) frame.back() ^= 0x01;
    sendRaw(frame);
}

// Queues the handshake reply, bent as the faults ask. The silent flag is set on this connection's
// own copy, so later send calls drop their messages while frames are still read.
void Connection::queueReply() {
    if (faults_.noReply) {
        faults_.silent = true; // and no frames either: the client waits for a reply
        return;
    }
    Bytes reply = session_.replyFrame();
    if (faults_.replyLength != 32) {
        std::size_t n = static_cast<std::size_t>(faults_.replyLength);
        Out o;
        o.put(n, 3);
        // Takes off the 3-byte length field, cuts or pads the payload, then writes a length that
        // matches it. With replyLength 40, a 32-byte payload gains eight bytes of 0x33.
        reply.erase(reply.begin(), reply.begin() + 3);
        reply.resize(n, 0x33);
        o.raw(reply.data(), n);
        reply = o.bytes;
    }
    sendRaw(reply);
    if (faults_.closeAfterReply) closeWhenWritten_ = true;
}

void Connection::readSome() {
    std::uint8_t piece[16384];
    for (;;) {
        ssize_t n = ::recv(fd_, piece, sizeof piece, 0);
        if (n > 0) in_.insert(in_.end(), piece, piece + n);
        if (n == 0) peerClosed_ = true;
        // A full piece may mean more is waiting, so only a full one loops again. A short read, a
        // closed peer or an error such as EAGAIN ends the loop.
        if (n <= 0 || static_cast<std::size_t>(n) < sizeof piece) return;
    }
}

// takeHello gives 2 for a bad hello and 1 while bytes are missing; in the latter case in_ waits
// for the next step.
void Connection::handleHello() {
    std::string error;
    int r = session_.takeHello(in_, error);
    if (r == 2) return close(error);
    if (r == 1) return;
    log("hello: keys agreed, reply " + hexOf(session_.replyPayload()));
    // Must be set before onOpen runs, because send drops everything unless the state is open. The
    // reply is queued first so that frames from the hook follow it.
    state_ = State::open;
    queueReply();
    if (hooks_.onOpen && state_ == State::open) hooks_.onOpen(*this);
}

// One read can bring several frames, so this goes on until open returns 1 for an incomplete one.
// The loop condition also stops it once a hook has closed the connection.
void Connection::openFrames() {
    while (state_ == State::open) {
        Received got;
        OpenedFrame f;
        std::string error;
        int r = session_.open(in_, f, error);
        if (r == 1) return;
        if (r == 2) return close(error);
        got.counter = f.counter, got.tick = f.tick, got.flag = f.flag;
        got.messages = std::move(f.messages);
        bool ok = describeClientMessages(got.messages.data(), got.messages.size(), got.lines, error,
                                         &got.records, &hooks_.systemMessages);
        log("frame " + std::to_string(got.counter) + " tick " + std::to_string(got.tick));
        for (const std::string& line : got.lines) log("  " + line);
        // Stored before the decoding result is checked, so a frame that closes the connection can
        // still be seen through received().
        received_.push_back(std::move(got));
        if (!ok) return close(error);
        if (hooks_.onFrame) hooks_.onFrame(*this, received_.back());
    }
}

void Connection::writeSome() {
    std::size_t sent = 0;
    while (sent < out_.size()) {
        std::size_t piece = faults_.byteWrites ? 1 : out_.size() - sent;
        // MSG_NOSIGNAL makes a write to a vanished client return an error where SIGPIPE would end
        // the process.
        ssize_t n = ::send(fd_, out_.data() + sent, piece, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
        if (faults_.byteWrites) break;
    }
    // What the socket did not take stays at the front for the next step. The asked-for close waits
    // until nothing is left.
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(sent));
    if (out_.empty() && closeWhenWritten_) close("closed after the reply, as asked");
}

// The state is tested anew after each stage because any of them may close. Frames that arrived
// together with the hello are opened in the same step, and writing comes before the check for a
// closed peer, so last answers get one attempt.
void Connection::step() {
    if (state_ == State::closed) return;
    readSome();
    if (state_ == State::hello) handleHello();
    if (state_ == State::open) openFrames();
    if (state_ != State::closed) writeSome();
    if (state_ != State::closed && peerClosed_ && !faults_.keepOnClose)
        close("the client closed the connection");
}

Server::Server(const Key& staticSecret, std::string seed, Faults faults)
    : staticSecret_(staticSecret), seed_(std::move(seed)), faults_(faults) {
    // sodium_init returns 1 when the library is already set up, so a second Server in one process
    // passes this test.
    if (sodium_init() < 0) std::abort();
}

Server::~Server() {
    if (listener_ >= 0) ::close(listener_);
}

bool Server::listen(std::uint16_t port, std::string& error) {
    closeListener();
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname overwrites the address with the bound one, which is how port_ learns the real
    // number when port 0 was asked for.
    socklen_t size = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        error = std::string("cannot listen: ") + std::strerror(errno);
        return false;
    }
    nonBlocking(listener_);
    port_ = ntohs(a.sin_port);
    return true;
}

// Open connections live on, and port_ keeps its value for a later listen on the same port.
void Server::closeListener() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

// Hashes the seed followed by the number, so connection 0 and connection 1 get different secrets
// and a rerun gets the same ones.
Key Server::ephemeralFor(std::uint64_t n) const {
    Out material;
    material.raw(seed_.data(), seed_.size()).u64(n);
    Key k{};
    crypto_generichash(k.data(), k.size(), material.bytes.data(), material.bytes.size(), nullptr,
                       0);
    return k;
}

void Server::acceptAll() {
    for (;;) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The vector's size serves as the connection number. Closed connections stay in the
        // vector, so a number is not used twice.
        Session session(staticSecret_, ephemeralFor(connections_.size()));
        if (hooks.log) hooks.log("connection " + std::to_string(connections_.size()) + " accepted");
        // Each connection takes the faults as they are now; setFaults changes only those accepted
        // later.
        connections_.push_back(
            std::make_unique<Connection>(fd, std::move(session), faults_, hooks));
    }
}

// Accepting comes first, so a new connection already gets its first step in this call.
void Server::step() {
    if (listener_ >= 0) acceptAll();
    for (auto& c : connections_) c->step();
}

} // namespace kr::testserver
