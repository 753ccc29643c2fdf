// Server side of the KWL1 transport with libsodium's primitives: the hello
// check, the reply, the session keys and sealed frames both ways. No socket:
// bytes go in and out through the caller's buffers.
#pragma once

#include "tools/testserver/core/wire.hpp"

#include <array>
#include <string>

namespace kr::testserver {

using Key = std::array<std::uint8_t, 32>;

Key publicKeyOf(const Key& secret);

enum class Packing { plain, lz, asClient }; // asClient: LZ when 256 bytes or more and smaller

struct OpenedFrame {
    std::uint64_t counter = 0;
    std::uint64_t tick = 0; // running sum of the deltas
    std::uint8_t flag = 0;
    Bytes messages;
};

class Session {
  public:
    Session(const Key& staticSecret, const Key& ephemeralSecret);

    // Takes the client's hello from the front of `in`: 0 done (reply and keys
    // made), 1 more bytes needed, 2 not this protocol (text filled).
    int takeHello(Bytes& in, std::string& error);
    const Bytes& replyPayload() const { return reply_; }
    Bytes replyFrame() const;

    // One sealed frame carrying the tick (as a delta from the last one sent).
    Bytes seal(const Bytes& messages, std::uint64_t tick, Packing packing = Packing::asClient);
    // A sealed frame of exactly this plain body (flag byte and all), for faults.
    Bytes sealBody(const Bytes& body);
    // 0 a frame was opened, 1 more bytes needed, 2 broken (text filled).
    int open(Bytes& in, OpenedFrame& out, std::string& error);

    const Key& receiveKey() const { return receiveKey_; }
    const Key& sendKey() const { return sendKey_; }
    std::uint64_t ticksSent() const { return lastTickSent_; }

  private:
    Key staticSecret_, ephemeralSecret_;
    Key receiveKey_{}, sendKey_{};
    Bytes reply_;
    std::uint64_t sendCounter_ = 0, receiveCounter_ = 0;
    std::uint64_t lastTickSent_ = 0, tickReceived_ = 0;
};

} // namespace kr::testserver
