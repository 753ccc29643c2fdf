// X25519 (RFC 7748), Poly1305 and the ChaCha20-Poly1305 AEAD (RFC 8439),
// counter nonces and random bytes. Secret intermediates (clamped scalars,
// ladder state, one-time Poly1305 keys) are wiped before returning.
#include "base/seal.hpp"

#include "base/crypto_bits.hpp"
#include "base/field25519.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/random.h>

namespace kw {
namespace {

using namespace crypto;

// The Montgomery ladder's secret state, kept together so it is wiped together.
struct Ladder {
    std::uint8_t k[32];
    Fe x2, z2, x3, z3;
};

// One ladder step (RFC 7748 section 5) on copies held in registers.
inline void ladderStep(Fe& x2, Fe& z2, Fe& x3, Fe& z3, const Fe& x1) {
    Fe a = feAdd(x2, z2), b = feSubLoose(x2, z2);
    Fe aa = feSquare(a), bb = feSquare(b);
    Fe e = feSubLoose(aa, bb);
    Fe da = feMul(feSubLoose(x3, z3), a), cb = feMul(feAdd(x3, z3), b);
    x3 = feSquare(feAdd(da, cb));
    z3 = feMul(x1, feSquare(feSubLoose(da, cb)));
    x2 = feMul(aa, bb);
    z2 = feMul(e, feAdd(aa, feMulSmall(e, 121665)));
}

void runLadder(Ladder& l, const Fe& x1) {
    Fe x2 = feFromInt(1), z2 = feFromInt(0), x3 = x1, z3 = feFromInt(1);
    std::uint64_t swap = 0;
    for (int t = 254; t >= 0; --t) {
        std::uint64_t bit = (l.k[t >> 3] >> (t & 7)) & 1;
        swap ^= bit;
        feSwap(x2, x3, swap);
        feSwap(z2, z3, swap);
        swap = bit;
        ladderStep(x2, z2, x3, z3, x1);
    }
    feSwap(x2, x3, swap);
    feSwap(z2, z3, swap);
    l.x2 = x2, l.z2 = z2, l.x3 = x3, l.z3 = z3;
}

constexpr std::uint8_t basePoint[32] = {9};

} // namespace

namespace {

// The whole computation in its own frame, so that x25519 can overwrite that
// frame (and the temporaries the compiler spilled there) afterwards.
__attribute__((noinline)) void x25519Frame(std::uint8_t* out, const std::uint8_t* scalar,
                                           const std::uint8_t* u) {
    Ladder l;
    std::memcpy(l.k, scalar, 32);
    l.k[0] &= 248;
    l.k[31] = (l.k[31] & 127) | 64;
    runLadder(l, feFromBytes(u));
    feToBytes(out, feMul(l.x2, feInvert(l.z2)));
    crypto::wipe(&l, sizeof l);
}

// Zeroes the stack just below the caller's frame, where x25519Frame ran.
__attribute__((noinline)) void burnStack() {
    std::uint8_t area[4096];
    crypto::wipe(area, sizeof area);
}

} // namespace

Key32 x25519(KeyView scalar, KeyView u) {
    Key32 out;
    x25519Frame(out.data(), scalar.data(), u.data());
    burnStack();
    return out;
}

Key32 x25519Public(KeyView secret) { return x25519(secret, KeyView(basePoint)); }

bool x25519Shared(KeyView secret, KeyView peerPublic, std::span<std::uint8_t, 32> out) {
    Key32 shared = x25519(secret, peerPublic);
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < 32; ++i) out[i] = shared[i], any |= shared[i];
    crypto::wipe(shared.data(), shared.size());
    return any != 0;
}

// Poly1305 in 44-, 44- and 42-bit limbs with 128-bit products.

namespace {
constexpr std::uint64_t mask44 = (std::uint64_t(1) << 44) - 1;
constexpr std::uint64_t mask42 = (std::uint64_t(1) << 42) - 1;
} // namespace

