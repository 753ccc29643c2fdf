// The KWL1 transport: the plain hello and reply that agree on two session
// keys, and sealed frames (ChaCha20-Poly1305 under per-direction counters)
// that carry a flag byte, a tick delta and a run of messages. The frame
// readers answer done (a frame was taken), notYet (more bytes needed) or
// failed (broken).
#pragma once

#include "base/bytes.hpp"
#include "base/seal.hpp"
#include "net/protocol.hpp"
#include "net/status.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace kr::net {

using SessionKeys = std::array<std::uint8_t, 64>; // client send key, then its receive key

// The BLAKE2b-512 keyed with dh1 || dh2 over the label, the hello payload and
// the reply payload; true when the digest has its 64 bytes.
bool deriveSessionKeys(kw::KeyView dh1, kw::KeyView dh2, kw::ByteView helloPayload,
                       kw::ByteView replyPayload, std::span<std::uint8_t, 64> out);

// Field table of the hello frame (49 bytes): L = 46 as 3 bytes LE; "KWL1";
// version u16; protocol constant u64; the client's ephemeral X25519 key (32).
class Handshake {
  public:
    ~Handshake();
    // Draws a fresh ephemeral secret and frames the hello; false only when the
    // system has no random bytes.
    bool begin(kw::KeyView serverKey, std::uint16_t version, std::uint64_t constant);
    // The same with a given ephemeral secret, for peers that must agree byte
    // for byte.
    void beginWith(kw::KeyView secret, kw::KeyView serverKey, std::uint16_t version,
                   std::uint64_t constant);
    // Agrees the keys from the server's 32-byte reply payload. The ephemeral
    // secret is wiped whatever the outcome.
    bool finish(kw::ByteView reply, std::span<std::uint8_t, 64> keys);
    const kw::Bytes& hello() const { return hello_; }

  private:
    kw::Key32 serverKey_{};
    kw::Key32 secret_{};
    kw::Bytes hello_;
};

// A buffer of plain frame bytes, reused in place from frame to frame: its
// whole block, past the size too, is wiped before it is freed or replaced by
// a larger one, so no freed block keeps a message that was in it.
class PlainBuffer {
  public:
    PlainBuffer() = default;
    ~PlainBuffer() { release(); }
    PlainBuffer(PlainBuffer&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    PlainBuffer& operator=(PlainBuffer&& other) noexcept;
    PlainBuffer(const PlainBuffer&) = delete;
    PlainBuffer& operator=(const PlainBuffer&) = delete;

    // The bytes, emptied, with room for n of them, so that writing at most n
    // never moves them to a new block unwiped.
    kw::Bytes& room(std::size_t n);
    const kw::Bytes& bytes() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    // Empties it, keeping the block for the next bytes.
    void clear() { bytes_.clear(); }
    void swap(PlainBuffer& other) noexcept { bytes_.swap(other.bytes_); }
    // Wipes the whole block and frees it.
    void release();

  private:
    kw::Bytes bytes_;
};

// Field table of a sealed frame: L as 3 bytes LE (plain body + 16, at most
// 1 MiB); the ChaCha20-Poly1305 box of the body under the direction's key,
// nonce = counter nonce of the frame number, associated data = the 3 length
// bytes. Body: flag byte (bit 0: LZ-compressed), then X or its LZ form, where
// X = the tick delta as LEB128 followed by the messages.
class FrameCipher {
  public:
    FrameCipher() = default;
    explicit FrameCipher(std::span<const std::uint8_t, 64> keys);
    ~FrameCipher(); // wipes the keys
    FrameCipher(FrameCipher&&) = default;
    FrameCipher& operator=(FrameCipher&&) = default;

    // Appends one sealed frame to out. False, with nothing written and no
    // state changed, when the frame would pass 1 MiB ("the message is too
    // long").
    bool seal(std::uint64_t tick, kw::ByteView messages, kw::Bytes& out, std::string& error);
    // Opens the next frame of the inbound buffer. On done `messages` views
    // the frame's messages until the next call; once failed, always failed.
    Status open(std::uint64_t& tick, kw::ByteView& messages);

    // Received bytes go in here before `open` is called.
    void append(kw::ByteView received);
    // Bytes received and not yet taken as frames.
    std::size_t pendingInbound() const { return inbound_.size() - readPosition_; }

    std::uint64_t sendCounter() const { return sendCounter_; }
    std::uint64_t receiveCounter() const { return receiveCounter_; }
    std::uint64_t lastTickSent() const { return lastTickSent_; }
    std::uint64_t tickReceived() const { return tickReceived_; }
    std::uint64_t bytesSent() const { return bytesSent_; }
    std::uint64_t bytesReceived() const { return bytesReceived_; }
    bool broken() const { return broken_; }

  private:
    Status fail();
    void wipeScratch();
    Status needMore();
    bool unpack(kw::ByteView& x);

    kw::Key32 sendKey_{}, receiveKey_{};
    std::uint64_t sendCounter_ = 0, receiveCounter_ = 0;
    std::uint64_t lastTickSent_ = 0, tickReceived_ = 0;
    std::uint64_t bytesSent_ = 0, bytesReceived_ = 0;
    kw::Bytes inbound_;
    std::size_t readPosition_ = 0; // bytes of inbound_ already taken as frames
    PlainBuffer body_, unpacked_;  // the last opened body and its decompressed form
    kw::Bytes scratch_;            // X of a frame being sealed compressed; wiped after use
    bool broken_ = false;
};

// The largest message run that always fits one frame, compressed or not.
inline constexpr std::size_t maxMessageRun = maxFrameLength - tagSize - 1 - 10;

// Takes one plain frame of at most `limit` bytes from the front of buffer.
Status takeFrame(kw::Bytes& buffer, kw::Bytes& out, std::size_t limit);

} // namespace kr::net
