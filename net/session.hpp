// kr::net::SealedSession: the client side of one KWL1 connection, shared by
// the portal, world and site links. It connects, sends the hello, takes the
// plain reply and agrees the keys, opens the server's frames and seals what
// the link queued. Secrets (a password, a message run holding one) live only
// in wiped storage. Nothing here waits; the owning link drives every step.
#pragma once

#include "base/bytes.hpp"
#include "base/seal.hpp"
#include "net/frame.hpp"
#include "net/secret_bytes.hpp"
#include "net/socket.hpp"
#include "net/status.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kr::net {

class SealedSession {
  public:
    // What one poll of the connection brought.
    enum class Opening : std::uint8_t {
        pending,     // the name lookup or the TCP connect is under way
        helloQueued, // connected; the hello waits in the send buffer
        unreachable, // the connect failed; the text says why
        noRandom,    // the system gave no random bytes for the handshake
    };

    SealedSession() = default;
    SealedSession(SealedSession&&) = default;
    SealedSession& operator=(SealedSession&&) = default;
    SealedSession(const SealedSession&) = delete;
    SealedSession& operator=(const SealedSession&) = delete;

    // Drops what the last connection had in flight and starts a new one;
    // false with the socket's text when it cannot even start.
    bool connect(const std::string& host, std::uint16_t port, std::string& error);
    // Polls the connect; once connected, begins the handshake under the
    // server's key and queues the hello.
    Opening pollConnect(kw::KeyView serverKey, std::string& error);
    // Appends what arrived to `inbound`, at most `limit` bytes: failed once
    // the peer closed.
    Status receive(kw::Bytes& inbound, std::size_t limit = SIZE_MAX) {
        return socket_.receive(inbound, limit);
    }
    // Gathers plain bytes from `got` until the reply is whole, then agrees
    // the keys. Done: the sealed transport is up and `got` holds the bytes
    // that followed the reply; failed with the text filled.
    Status takeReply(kw::Bytes& got, std::string& error);
    // Received sealed bytes go in here before `openFrame`.
    void append(kw::ByteView received) { cipher_.append(received); }
    // The next whole frame: done with its tick and messages (valid until the
    // next call), notYet when more bytes are needed, failed with the text.
    Status openFrame(std::uint64_t& tick, kw::ByteView& messages, std::string& error);

    // Messages queued for the next frame. Kept in wiped storage: a link that
    // writes a secret into it calls `reserveSecret` first.
    kw::Bytes& pending() { return pending_.bytes(); }
    void reserveSecret(std::size_t bytes) { pending_.reserve(bytes); }
    void dropPending() { pending_.wipe(); }
    // Seals the pending messages (if any) into one frame of the given tick
    // in the send buffer and wipes them; false with the cipher's text.
    bool seal(std::uint64_t tick, std::string& error);
    // Writes from the front of the send buffer (failed on a closed socket,
    // even with nothing to write).
    Status send();
    std::size_t unsent() const { return send_.size(); }

    // The password of a login, held only until the link's login is sealed.
    void holdPassword(std::string_view password) { password_.assign(password); }
    std::string_view password() const { return password_.text(); }
    void dropPassword() { password_.wipe(); }

    // Closes the socket; the buffers stay until the next `connect`/`clear`.
    void close() { socket_.close(); }
    // Forgets the connection's buffers and keys (pending wiped); the
    // password stays.
    void clear();
    bool isOpen() const { return socket_.isOpen(); }
    // The socket's round trip in microseconds; -1 when unknown.
    std::int64_t roundTrip() const { return socket_.roundTrip(); }
    const FrameCipher& cipher() const { return cipher_; }

  private:
    Socket socket_;
    Handshake handshake_;
    FrameCipher cipher_;
    kw::Bytes plain_; // the reply being gathered
    kw::Bytes send_;  // hello and sealed frames not yet written
    SecretBytes pending_;
    SecretBytes password_;
};

} // namespace kr::net