void poly1305Setup(Poly1305State& state, KeyView key) {
    std::uint64_t t0 = load64le(key.data()), t1 = load64le(key.data() + 8);
    state.r[0] = t0 & 0xffc0fffffff;
    state.r[1] = ((t0 >> 44) | (t1 << 20)) & 0xfffffc0ffff;
    state.r[2] = (t1 >> 24) & 0x00ffffffc0f;
    state.h[0] = state.h[1] = state.h[2] = 0;
    state.pad[0] = load64le(key.data() + 16);
    state.pad[1] = load64le(key.data() + 24);
    state.fill = 0;
}

void poly1305Blocks(Poly1305State& state, const std::uint8_t* data, std::size_t blocks,
                    std::uint64_t finalBit) {
    const std::uint64_t hibit = finalBit << 40;
    const std::uint64_t r0 = state.r[0], r1 = state.r[1], r2 = state.r[2];
    const std::uint64_t s1 = r1 * (5 << 2), s2 = r2 * (5 << 2);
    std::uint64_t h0 = state.h[0], h1 = state.h[1], h2 = state.h[2];
    for (; blocks > 0; --blocks, data += 16) {
        std::uint64_t t0 = load64le(data), t1 = load64le(data + 8);
        h0 += t0 & mask44;
        h1 += ((t0 >> 44) | (t1 << 20)) & mask44;
        h2 += ((t1 >> 24) & mask42) | hibit;
        u128 d0 = u128(h0) * r0 + u128(h1) * s2 + u128(h2) * s1;
        u128 d1 = u128(h0) * r1 + u128(h1) * r0 + u128(h2) * s2;
        u128 d2 = u128(h0) * r2 + u128(h1) * r1 + u128(h2) * r0;
        std::uint64_t c = static_cast<std::uint64_t>(d0 >> 44);
        h0 = static_cast<std::uint64_t>(d0) & mask44;
        d1 += c;
        c = static_cast<std::uint64_t>(d1 >> 44);
        h1 = static_cast<std::uint64_t>(d1) & mask44;
        d2 += c;
        c = static_cast<std::uint64_t>(d2 >> 42);
        h2 = static_cast<std::uint64_t>(d2) & mask42;
        h0 += c * 5;
        h1 += h0 >> 44;
        h0 &= mask44;
    }
    state.h[0] = h0, state.h[1] = h1, state.h[2] = h2;
}

void poly1305Update(Poly1305State& state, ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    if (left == 0) return; // an empty view may carry a null pointer
    if (state.fill > 0) {
        std::size_t take = std::min(left, 16 - state.fill);
        std::memcpy(state.buffer + state.fill, p, take);
        state.fill += take, p += take, left -= take;
        if (state.fill < 16) return;
        poly1305Blocks(state, state.buffer, 1, 1);
        state.fill = 0;
    }
    poly1305Blocks(state, p, left / 16, 1);
    p += left / 16 * 16, left %= 16;
    if (left > 0) std::memcpy(state.buffer, p, left);
    state.fill = left;
}

Tag poly1305Finish(Poly1305State& state) {
    if (state.fill > 0) {
        state.buffer[state.fill] = 1;
        std::memset(state.buffer + state.fill + 1, 0, 15 - state.fill);
        poly1305Blocks(state, state.buffer, 1, 0);
    }
    std::uint64_t h0 = state.h[0], h1 = state.h[1], h2 = state.h[2], c;
    // full carry, then h - p chosen in constant time when h >= p
    c = h1 >> 44, h1 &= mask44, h2 += c;
    c = h2 >> 42, h2 &= mask42, h0 += c * 5;
    c = h0 >> 44, h0 &= mask44, h1 += c;
    c = h1 >> 44, h1 &= mask44, h2 += c;
    c = h2 >> 42, h2 &= mask42, h0 += c * 5;
    c = h0 >> 44, h0 &= mask44, h1 += c;
    std::uint64_t g0 = h0 + 5;
    c = g0 >> 44, g0 &= mask44;
    std::uint64_t g1 = h1 + c;
    c = g1 >> 44, g1 &= mask44;
    std::uint64_t g2 = h2 + c - (std::uint64_t(1) << 42);
    std::uint64_t keep = (g2 >> 63) - 1; // all ones when h >= p
    h0 = (h0 & ~keep) | (g0 & keep);
    h1 = (h1 & ~keep) | (g1 & keep);
    h2 = (h2 & ~keep) | (g2 & keep);
    // + s mod 2^128
    std::uint64_t t0 = state.pad[0], t1 = state.pad[1];
    h0 += t0 & mask44;
    c = h0 >> 44, h0 &= mask44;
    h1 += (((t0 >> 44) | (t1 << 20)) & mask44) + c;
    c = h1 >> 44, h1 &= mask44;
    h2 += ((t1 >> 24) & mask42) + c;
    h2 &= mask42;
    Tag tag;
    store64le(tag.data(), h0 | (h1 << 44));
    store64le(tag.data() + 8, (h1 >> 20) | (h2 << 24));
    crypto::wipe(&state, sizeof state);
    return tag;
}

