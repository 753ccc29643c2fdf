// Key agreement, sealing and random bytes: X25519 (RFC 7748), the ChaCha20
// stream cipher and Poly1305 authenticator (RFC 8439) and their AEAD, the
// counter form of the 12-byte nonce, and random bytes from getrandom.
// Keys are the caller's; these functions do not wipe them.
#pragma once

#include "base/bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kw {

using KeyView = std::span<const std::uint8_t, 32>;
using Key32 = std::array<std::uint8_t, 32>;
using Nonce = std::array<std::uint8_t, 12>;
using NonceView = std::span<const std::uint8_t, 12>;
using Tag = std::array<std::uint8_t, 16>;

// The X25519 function: the clamped scalar times the point with u-coordinate u
// (its top bit ignored), in constant time.
Key32 x25519(KeyView scalar, KeyView u);
Key32 x25519Public(KeyView secret);
// Writes the shared secret into out; false when it is all zero (a peer key of
// small order), in which case out must not be used.
bool x25519Shared(KeyView secret, KeyView peerPublic, std::span<std::uint8_t, 32> out);

// "expand 32-byte k", eight key words, the block counter, three nonce words.
struct ChachaState {
    std::uint32_t words[16];
};

void chachaSetup(ChachaState& state, KeyView key, NonceView nonce, std::uint32_t counter);
// Writes the key stream block of the current counter and advances the counter.
void chachaBlock(ChachaState& state, std::uint8_t out[64]);
// XORs the key stream from the given block counter into bytes, in place. The
// 32-bit counter wraps after 2^32 blocks (256 GiB), far beyond any message here.
void chacha20(KeyView key, NonceView nonce, std::uint32_t counter, std::span<std::uint8_t> bytes);
// XORs the key stream from the state's counter into bytes in place and moves
// the counter past them; only the last piece of a stream may end inside a block.
void chachaXor(ChachaState& state, std::span<std::uint8_t> bytes);

// Clamped r and the pad s in 64-bit words, the accumulator (two words and a
// top limb of a few bits), and a partial block.
struct Poly1305State {
    std::uint64_t r[2];
    std::uint64_t h[3];
    std::uint64_t pad[2];
    std::uint8_t buffer[16];
    std::size_t fill;
};

void poly1305Setup(Poly1305State& state, KeyView key);
// Absorbs `blocks` 16-byte blocks; finalBit is 1 for whole message blocks and
// 0 for the padded last partial block.
void poly1305Blocks(Poly1305State& state, const std::uint8_t* data, std::size_t blocks,
                    std::uint64_t finalBit);
void poly1305Update(Poly1305State& state, ByteView bytes);
// The tag; the state is wiped.
Tag poly1305Finish(Poly1305State& state);
// One-shot form: the tag of bytes under a one-time key.
Tag poly1305(KeyView key, ByteView bytes);

// ChaCha20-Poly1305 (RFC 8439, section 2.8). A box is the ciphertext followed
// by the 16-byte tag.
Tag aeadTag(KeyView key, NonceView nonce, ByteView associated, ByteView ciphertext);
Bytes aeadSeal(KeyView key, NonceView nonce, ByteView plain, ByteView associated = {});
// Encrypts text in place and returns its tag, in one pass over the bytes.
Tag aeadSealInPlace(KeyView key, NonceView nonce, std::span<std::uint8_t> text,
                    ByteView associated = {});
// Clears out; on a box under 16 bytes or a wrong tag returns false with out
// empty, else decrypts into out. box may be out's own bytes.
bool aeadOpen(KeyView key, NonceView nonce, ByteView box, Bytes& out, ByteView associated = {});

// Four zero bytes, then the counter little-endian.
Nonce counterNonce(std::uint64_t counter);

// Fills the buffer from the kernel's generator (getrandom); false on failure,
// with the buffer possibly filled in part. A length of 0 succeeds at once.
bool randomBytes(void* buffer, std::size_t length);

// Zeroes memory in a way the optimiser keeps, for callers' own secrets.
void wipe(void* data, std::size_t length);

} // namespace kw
