// The chunk cache file "KWCC": every chunk the server sent, kept on disk as it
// came (compressed) under its key and content hash, so that an offered chunk
// whose hash the file holds is read back instead of asked for. Records are
// appended, a newer record of a key winning; an exact repeat is not written.
// The file has a cap and its index a record bound: near them, or once the
// older records of keys outweigh the newest ones, the file is rewritten a
// step at a time with the newest record of each key, the least recently used
// left out when over the bounds.
#pragma once

#include "base/bytes.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kr::net {

inline constexpr std::uint32_t maxCachedChunk = 1u << 20; // compressed and plain alike
// Dead bytes below this are left in the file: rewriting a small file over
// and over would cost a sync each time for little room.
inline constexpr std::uint64_t cacheSlack = 1u << 20;
inline constexpr std::uint64_t defaultChunkCacheCap = std::uint64_t(256) << 20;
// The index holds one record for each 2 KiB of the cap, and never more than
// this many (about 8 MiB of index): small records fill the count first.
inline constexpr std::uint64_t cacheCapPerRecord = 2048;
inline constexpr std::size_t maxCacheRecords = 1u << 17;

class ChunkCache {
  public:
    struct Entry {
        std::uint64_t hash = 0;
        std::uint64_t offset = 0;      // of the data, past the record's header
        std::uint64_t length : 21 = 0; // at most maxCachedChunk
        // When the record was last written or read: the least recently used
        // go first. Stamps start in file order at open.
        mutable std::uint64_t used : 43 = 0;
    };

    ChunkCache();
    ~ChunkCache();
    ChunkCache(const ChunkCache&) = delete;
    ChunkCache& operator=(const ChunkCache&) = delete;

    // Forgets the index and opens the file at path (made when missing, for
    // the user alone) and indexes its records, keeping at most recordLimit()
    // of them, the last in the file. A rewrite it needs begins and goes on
    // with step(). An empty path, a link, something other than a plain file,
    // a file that cannot be opened or made, or one of another format leaves no
    // cache; a foreign file is left as it was. `cap` bounds the file's bytes.
    void open(const std::string& path, std::uint64_t cap = defaultChunkCacheCap);
    // Closes the file; a rewrite under way is left and its new file removed,
    // the old one staying whole (a new file already in place is completed).
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // The last record of a key, or null.
    const Entry* find(std::uint64_t key) const;
    // Reads an entry's data and decompresses it into plain; false when it does
    // not read back whole, does not decompress within 1 MiB, or its plain
    // bytes do not have the expected content hash. A good read marks the
    // entry used.
    bool read(const Entry& entry, std::uint64_t expectedHash, kw::Bytes& plain);
    // Appends a record unless the key's last record holds these very bytes
    // under this hash; the index learns it only when the whole record was
    // written. Nothing without an open file, or that would take the file past
    // its cap (a rewrite then makes room for the records that follow); a full
    // index forgets its least recently used quarter first.
    void write(std::uint64_t key, std::uint64_t hash, kw::ByteView data);
    // Takes a rewrite under way one step further, copying a few MiB at most
    // for a few milliseconds; the last step puts the new file in place (a
    // crash before leaves the old file whole). Meant for each tick.
    void step();
    bool rewriting() const { return rewrite_ != nullptr; }

    std::uint64_t appendPosition() const { return append_; }
    std::size_t records() const { return index_.size(); }
    std::size_t recordLimit() const { return recordLimit_; }
    std::uint64_t cap() const { return cap_; }
    // Bytes of the records the index points to, headers included.
    std::uint64_t liveBytes() const { return live_; }
    const std::unordered_map<std::uint64_t, Entry>& index() const { return index_; }

  private:
    struct Move {
        std::uint64_t key = 0;
        std::uint64_t to = 0; // the record's place in the new file, 0 until copied
    };
    struct Rewrite;
    bool openFile(const std::string& path);
    void scan(std::uint64_t fileSize);
    void learn(std::uint64_t key, const Entry& entry);
    void forget(std::unordered_map<std::uint64_t, Entry>::iterator it);
    bool holds(const Entry& entry, kw::ByteView data);
    void makeRoomFor(std::uint64_t key);
    void rewriteIfDue();
    std::vector<Move> keepMostUsed(std::size_t count, std::uint64_t bytes);
    bool beginRewrite();
    const std::uint8_t* oldBytes(std::uint64_t at, std::size_t size);
    bool copyNext();
    bool copyRecord(std::unordered_map<std::uint64_t, Entry>::iterator it);
    bool flushRewrite();
    bool settledYet();
    void settleNewFile();
    void switchToNewFile();
    void carryTheRest();
    void letGo(int oldFd);
    void dropRewrite();

    int fd_ = -1;
    std::string path_;
    std::uint64_t cap_ = defaultChunkCacheCap;
    std::size_t recordLimit_ = maxCacheRecords;
    std::unordered_map<std::uint64_t, Entry> index_;
    std::uint64_t append_ = 0; // where the next record goes; 0 without a file
    std::uint64_t live_ = 0;
    std::uint64_t clock_ = 0;    // the last use stamp given
    bool rewriteFailed_ = false; // a failed rewrite is not tried again on this file
    std::unique_ptr<Rewrite> rewrite_;
    std::thread closing_; // the close of a file a rewrite replaced
    kw::Bytes data_;      // compressed bytes of the entry being read
};

} // namespace kr::net
