// Handshake and sealed frames. Frames are sealed in place in the caller's
// send buffer, and opened from a read position into the inbound buffer that
// is compacted once a call runs out of whole frames, so a large backlog costs
// time linear in its size.
#include "net/frame.hpp"

#include "base/hash.hpp"
#include "base/lz.hpp"

#include <algorithm>
#include <cstring>

namespace kr::net {

namespace {

// Sets up a session and carries its traffic. Handshake makes a key pair and a hello, then turns
// the server's reply into 64 key bytes, whose halves become FrameCipher's send and receive keys.
// seal packs a tick delta and messages into one encrypted frame; append and open take the other
// direction. Nonces come from a counter for each direction and ticks travel as differences, so
// frames must be opened in the order they were sealed, with none left out. A failed open is final
// for that cipher.
constexpr std::size_t compressFrom = 256; // bodies below this go plain

// Little-endian, lowest byte first: 10 02 00 in hex reads as 528.
std::uint32_t readLength3(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

void appendLength3(kw::Bytes& out, std::size_t n) { kw::appendLE(out, n, 3); }

// Seven bits go in each byte: 127 takes one, 128 takes two. It must agree with appendVarint, since
// seal works out the frame's length from it before writing the delta.
std::size_t varintSize(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) v >>= 7, ++n;
    return n;
}

} // namespace

// Both shared secrets form the hash key and both handshake payloads go into the hashed material,
// so a payload that differs between the two ends gives them different keys.
bool deriveSessionKeys(kw::KeyView dh1, kw::KeyView dh2, kw::ByteView helloPayload,
                       kw::ByteView replyPayload, std::span<std::uint8_t, 64> out) {
    std::uint8_t key[64];
    std::memcpy(key, dh1.data(), 32);
    std::memcpy(key + 32, dh2.data(), 32);
    kw::Bytes material(sessionLabel, sessionLabel + 17);
    material.insert(material.end(), helloPayload.begin(), helloPayload.end());
    material.insert(material.end(), replyPayload.begin(), replyPayload.end());
    kw::Bytes digest = kw::blake2b(material, 64, kw::ByteView(key, 64));
    // Wiped before the size check, so the secrets leave the stack on the failing path too.
    kw::wipe(key, sizeof key);
    if (digest.size() != 64) return false;
    std::memcpy(out.data(), digest.data(), 64);
    kw::wipe(digest.data(), digest.size());
    return true;
}

Handshake::~Handshake() { kw::wipe(secret_.data(), secret_.size()); }

bool Handshake::begin(kw::KeyView serverKey, std::uint16_t version, std::uint64_t constant) {
    kw::Key32 secret;
    if (!kw::randomBytes(secret.data(), secret.size())) return false;
    beginWith(secret, serverKey, version, constant);
    kw::wipe(secret.data(), secret.size());
    return true;
}

void Handshake::beginWith(kw::KeyView secret, kw::KeyView serverKey, std::uint16_t version,
                          std::uint64_t constant) {
    std::memcpy(secret_.data(), secret.data(), 32);
    std::memcpy(serverKey_.data(), serverKey.data(), 32);
    kw::Key32 pub = kw::x25519Public(secret_);
    hello_.clear();
    // The prefix does not count itself. The payload after it is 4 bytes of tag, 2 of version, 8 of
    // constant and 32 of public key, 46 in all.
    appendLength3(hello_, helloPayloadSize);
    hello_.insert(hello_.end(), {'K', 'W', 'L', '1'});
    kw::appendLE(hello_, version, 2);
    kw::appendLE(hello_, constant, 8);
    hello_.insert(hello_.end(), pub.begin(), pub.end());
}

bool Handshake::finish(kw::ByteView reply, std::span<std::uint8_t, 64> keys) {
    // The sizes come first in the chain: a reply of the wrong size must not reach first<32>(), and
    // a hello that was never built fails here.
    bool ok = reply.size() == replyPayloadSize && hello_.size() == 3 + helloPayloadSize;
    kw::Key32 dh1{}, dh2{};
    // dh1 uses the server key known beforehand and dh2 the key that leads the reply. The hello is
    // hashed without its 3-byte length, like the reply.
    ok = ok && kw::x25519Shared(secret_, serverKey_, dh1) &&
         kw::x25519Shared(secret_, kw::KeyView(reply.first<32>()), dh2) &&
         deriveSessionKeys(dh1, dh2, kw::ByteView(hello_).subspan(3), reply, keys);
    kw::wipe(dh1.data(), 32);
    kw::wipe(dh2.data(), 32);
    // The secret is gone whether or not this succeeded, so each finish needs a begin of its own.
    kw::wipe(secret_.data(), 32);
    return ok;
}

FrameCipher::FrameCipher(std::span<const std::uint8_t, 64> keys) {
    std::memcpy(sendKey_.data(), keys.data(), 32);
    std::memcpy(receiveKey_.data(), keys.data() + 32, 32);
}

FrameCipher::~FrameCipher() {
    kw::wipe(sendKey_.data(), 32);
    kw::wipe(receiveKey_.data(), 32);
}

bool FrameCipher::seal(std::uint64_t tick, kw::ByteView messages, kw::Bytes& out,
                       std::string& error) {
    // The tick sent never goes back: after 100, a tick of 90 is sent as delta 0, and 105 as delta
    // 5.
    std::uint64_t next = tick > lastTickSent_ ? tick : lastTickSent_;
    std::uint64_t delta = next - lastTickSent_;
    std::size_t xSize = varintSize(delta) + messages.size();
    bool packed = false;
    // Bodies over the maximum are left unpacked even if they would shrink, because unpack refuses
    // a plain size above maxBodySize.
    if (xSize >= compressFrom && xSize <= maxBodySize) {
        scratch_.clear();
        kw::appendVarint(scratch_, delta);
        scratch_.insert(scratch_.end(), messages.begin(), messages.end());
        kw::Bytes lz = kw::lzCompress(scratch_);
        // The packed form is kept only when smaller. After the swap lz holds the plain bytes, so
        // the wipe below covers them.
        if (lz.size() < scratch_.size()) scratch_.swap(lz), packed = true;
        kw::wipe(lz.data(), lz.size()); // plain messages may hold a password
    }
    std::size_t bodySize = 1 + (packed ? scratch_.size() : xSize);
    // Checked before out, the tick or the counter is touched, so a refused message leaves the
    // stream as it was and the next seal can go on.
    if (bodySize + tagSize > maxFrameLength) {
        wipeScratch();
        error = "the message is too long";
        return false;
    }
    std::size_t start = out.size();
    appendLength3(out, bodySize + tagSize);
    out.push_back(packed ? 1 : 0);
    if (packed) {
        out.insert(out.end(), scratch_.begin(), scratch_.end());
    } else {
        kw::appendVarint(out, delta);
        out.insert(out.end(), messages.begin(), messages.end());
    }
    wipeScratch();
    kw::Nonce nonce = kw::counterNonce(sendCounter_);
    // Taken only after the appends above, since they may move the buffer; for the same reason
    // start is an index and not a pointer. The length prefix stays readable but is authenticated
    // with the body.
    std::span<std::uint8_t> body(out.data() + start + 3, bodySize);
    kw::Tag tag = kw::aeadSealInPlace(sendKey_, nonce, body, kw::ByteView(out.data() + start, 3));
    out.insert(out.end(), tag.begin(), tag.end());
    lastTickSent_ = next;
    // Must advance with every sealed frame: a nonce used twice under one key breaks the cipher's
    // secrecy, and the receiver counts in step.
    ++sendCounter_;
    bytesSent_ += out.size() - start;
    return true;
}

void FrameCipher::wipeScratch() {
    if (!scratch_.empty()) kw::wipe(scratch_.data(), scratch_.size());
    scratch_.clear();
}

// Drops whatever is still buffered; from here on append ignores input and open keeps failing.
Status FrameCipher::fail() {
    broken_ = true;
    inbound_.clear();
    readPosition_ = 0;
    return Status::failed;
}

// Drops the frames already taken from the front, once per run of opens.
Status FrameCipher::needMore() {
    inbound_.erase(inbound_.begin(), inbound_.begin() + static_cast<std::ptrdiff_t>(readPosition_));
    readPosition_ = 0;
    return Status::notYet;
}

void FrameCipher::append(kw::ByteView received) {
    if (broken_) return;
    // Frames already taken are cut off before new bytes arrive, for a caller that stopped before
    // open returned notYet. Views given out by open point into the plain buffers, not here, so
    // they stay valid.
    if (readPosition_ > 0) needMore();
    inbound_.insert(inbound_.end(), received.begin(), received.end());
}

PlainBuffer& PlainBuffer::operator=(PlainBuffer&& other) noexcept {
    // Without this test, assigning a buffer to itself would wipe its own bytes.
    if (this != &other) {
        release();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

// A block that must grow at least doubles (up to a frame body), so bodies
// that grow a little at a time do not each take a new block.
kw::Bytes& PlainBuffer::room(std::size_t n) {
    if (bytes_.capacity() < n) {
        std::size_t grown = std::max(n, std::min(2 * bytes_.capacity(), maxBodySize));
        // Released before reserving, so the old plain bytes are wiped, where a plain reserve would
        // copy them and free the old block unwiped. The old content is lost; callers fill the
        // block anew.
        release();
        bytes_.reserve(grown);
    }
    bytes_.clear();
    return bytes_;
}

void PlainBuffer::release() {
    bytes_.resize(bytes_.capacity()); // in place: the bytes past the size are wiped too
    if (!bytes_.empty()) kw::wipe(bytes_.data(), bytes_.size());
    kw::Bytes().swap(bytes_);
}

// The plain size leads the LZ form, so the buffer is sized before decoding.
bool FrameCipher::unpack(kw::ByteView& x) {
    const kw::Bytes& body = body_.bytes();
    x = kw::ByteView(body).subspan(1);
    // Reading the first byte needs a body that is not empty, which open ensures by its minimum
    // length. An unpacked body is returned as a view, without a copy.
    if (!(body[0] & 1)) return true;
    kw::Reader r(x);
    std::uint64_t plainSize = r.readLeb128();
    // Bounded before room() is called, so a few bytes cannot claim a huge block. The reader r only
    // peeks: x still starts at the size, which lzDecompress reads again.
    if (r.failed() || plainSize > maxBodySize) return false;
    kw::Bytes& out = unpacked_.room(static_cast<std::size_t>(plainSize));
    if (!kw::lzDecompress(x, out, maxBodySize)) return false;
    x = out;
    return true;
}

// Gives one frame a call, to be repeated until notYet. The messages view points into buffers the
// next open reuses, so it must be consumed before then.
Status FrameCipher::open(std::uint64_t& tick, kw::ByteView& messages) {
    tick = 0;
    messages = {};
    if (broken_) return Status::failed;
    std::size_t available = pendingInbound();
    if (available < 3) return needMore();
    const std::uint8_t* frame = inbound_.data() + readPosition_;
    std::uint32_t length = readLength3(frame);
    if (length == 0 || length > maxFrameLength) return fail();
    if (available < length + 3u) return needMore();
    readPosition_ += length + 3u;
    // The least a frame can hold is a flag byte, one byte of delta and the tag.
    if (length < 2 + tagSize) return fail();
    kw::Nonce nonce = kw::counterNonce(receiveCounter_);
    if (!kw::aeadOpen(receiveKey_, nonce, kw::ByteView(frame + 3, length),
                      body_.room(length - tagSize), kw::ByteView(frame, 3)))
        return fail();
    // Moves on only after a frame has passed authentication, matching the sender's count of one
    // for each frame.
    ++receiveCounter_;
    bytesReceived_ += length + 3u;
    kw::ByteView x;
    if (!unpack(x)) return fail();
    kw::Reader r(x);
    std::uint64_t delta = r.readLeb128();
    if (r.failed()) return fail();
    // The running sum is held at its top rather than wrapping round, so a
    // hostile delta can never move the server's clock backwards.
    tickReceived_ = delta > UINT64_MAX - tickReceived_ ? UINT64_MAX : tickReceived_ + delta;
    tick = tickReceived_;
    // What follows the delta; it is empty for a frame that carries only a tick.
    messages = kw::ByteView(r.cursor(), r.end());
    return Status::done;
}

// Takes one frame without decrypting it. A length of 0 or over the limit fails once the prefix is
// in, without waiting for the body, and notYet changes nothing. From 02 00 00 aa bb cc it puts aa
// bb in out and leaves cc in the buffer.
Status takeFrame(kw::Bytes& buffer, kw::Bytes& out, std::size_t limit) {
    if (buffer.size() < 3) return Status::notYet;
    std::uint32_t length = readLength3(buffer.data());
    if (length == 0 || length > limit) return Status::failed;
    if (buffer.size() < length + 3u) return Status::notYet;
    out.assign(buffer.begin() + 3, buffer.begin() + 3 + length);
    buffer.erase(buffer.begin(), buffer.begin() + 3 + length);
    return Status::done;
}

} // namespace kr::net
