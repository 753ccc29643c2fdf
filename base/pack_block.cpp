// Pack blocks for updates: the stored-form encoder, the plan reader and the
// conversion of downloaded small forms, which must rebuild the very block
// the plan describes.
#include "base/pack_block.hpp"

#include "base/hash.hpp"
#include "base/lz.hpp"
#include "base/range.hpp"

namespace kw {

Nonce smallFormNonce(std::uint64_t hash) {
    Nonce nonce = counterNonce(hash);
    for (std::uint8_t& b : nonce) b ^= kSmallNonceXor;
    return nonce;
}

Bytes PackBlock::encode(ByteView plain, std::uint64_t hash, const Key32* key, std::uint8_t& flags) {
    Bytes stored = lzCompress(plain);
    flags = kBlockCompressed;
    if (stored.size() >= plain.size()) {
        stored.assign(plain.begin(), plain.end());
        flags = 0;
    }
    if (key == nullptr) return stored;
    flags |= kBlockSealed;
    return aeadSeal(*key, counterNonce(hash), stored);
}

bool PackBlock::fromSmall(ByteView small, Bytes& out) const {
    out.clear();
    const Key32* key = nullptr;
    Bytes opened, plain;
    if (flags & kBlockSealed) {
        key = packKey();
        if (key == nullptr || !aeadOpen(*key, smallFormNonce(hash), small, opened)) return false;
        small = opened;
    }
    if (!rangeDecompress(small, plain, size)) return false;
    if (plain.size() != size || contentHash(plain) != hash) return false;
    std::uint8_t made = 0;
    out = encode(plain, hash, key, made);
    if (made == flags && out.size() == storedSize) return true;
    out.clear();
    return false;
}

// Plan, all lengths and sizes LEB128:
//   header length (32), header, index length, index (at most the bytes left),
//   then one small size per block (each at most 2 MiB), nothing after.
bool PackPlan::parse(ByteView plan) {
    Reader r(plan);
    ByteView head = r.readSpan(r.readLength());
    ByteView idx = r.readSpan(r.readLength());
    if (r.failed() || head.size() != 32 || !index.readHeader(head) || !index.readEntries(idx))
        return false;
    header.assign(head.begin(), head.end());
    indexBytes.assign(idx.begin(), idx.end());
    smallSizes.assign(index.blocks.size(), 0);
    for (std::uint32_t& size : smallSizes) {
        std::uint64_t v = r.readLeb128();
        if (r.failed() || v > kSmallFormMax) return false;
        size = static_cast<std::uint32_t>(v);
    }
    return r.atEnd();
}

} // namespace kw
