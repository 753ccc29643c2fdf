// Pack files: one read-only file of named entries, each a list of blocks of
// at most 1 MiB stored plain, LZ-compressed or sealed under the process-wide
// pack key. PackReader maps a pack, checks its header and index once at open
// and decodes and checks each block as it is read; PackIndex is the parsed
// header and index, which the updater reads as well.
#pragma once

#include "base/bytes.hpp"
#include "base/mapped_file.hpp"
#include "base/seal.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kw {

constexpr std::uint32_t kPackBlockMax = 1u << 20;            // plain bytes of a block
constexpr std::uint32_t kPackStoredMax = kPackBlockMax + 16; // with the tag of a box
// No entry above this opens: a damaged index could otherwise declare an
// entry of any size, listing one block many times.
constexpr std::uint64_t kPackEntryMax = std::uint64_t(1) << 30;
constexpr std::uint8_t kBlockCompressed = 1; // stored bytes (opened) are the LZ form
constexpr std::uint8_t kBlockSealed = 2;     // stored bytes are a box under the pack key

// Installs the 32-byte pack key (a second call replaces it). It is written
// once at start, before the first pack opens, and only read afterwards, from
// any thread, without a lock.
void setPackKey(KeyView key);
// Removes the key, so that sealed blocks fail again (for tests and tools).
void clearPackKey();
// The installed key, or null.
const Key32* packKey();
// A key as a key file holds it: 32 bytes, or 64 hex digits with optional
// white space around them.
bool parsePackKey(ByteView text, Key32& key);
// Reads a key file and installs its key; false with a message otherwise.
bool loadPackKey(std::string_view path, std::string& error);

struct PackBlock {
    std::uint64_t offset = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t size = 0;
    std::uint64_t hash = 0; // content hash of the plain bytes
    std::uint8_t flags = 0;

    // The stored form of a block (pack_block.cpp): the LZ form when it is
    // shorter than the plain bytes, else the plain bytes; sealed when a key
    // is given. flags receives the flags byte of the form made.
    static Bytes encode(ByteView plain, std::uint64_t hash, const Key32* key, std::uint8_t& flags);
    // Converts a downloaded small form of this block to its stored form in
    // out and checks that it is exactly this block (pack_block.cpp).
    bool fromSmall(ByteView small, Bytes& out) const;
};

struct PackEntry {
    std::string name;
    std::uint8_t kind = 0;
    std::uint64_t size = 0;
    std::vector<std::uint32_t> blocks; // block numbers in reading order
};

struct PackIndex {
    std::uint32_t fileCount = 0;
    std::uint32_t blockCount = 0;
    std::uint64_t indexOffset = 0;
    std::uint64_t indexLength = 0;
    std::vector<PackBlock> blocks;
    std::vector<PackEntry> entries;

    // The header fields from the first 32 bytes.
    bool readHeader(ByteView bytes);
    // Blocks and entries from the index bytes, by the header's counts.
    bool readEntries(ByteView index);
};

// The identity of a pack's contents: follows names, kinds, sizes and block
// hashes, not the order of the index nor how blocks are stored.
std::uint64_t packDigest(const std::vector<PackEntry>& entries,
                         const std::vector<PackBlock>& blocks);

struct PackNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Read-only after open: any number of threads may read at once, each with
// its own output. open and destruction must not overlap with reads.
class PackReader {
  public:
    PackReader() = default;
    PackReader(const PackReader&) = delete;
    PackReader& operator=(const PackReader&) = delete;

    bool open(std::string_view path);
    const PackEntry* find(std::string_view name) const;
    // out receives the entry's plain bytes; cleared on failure.
    bool readEntry(const PackEntry& entry, Bytes& out) const;
    bool read(std::string_view name, Bytes& out) const;
    bool readBlock(const PackBlock& block, Bytes& out) const;
    std::uint64_t digest() const { return packDigest(entries, blocks); }

    MappedFile file; // declared first, so the mapping goes last
    std::vector<PackBlock> blocks;
    std::vector<PackEntry> entries;
    std::unordered_map<std::string, std::uint32_t, PackNameHash, std::equal_to<>> byName;

  private:
    bool appendBlock(const PackBlock& block, Bytes& out, Bytes& scratch) const;
};

} // namespace kw
