// Hash functions and the one signature check: BLAKE2b (RFC 7693) with keys and
// short outputs, the 64-bit content hash that names blocks, packs and
// definitions, SHA-512 (FIPS 180-4) and Ed25519 verification (RFC 8032,
// cofactored, with strict decoding of points and S).
#pragma once

#include "base/bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kw {

// Chaining words, the count of bytes hashed so far (including the block being
// compressed) and the buffer that holds a final partial block.
struct Blake2bState {
    std::uint64_t h[8];
    std::uint64_t counter;
    std::uint8_t buffer[128];
};

// Mixes one 128-byte block into the state; `last` marks the final block.
void blake2bCompress(Blake2bState& state, const std::uint8_t* block, bool last);

// The BLAKE2b digest of outLength bytes (1 to 64) under a key of at most 64
// bytes (empty: unkeyed). Any other length gives an empty vector.
Bytes blake2b(ByteView message, std::size_t outLength, ByteView key = {});

// The first 8 bytes, little-endian, of the unkeyed 64-byte BLAKE2b digest.
std::uint64_t contentHash(ByteView bytes);

// Incremental SHA-512. `final` returns the digest and starts the state afresh.
class sha512 {
  public:
    sha512() { init(); }
    void init();
    void update(ByteView bytes);
    std::array<std::uint8_t, 64> final();

  private:
    void compress(const std::uint8_t* block);

    std::uint64_t h_[8];
    std::uint8_t buffer_[128];
    std::size_t fill_;
    std::uint64_t length_; // bytes
};

// True only when signature (R, then S little-endian) is a valid Ed25519
// signature of message under publicKey: strict decoding, S < L, and the
// equation checked after multiplying both sides by the cofactor 8.
bool ed25519Verify(std::span<const std::uint8_t, 32> publicKey, ByteView message,
                   std::span<const std::uint8_t, 64> signature);

} // namespace kw
