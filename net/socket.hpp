// The one non-blocking TCP connection a link owns. Nothing here waits: names
// are resolved off the main thread, the connect is polled once a frame, and
// reads and writes take what the system takes at once.
#pragma once

#include "base/bytes.hpp"
#include "net/status.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kr::net {

// Ignores SIGPIPE for the process; nothing else to start on this system.
bool startSockets();
// At the program's end: waits up to `bound` for the name lookups still
// running (a lookup cannot be cancelled) and joins them; false when one
// outlasted the bound and was let go, writing only into state it owns.
bool stopSockets(std::chrono::milliseconds bound = std::chrono::milliseconds(1000));

struct NameLookup; // a name resolution running on its own thread

class Socket {
  public:
    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Starts a connection to host:port, closing an open one first. A numeric
    // IPv4 address is used at once; a name is resolved in the background and
    // `pollConnect` reports notYet until it is known. False with the text filled
    // when the attempt cannot even start.
    bool connect(const std::string& host, std::uint16_t port, std::string& error);
    // Done once connected, notYet while under way; failed with the text.
    Status pollConnect(std::string& error);
    Status pollConnect();
    // Appends what has arrived to `inbound`, at most `limit` bytes: done when
    // bytes came, notYet when none were waiting (or the limit is 0), failed
    // when the peer closed or the read broke.
    Status receive(kw::Bytes& inbound, std::size_t limit = SIZE_MAX);
    // Writes from the front of `outbound` and removes what was written:
    // done when all went, notYet when the system would block.
    Status send(kw::Bytes& outbound);
    // Round-trip time of the connection in microseconds; -1 when unknown.
    std::int64_t roundTrip() const;
    void close();

    bool isOpen() const { return handle_ >= 0; }

  private:
    bool open(const void* address, unsigned addressSize, std::string& error);
    Status finishLookup(std::string& error);

    int handle_ = -1;
    std::shared_ptr<NameLookup> lookup_;
    std::string host_;
    std::uint16_t port_ = 0;
};

} // namespace kr::net