Tag poly1305(KeyView key, ByteView bytes) {
    Poly1305State state;
    poly1305Setup(state, key);
    poly1305Update(state, bytes);
    return poly1305Finish(state);
}

namespace {

void updatePadded(Poly1305State& p, ByteView bytes) {
    static constexpr std::uint8_t zeros[16] = {};
    poly1305Update(p, bytes);
    if (bytes.size() % 16) poly1305Update(p, ByteView(zeros, 16 - bytes.size() % 16));
}

} // namespace

Tag aeadTag(KeyView key, NonceView nonce, ByteView associated, ByteView ciphertext) {
    ChachaState chacha;
    chachaSetup(chacha, key, nonce, 0);
    std::uint8_t block[64];
    chachaBlock(chacha, block);
    Poly1305State p;
    poly1305Setup(p, KeyView(block, 32));
    crypto::wipe(block, sizeof block);
    crypto::wipe(&chacha, sizeof chacha);
    updatePadded(p, associated);
    updatePadded(p, ciphertext);
    std::uint8_t lengths[16];
    store64le(lengths, associated.size());
    store64le(lengths + 8, ciphertext.size());
    poly1305Update(p, lengths);
    return poly1305Finish(p);
}

Bytes aeadSeal(KeyView key, NonceView nonce, ByteView plain, ByteView associated) {
    Bytes box(plain.size() + 16);
    if (!plain.empty()) std::memcpy(box.data(), plain.data(), plain.size());
    std::span<std::uint8_t> text(box.data(), plain.size());
    chacha20(key, nonce, 1, text);
    Tag tag = aeadTag(key, nonce, associated, text);
    std::memcpy(box.data() + plain.size(), tag.data(), 16);
    return box;
}

bool aeadOpen(KeyView key, NonceView nonce, ByteView box, Bytes& out, ByteView associated) {
    Bytes copy; // a box inside out's storage (opening in place) is read from a copy
    std::less<const std::uint8_t*> before;
    if (!box.empty() && !before(box.data(), out.data()) &&
        before(box.data(), out.data() + out.capacity())) {
        copy.assign(box.begin(), box.end());
        box = copy;
    }
    out.clear();
    if (box.size() < 16) return false;
    const std::size_t n = box.size() - 16;
    Tag tag = aeadTag(key, nonce, associated, box.first(n));
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < 16; ++i) diff |= tag[i] ^ box[n + i];
    if (diff != 0) return false;
    out.assign(box.begin(), box.begin() + static_cast<std::ptrdiff_t>(n));
    chacha20(key, nonce, 1, out);
    return true;
}

Nonce counterNonce(std::uint64_t counter) {
    Nonce n{};
    store64le(n.data() + 4, counter);
    return n;
}

bool randomBytes(void* buffer, std::size_t length) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (length > 0) {
        std::size_t piece = length < (std::size_t(1) << 30) ? length : std::size_t(1) << 30;
        ssize_t got = getrandom(p, piece, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got, length -= static_cast<std::size_t>(got);
    }
    return true;
}

void wipe(void* data, std::size_t length) { crypto::wipe(data, length); }

} // namespace kw
