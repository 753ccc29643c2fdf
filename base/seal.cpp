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

inline void x25519Body(std::uint8_t* out, const std::uint8_t* scalar, const std::uint8_t* u) {
    Ladder l;
    std::memcpy(l.k, scalar, 32);
    l.k[0] &= 248;
    l.k[31] = (l.k[31] & 127) | 64;
    runLadder(l, feFromBytes(u));
    feToBytes(out, feMul(l.x2, feInvert(l.z2)));
    crypto::wipe(&l, sizeof l);
}

// The whole computation in its own frame, so that x25519 can overwrite that
// frame (and the temporaries the compiler spilled there) afterwards. The
// field arithmetic is inlined throughout (flatten); processors with BMI2 get
// a copy whose wide products use mulx, which leaves the flags and its
// sources alone.
__attribute__((noinline, flatten)) void x25519Frame(std::uint8_t* out, const std::uint8_t* scalar,
                                                    const std::uint8_t* u) {
    x25519Body(out, scalar, u);
}

#if defined(__x86_64__)
__attribute__((noinline, flatten, target("bmi2"))) void
x25519FrameBmi2(std::uint8_t* out, const std::uint8_t* scalar, const std::uint8_t* u) {
    x25519Body(out, scalar, u);
}

bool hasBmi2() {
    static const bool yes = __builtin_cpu_supports("bmi2");
    return yes;
}
#endif

// Zeroes the stack just below the caller's frame, where x25519Frame ran.
__attribute__((noinline)) void burnStack() {
    std::uint8_t area[4096];
    crypto::wipe(area, sizeof area);
}

} // namespace

Key32 x25519(KeyView scalar, KeyView u) {
    Key32 out;
#if defined(__x86_64__)
    if (hasBmi2())
        x25519FrameBmi2(out.data(), scalar.data(), u.data());
    else
#endif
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

namespace {

// Data passes through the cipher and the authenticator a piece at a time,
// so that the authenticator reads what the cipher just wrote from the cache.
constexpr std::size_t passPiece = 8192; // a whole number of cipher blocks

void updatePadded(Poly1305State& p, ByteView bytes) {
    static constexpr std::uint8_t zeros[16] = {};
    poly1305Update(p, bytes);
    if (bytes.size() % 16) poly1305Update(p, ByteView(zeros, 16 - bytes.size() % 16));
}

// The authenticator keyed by the first key stream block, with the associated
// data absorbed; the cipher is left at block 1, where the text starts.
void startAead(ChachaState& chacha, Poly1305State& p, KeyView key, NonceView nonce,
               ByteView associated) {
    chachaSetup(chacha, key, nonce, 0);
    std::uint8_t block[64];
    chachaBlock(chacha, block);
    poly1305Setup(p, KeyView(block, 32));
    crypto::wipe(block, sizeof block);
    updatePadded(p, associated);
}

Tag finishAead(ChachaState& chacha, Poly1305State& p, std::size_t associated,
               std::size_t ciphertext) {
    static constexpr std::uint8_t zeros[16] = {};
    if (ciphertext % 16) poly1305Update(p, ByteView(zeros, 16 - ciphertext % 16));
    std::uint8_t lengths[16];
    store64le(lengths, associated);
    store64le(lengths + 8, ciphertext);
    poly1305Update(p, lengths);
    crypto::wipe(&chacha, sizeof chacha);
    return poly1305Finish(p);
}

bool sameTag(const Tag& tag, const std::uint8_t* other) {
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < 16; ++i) diff |= tag[i] ^ other[i];
    return diff == 0;
}

} // namespace

Tag aeadTag(KeyView key, NonceView nonce, ByteView associated, ByteView ciphertext) {
    ChachaState chacha;
    Poly1305State p;
    startAead(chacha, p, key, nonce, associated);
    poly1305Update(p, ciphertext);
    return finishAead(chacha, p, associated.size(), ciphertext.size());
}

Tag aeadSealInPlace(KeyView key, NonceView nonce, std::span<std::uint8_t> text,
                    ByteView associated) {
    ChachaState chacha;
    Poly1305State p;
    startAead(chacha, p, key, nonce, associated);
    for (std::size_t at = 0; at < text.size(); at += passPiece) {
        std::span<std::uint8_t> piece = text.subspan(at, std::min(passPiece, text.size() - at));
        chachaXor(chacha, piece);
        poly1305Update(p, piece);
    }
    return finishAead(chacha, p, associated.size(), text.size());
}

Bytes aeadSeal(KeyView key, NonceView nonce, ByteView plain, ByteView associated) {
    Bytes box(plain.size() + 16);
    if (!plain.empty()) std::memcpy(box.data(), plain.data(), plain.size());
    Tag tag = aeadSealInPlace(key, nonce, std::span(box.data(), plain.size()), associated);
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
    out.reserve(n);
    ChachaState chacha;
    Poly1305State p;
    startAead(chacha, p, key, nonce, associated);
    // Decrypted before the tag is known, and wiped when it proves wrong.
    for (std::size_t at = 0; at < n; at += passPiece) {
        ByteView piece = box.subspan(at, std::min(passPiece, n - at));
        poly1305Update(p, piece);
        out.insert(out.end(), piece.begin(), piece.end());
        chachaXor(chacha, std::span(out.data() + at, piece.size()));
    }
    if (sameTag(finishAead(chacha, p, associated.size(), n), box.data() + n)) return true;
    crypto::wipe(out.data(), out.size());
    out.clear();
    return false;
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
