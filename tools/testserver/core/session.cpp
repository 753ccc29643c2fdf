// Keys: dh1 = X25519(static secret, client key), dh2 = X25519(ephemeral
// secret, client key); BLAKE2b-512 keyed with dh1 || dh2 over the label, the
// hello payload and the reply payload. The client sends with the first half,
// so the server receives with it.
#include "tools/testserver/core/session.hpp"

#include "net/protocol.hpp"
#include "tools/testserver/core/lz.hpp"

#include <cstring>
#include <sodium.h>

namespace kr::testserver {

namespace {

// Runs the server's end of the encrypted connection: it turns a client's hello into two session
// keys, then seals and opens frames with ChaCha20-Poly1305. takeHello must succeed first, since it
// makes the reply and both keys; after that replyFrame gives the client what it needs to derive
// the same keys. Each direction has its own key, frame counter and tick sum, so frames must reach
// the peer complete and in the order they were sealed.
constexpr std::size_t frameLimit = 1u << 20;

// The counter fills the last eight bytes, low byte first, and the first four stay zero: counter
// 258 gives n[4] = 2 and n[5] = 1. A nonce must not repeat under one key, hence one count per
// frame.
std::array<std::uint8_t, 12> nonceOf(std::uint64_t counter) {
    std::array<std::uint8_t, 12> n{};
    for (int i = 0; i < 8; ++i) n[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    return n;
}

// Low byte first, so 2E 00 00 is 46. The caller must have checked that three bytes are there.
std::uint32_t length3(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }

} // namespace

Key publicKeyOf(const Key& secret) {
    Key pub{};
    crypto_scalarmult_base(pub.data(), secret.data());
    return pub;
}

Session::Session(const Key& staticSecret, const Key& ephemeralSecret)
    : staticSecret_(staticSecret), ephemeralSecret_(ephemeralSecret) {}

int Session::takeHello(Bytes& in, std::string& error) {
    if (in.size() < 3) return 1;
    std::uint32_t n = length3(in.data());
    // The length is judged before the rest has arrived, so a wrong one fails at once. 46 is 4
    // bytes of magic, 2 of version, 8 of constant and 32 of key.
    if (n != 46) return error = "the hello is " + std::to_string(n) + " bytes long", 2;
    if (in.size() < 49) return 1;
    In hello(in.data() + 3, 46);
    bool magic = std::memcmp(in.data() + 3, "KWL1", 4) == 0;
    hello.p += 4;
    std::uint64_t version = hello.get(2), constant = hello.get(8);
    if (!magic || version != 4 || constant != kr::net::protocolConstant)
        return error = "the hello is not this protocol", 2;
    // Points into `in`, so the bytes may be erased only after the last use of the key.
    const std::uint8_t* clientKey = hello.p;
    Key pub = publicKeyOf(ephemeralSecret_);
    reply_.assign(pub.begin(), pub.end());
    std::uint8_t dh[64];
    // libsodium returns nonzero when the shared result is all zero, which a client key of small
    // order causes.
    if (crypto_scalarmult(dh, staticSecret_.data(), clientKey) != 0 ||
        crypto_scalarmult(dh + 32, ephemeralSecret_.data(), clientKey) != 0)
        return error = "the client key is weak", 2;
    Out material;
    // 17 is the label's length without its closing zero byte. Both ends must hash exactly the same
    // bytes to get the same keys.
    material.raw("KWL1 session keys", 17).raw(in.data() + 3, 46).raw(reply_.data(), 32);
    std::uint8_t digest[64];
    crypto_generichash(digest, 64, material.bytes.data(), material.bytes.size(), dh, 64);
    std::memcpy(receiveKey_.data(), digest, 32);
    std::memcpy(sendKey_.data(), digest + 32, 32);
    // Bytes behind the hello stay in the buffer for open().
    in.erase(in.begin(), in.begin() + 49);
    return 0;
}

Bytes Session::replyFrame() const {
    Out o;
    o.put(reply_.size(), 3).raw(reply_.data(), reply_.size());
    return o.bytes;
}

Bytes Session::seal(const Bytes& messages, std::uint64_t tick, Packing packing) {
    // The tick sent can't run backwards: after 10, a call with 7 sends delta 0 and stays at 10.
    std::uint64_t next = std::max(tick, lastTickSent_);
    Out x;
    x.num(next - lastTickSent_).raw(messages.data(), messages.size());
    lastTickSent_ = next;
    Bytes body{0};
    Bytes packed;
    if (packing == Packing::lz || (packing == Packing::asClient && x.bytes.size() >= 256)) {
        packed = lzPack(x.bytes.data(), x.bytes.size());
        // Forced packing keeps the packed form even when it is larger; asClient falls back to
        // plain.
        if (packing == Packing::lz || packed.size() < x.bytes.size()) body[0] = 1;
    }
    const Bytes& rest = body[0] ? packed : x.bytes;
    body.insert(body.end(), rest.begin(), rest.end());
    return sealBody(body);
}

Bytes Session::sealBody(const Bytes& body) {
    Bytes frame(3 + body.size() + 16);
    // The length counts the 16-byte tag but not the prefix: a 2-byte body gives 18 in a 21-byte
    // frame. The prefix is authenticated too, so it is written before encrypting.
    std::uint32_t n = static_cast<std::uint32_t>(body.size() + 16);
    frame[0] = n & 0xFF, frame[1] = (n >> 8) & 0xFF, frame[2] = (n >> 16) & 0xFF;
    auto nonce = nonceOf(sendCounter_++);
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(frame.data() + 3, &written, body.data(), body.size(),
                                              frame.data(), 3, nullptr, nonce.data(),
                                              sendKey_.data());
    return frame;
}

int Session::open(Bytes& in, OpenedFrame& out, std::string& error) {
    if (in.size() < 3) return 1;
    std::uint32_t n = length3(in.data());
    // 18 is the tag, the flag byte and at least one byte of tick.
    if (n < 18 || n > frameLimit) return error = "a frame of " + std::to_string(n) + " bytes", 2;
    if (in.size() < n + 3u) return 1;
    Bytes body(n - 16);
    auto nonce = nonceOf(receiveCounter_);
    unsigned long long got = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(body.data(), &got, nullptr, in.data() + 3, n,
                                                  in.data(), 3, nonce.data(),
                                                  receiveKey_.data()) != 0)
        return error = "a frame did not open", 2;
    // Frame and counter advance only once the tag has matched; a failure further down comes after
    // the frame has been consumed.
    in.erase(in.begin(), in.begin() + n + 3);
    out.counter = receiveCounter_++;
    out.flag = body[0];
    Bytes x;
    if (!(body[0] & 1))
        x.assign(body.begin() + 1, body.end());
    else if (!lzUnpack(body.data() + 1, body.size() - 1, 4u << 20, x))
        return error = "a compressed body did not unpack", 2;
    In r(x);
    std::uint64_t delta = r.num();
    if (r.bad) return error = "a frame without its tick", 2;
    tickReceived_ += delta;
    out.tick = tickReceived_;
    out.messages.assign(r.p, r.end);
    return 0;
}

} // namespace kr::testserver
