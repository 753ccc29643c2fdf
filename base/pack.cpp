// Pack reader: the pack key, the header and index readers, opening, block
// decoding and the digest.
#include "base/pack.hpp"

#include "base/hash.hpp"
#include "base/lz.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kw {

namespace {

Key32 gPackKey;
std::atomic<bool> gHasPackKey{false};

constexpr std::uint64_t kBlockRecordSize = 25;
constexpr std::uint64_t kSmallestEntrySize = 11;

int hexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

void setPackKey(KeyView key) {
    std::memcpy(gPackKey.data(), key.data(), gPackKey.size());
    gHasPackKey.store(true, std::memory_order_release);
}

void clearPackKey() { gHasPackKey.store(false, std::memory_order_release); }

const Key32* packKey() { return gHasPackKey.load(std::memory_order_acquire) ? &gPackKey : nullptr; }

bool parsePackKey(ByteView text, Key32& key) {
    if (text.size() == key.size()) {
        std::memcpy(key.data(), text.data(), key.size());
        return true;
    }
    while (!text.empty() && isSpace(text.front())) text = text.subspan(1);
    while (!text.empty() && isSpace(text.back())) text = text.first(text.size() - 1);
    if (text.size() != 2 * key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

bool loadPackKey(std::string_view path, std::string& error) {
    MappedFile file;
    Key32 key;
    if (!file.open(path)) {
        error = "cannot read the pack key file " + std::string(path);
        return false;
    }
    if (!parsePackKey(file.bytes(), key)) {
        error =
            "the pack key file " + std::string(path) + " holds neither 32 bytes nor 64 hex digits";
        return false;
    }
    setPackKey(key);
    wipe(key.data(), key.size());
    return true;
}

// Header, 32 bytes, little-endian:
//   0  4  magic "KRPK"
//   4  4  version, u32, 1
//   8  4  file count F, u32
//  12  4  block count B, u32
//  16  8  index offset, u64
//  24  8  index length, u64, at least 25 B + 11 F
bool PackIndex::readHeader(ByteView bytes) {
    if (bytes.size() < 32 || std::memcmp(bytes.data(), "KRPK", 4) != 0) return false;
    Reader r(bytes.subspan(4, 28));
    std::uint32_t version = r.readU32();
    fileCount = r.readU32();
    blockCount = r.readU32();
    indexOffset = r.readU64();
    indexLength = r.readU64();
    return version == 1 &&
           indexLength >= kBlockRecordSize * blockCount + kSmallestEntrySize * fileCount;
}

namespace {

// Block record, 25 bytes: offset u64, storedSize u32 (at most 1 MiB + 16),
// size u32 (at most 1 MiB), hash u64, flags u8.
bool readBlockRecord(Reader& r, PackBlock& b) {
    b.offset = r.readU64();
    b.storedSize = r.readU32();
    b.size = r.readU32();
    b.hash = r.readU64();
    b.flags = r.readU8();
    return !r.failed() && b.size <= kPackBlockMax && b.storedSize <= kPackStoredMax;
}

// Entry record: name length LEB128 (at most the bytes left), name, kind u8,
// size u64 (at most kPackEntryMax), block count LEB128 (at most eight times
// the bytes left), block numbers LEB128 each below B. The listed blocks'
// sizes add up to the size exactly.
bool readEntryRecord(Reader& r, const std::vector<PackBlock>& blocks, PackEntry& e) {
    e.name = r.readText();
    e.kind = r.readU8();
    e.size = r.readU64();
    std::uint64_t count = r.readVarint();
    if (r.failed() || e.size > kPackEntryMax) return false;
    // Each number takes a byte at least, so the bytes left bound the list.
    e.blocks.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, r.left())));
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t n = r.readLeb128();
        if (r.failed() || n >= blocks.size()) return false;
        sum += blocks[static_cast<std::size_t>(n)].size;
        if (sum > e.size) return false; // also keeps the sum far from overflow
        e.blocks.push_back(static_cast<std::uint32_t>(n));
    }
    return sum == e.size;
}

} // namespace

// Index: B block records, then F entry records, nothing after the last.
bool PackIndex::readEntries(ByteView index) {
    blocks.clear();
    entries.clear();
    if (index.size() != indexLength) return false;
    Reader r(index);
    // The header check makes the index hold 25 bytes a block and 11 an entry,
    // so these sizes are bounded by bytes that exist.
    blocks.resize(blockCount);
    entries.resize(fileCount);
    bool ok = true;
    for (std::size_t i = 0; ok && i < blocks.size(); ++i) ok = readBlockRecord(r, blocks[i]);
    for (std::size_t i = 0; ok && i < entries.size(); ++i)
        ok = readEntryRecord(r, blocks, entries[i]);
    if (ok && r.atEnd()) return true;
    blocks.clear();
    entries.clear();
    return false;
}

