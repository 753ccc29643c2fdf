// POSIX form of the link socket: getaddrinfo on a helper thread for names
// (joined once it has ended, or at the end by stopSockets), non-blocking
// connect polled with poll and SO_ERROR, recv and send with MSG_NOSIGNAL (a
// closed peer must not raise SIGPIPE), TCP_INFO for the RTT.
#include "net/socket.hpp"

#include "base/threads.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kr::net {

// Sends already pass MSG_NOSIGNAL; ignoring SIGPIPE as well keeps a write
// on a reset connection anywhere in the process from ending it, so that the
// link can come back instead.
bool startSockets() {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Shared by the socket and the lookup thread, so that a socket closed while
// the lookup runs leaves the thread a live object to write into.
struct NameLookup {
    std::atomic<bool> done{false};
    bool found = false;
    sockaddr_in address{};
};

namespace {

// The lookup threads not joined yet. getaddrinfo cannot be cancelled, so a
// lookup runs to its end even when its socket has gone; it is joined when a
// later lookup starts after it has ended, or by stopSockets. Never destroyed:
// a program that never calls stopSockets leaves its list to the system.
struct LookupThread {
    std::shared_ptr<NameLookup> lookup;
    std::thread thread;
};
struct LookupThreads {
    std::mutex lock;
    std::vector<LookupThread> running;
};
LookupThreads& lookupThreads() {
    static LookupThreads& all = *new LookupThreads;
    return all;
}

bool ended(const LookupThread& t) { return t.lookup->done.load(std::memory_order_acquire); }

constexpr std::size_t readPiece = 16384;
constexpr std::size_t writePiece = 65536;

bool wouldBlock(int e) {
    return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS || e == EALREADY;
}

std::string portText(std::uint16_t port) {
    char digits[8];
    auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
    return std::string(digits, end);
}

// The first IPv4 stream address of host, or false.
bool resolve(const std::string& host, std::uint16_t port, bool numericOnly, sockaddr_in& out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), portText(port).c_str(), &hints, &list) != 0 || !list)
        return false;
    bool ok = list->ai_addrlen == sizeof out;
    if (ok) std::memcpy(&out, list->ai_addr, sizeof out);
    freeaddrinfo(list);
    return ok;
}

void startLookup(const std::shared_ptr<NameLookup>& lookup, std::string host, std::uint16_t port) {
    LookupThreads& all = lookupThreads();
    std::lock_guard<std::mutex> hold(all.lock);
    std::erase_if(all.running, [](LookupThread& t) {
        if (!ended(t)) return false;
        t.thread.join(); // past its last step already
        return true;
    });
    all.running.reserve(all.running.size() + 1); // so that the push cannot drop a thread
    std::thread thread = kw::startThread([lookup, host = std::move(host), port] {
        lookup->found = resolve(host, port, false, lookup->address);
        lookup->done.store(true, std::memory_order_release);
    });
    all.running.push_back({lookup, std::move(thread)});
}

} // namespace

bool stopSockets(std::chrono::milliseconds bound) {
    LookupThreads& all = lookupThreads();
    std::lock_guard<std::mutex> hold(all.lock);
    const auto end = std::chrono::steady_clock::now() + bound;
    bool joined = true;
    for (LookupThread& t : all.running) // one let go writes only into the lookup it shares
        joined = kw::joinBy(t.thread, t.lookup->done, end) && joined;
    all.running.clear();
    return joined;
}

Socket::~Socket() { close(); }

Socket::Socket(Socket&& other) noexcept { *this = std::move(other); }

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this == &other) return *this;
    close();
    handle_ = other.handle_;
    lookup_ = std::move(other.lookup_);
    host_ = std::move(other.host_);
    port_ = other.port_;
    other.handle_ = -1;
    return *this;
}

bool Socket::connect(const std::string& host, std::uint16_t port, std::string& error) {
    close();
    host_ = host;
    port_ = port;
    sockaddr_in address{};
    if (resolve(host, port, true, address)) return open(&address, sizeof address, error);
    auto lookup = std::make_shared<NameLookup>();
    try {
        startLookup(lookup, host, port);
    } catch (...) {
        error = "cannot find the address of " + host;
        return false;
    }
    lookup_ = std::move(lookup);
    return true;
}

bool Socket::open(const void* address, unsigned addressSize, std::string& error) {
    handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle_ < 0) {
        error = "the system gave no socket";
        return false;
    }
    int flags = fcntl(handle_, F_GETFL, 0);
    if (flags >= 0) fcntl(handle_, F_SETFL, flags | O_NONBLOCK);
    int one = 1;
    setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(handle_, static_cast<const sockaddr*>(address), addressSize) == 0 ||
        wouldBlock(errno))
        return true;
    close();
    error = "cannot connect to " + host_ + ":" + portText(port_);
    return false;
}

// Once the background lookup is done, the socket is made and its connect
// started; until then notYet.
Status Socket::finishLookup(std::string& error) {
    if (!lookup_->done.load(std::memory_order_acquire)) return Status::notYet;
    auto lookup = std::move(lookup_);
    if (!lookup->found) {
        error = "cannot find the address of " + host_;
        return Status::failed;
    }
    return open(&lookup->address, sizeof lookup->address, error) ? Status::notYet : Status::failed;
}

Status Socket::pollConnect(std::string& error) {
    if (lookup_ && finishLookup(error) == Status::failed) return Status::failed;
    if (lookup_) return Status::notYet;
    if (handle_ < 0) return Status::failed;
    pollfd p{handle_, POLLOUT, 0};
    int n = ::poll(&p, 1, 0);
    if (n < 0 && errno != EINTR) return Status::failed;
    if (n <= 0) return Status::notYet;
    int pending = 0;
    socklen_t size = sizeof pending;
    if (getsockopt(handle_, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0 ||
        (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        error = "cannot connect to " + host_ + ":" + portText(port_);
        return Status::failed;
    }
    return (p.revents & POLLOUT) ? Status::done : Status::notYet;
}

Status Socket::pollConnect() {
    std::string ignored;
    return pollConnect(ignored);
}

Status Socket::receive(kw::Bytes& inbound, std::size_t limit) {
    if (handle_ < 0) return Status::failed;
    std::uint8_t piece[readPiece];
    bool got = false;
    while (limit > 0) {
        std::size_t want = std::min(limit, sizeof piece);
        ssize_t n = ::recv(handle_, piece, want, 0);
        if (n > 0) {
            inbound.insert(inbound.end(), piece, piece + n);
            got = true;
            limit -= static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(n) < want) return Status::done;
        } else if (n == 0) {
            return Status::failed;
        } else if (errno != EINTR) {
            if (!wouldBlock(errno)) return Status::failed;
            return got ? Status::done : Status::notYet;
        }
    }
    return got ? Status::done : Status::notYet;
}

Status Socket::send(kw::Bytes& outbound) {
    if (handle_ < 0) return Status::failed;
    std::size_t sent = 0;
    Status status = Status::done;
    while (sent < outbound.size()) {
        std::size_t piece = std::min(writePiece, outbound.size() - sent);
        ssize_t n = ::send(handle_, outbound.data() + sent, piece, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            status = (n < 0 && wouldBlock(errno)) ? Status::notYet : Status::failed;
            break;
        }
    }
    outbound.erase(outbound.begin(), outbound.begin() + static_cast<std::ptrdiff_t>(sent));
    return status;
}

std::int64_t Socket::roundTrip() const {
    if (handle_ < 0) return -1;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(handle_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return -1;
    return info.tcpi_rtt;
}

void Socket::close() {
    lookup_.reset();
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
}

} // namespace kr::net
