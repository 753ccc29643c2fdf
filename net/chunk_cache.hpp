// The chunk cache file "KWCC": every chunk the server sent, kept on disk as it
// came (compressed) under its key and content hash, so that an offered chunk
// whose hash the file holds is read back instead of asked for. Records are
// appended, a newer record of a key winning; an exact repeat is not written,
// and once the older records of keys outweigh the newest ones the file is
// rewritten with the newest record of each key.
#pragma once

#include "base/bytes.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kr::net {

inline constexpr std::uint32_t maxCachedChunk = 1u << 20; // compressed and plain alike
// Dead bytes below this are left in the file: rewriting a small file over
// and over would cost a sync each time for little room.
inline constexpr std::uint64_t cacheSlack = 1u << 20;

class ChunkCache {
  public:
    struct Entry {
        std::uint64_t hash = 0;
        std::uint64_t offset = 0; // of the data, past the record's header
        std::uint32_t length = 0;
    };

    ChunkCache() = default;
    ~ChunkCache();
    ChunkCache(const ChunkCache&) = delete;
    ChunkCache& operator=(const ChunkCache&) = delete;

    // Forgets the index and opens the file at path (made when missing, for
    // the user alone) and indexes its records, rewriting it when its dead
    // records pass its live ones. An empty path, a link, something other than
    // a plain file, a file that cannot be opened or made, or one of another
    // format leaves no cache; a foreign file is left as it was.
    void open(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // The last record of a key, or null.
    const Entry* find(std::uint64_t key) const;
    // Reads an entry's data and decompresses it into plain; false when it does
    // not read back whole, does not decompress within 1 MiB, or its plain
    // bytes do not have the expected content hash.
    bool read(const Entry& entry, std::uint64_t expectedHash, kw::Bytes& plain);
    // Appends a record unless the key's last record holds these very bytes
    // under this hash; the index learns it only when the whole record was
    // written. Nothing without an open file.
    void write(std::uint64_t key, std::uint64_t hash, kw::ByteView data);

    std::uint64_t appendPosition() const { return append_; }
    std::size_t records() const { return index_.size(); }
    // Bytes of the records the index points to, headers included.
    std::uint64_t liveBytes() const { return live_; }
    const std::unordered_map<std::uint64_t, Entry>& index() const { return index_; }

  private:
    bool openFile(const std::string& path);
    void scan(std::uint64_t fileSize);
    void learn(std::uint64_t key, const Entry& entry);
    bool holds(const Entry& entry, kw::ByteView data);
    void compactIfWasteful();
    bool compact();

    int fd_ = -1;
    std::string path_;
    std::unordered_map<std::uint64_t, Entry> index_;
    std::uint64_t append_ = 0; // where the next record goes; 0 without a file
    std::uint64_t live_ = 0;
    bool compactFailed_ = false; // a failed rewrite is not tried again on this file
    kw::Bytes data_;             // compressed bytes of the entry being read
};

} // namespace kr::net