std::uint64_t packDigest(const std::vector<PackEntry>& entries,
                         const std::vector<PackBlock>& blocks) {
    std::vector<const PackEntry*> order(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) order[i] = &entries[i];
    std::stable_sort(order.begin(), order.end(), [](const PackEntry* a, const PackEntry* b) {
        return std::string_view(a->name) < std::string_view(b->name);
    });
    Bytes text;
    for (const PackEntry* e : order) {
        appendText(text, e->name);
        appendByte(text, e->kind);
        appendLE(text, e->size, 8);
        appendVarint(text, e->blocks.size());
        for (std::uint32_t n : e->blocks) appendLE(text, blocks[n].hash, 8);
    }
    return contentHash(text);
}

namespace {

// Whether the block's stored bytes lie inside the file; blocks without stored
// bytes are not placed.
bool insideFile(const PackBlock& b, std::uint64_t fileSize) {
    return b.storedSize == 0 || (b.offset <= fileSize && b.storedSize <= fileSize - b.offset);
}

// The index bytes the header points at: empty when the index length is 0,
// wherever the offset points; false when the range leaves the file.
bool indexRange(ByteView file, const PackIndex& index, ByteView& out) {
    if (index.indexOffset <= file.size() && index.indexLength <= file.size() - index.indexOffset) {
        out = file.subspan(static_cast<std::size_t>(index.indexOffset),
                           static_cast<std::size_t>(index.indexLength));
        return true;
    }
    out = {};
    return index.indexLength == 0;
}

bool readIndex(ByteView file, PackIndex& index) {
    ByteView indexBytes;
    if (file.size() < 32 || !index.readHeader(file.first(32))) return false;
    if (!indexRange(file, index, indexBytes) || !index.readEntries(indexBytes)) return false;
    for (const PackBlock& b : index.blocks)
        if (!insideFile(b, file.size())) return false;
    return true;
}

} // namespace

bool PackReader::open(std::string_view path) {
    byName.clear();
    entries.clear();
    blocks.clear();
    PackIndex index;
    if (!file.open(path)) return false;
    if (!readIndex(file.bytes(), index)) {
        file.close();
        return false;
    }
    blocks = std::move(index.blocks);
    entries = std::move(index.entries);
    for (std::size_t i = 0; i < entries.size(); ++i)
        byName[entries[i].name] = static_cast<std::uint32_t>(i);
    return true;
}

const PackEntry* PackReader::find(std::string_view name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : &entries[it->second];
}

// Appends the block's plain bytes to out; on failure out may hold part of
// them and the caller drops it.
bool PackReader::appendBlock(const PackBlock& b, Bytes& out, Bytes& scratch) const {
    // Records of this reader were placed at open; others are placed here.
    if (!insideFile(b, file.size())) return false;
    ByteView stored;
    if (b.storedSize != 0)
        stored = file.bytes().subspan(static_cast<std::size_t>(b.offset), b.storedSize);
    std::size_t at = out.size();
    if (b.flags & kBlockSealed) {
        const Key32* key = packKey();
        if (key == nullptr || !aeadOpen(*key, counterNonce(b.hash), stored, scratch)) return false;
        stored = scratch;
    }
    if (b.flags & kBlockCompressed) {
        if (!lzDecompressAppend(stored, out, b.size)) return false;
    } else {
        if (stored.size() != b.size) return false;
        out.insert(out.end(), stored.begin(), stored.end());
    }
    if (out.size() - at != b.size) return false;
    // A sealed block's tag already proves it; its hash only makes the nonce.
    return (b.flags & kBlockSealed) || contentHash(ByteView(out).subspan(at)) == b.hash;
}

bool PackReader::readBlock(const PackBlock& block, Bytes& out) const {
    out.clear();
    Bytes scratch;
    if (appendBlock(block, out, scratch)) return true;
    out.clear();
    return false;
}

bool PackReader::readEntry(const PackEntry& entry, Bytes& out) const {
    out.clear();
    out.reserve(static_cast<std::size_t>(std::min(entry.size, kPackEntryMax)));
    Bytes scratch;
    for (std::uint32_t n : entry.blocks) {
        if (n >= blocks.size() || !appendBlock(blocks[n], out, scratch)) {
            out.clear();
            return false;
        }
    }
    return true;
}

bool PackReader::read(std::string_view name, Bytes& out) const {
    const PackEntry* e = find(name);
    if (e == nullptr) {
        out.clear();
        return false;
    }
    return readEntry(*e, out);
}

} // namespace kw
