// The chunk cache file "KWCC": every chunk the server sent, kept on disk as it
// came (compressed) under its key and content hash, so that an offered chunk
// whose hash the file holds is read back instead of asked for. The file is only
// ever appended to; a newer record of a key wins.
#pragma once

#include "base/bytes.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kr::net {

inline constexpr std::uint32_t maxCachedChunk = 1u << 20; // compressed and plain alike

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

    // Forgets the index and opens the file at path (made when missing) and
    // indexes its records. An empty path, a file that cannot be opened or
    // made, or one of another format leaves no cache; a foreign file is left
    // as it was.
    void open(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // The last record of a key, or null.
    const Entry* find(std::uint64_t key) const;
    // Reads an entry's data and decompresses it into plain; false when it does
    // not read back whole, does not decompress within 1 MiB, or its plain
    // bytes do not have the expected content hash.
    bool read(const Entry& entry, std::uint64_t expectedHash, kw::Bytes& plain);
    // Appends a record; the index learns it only when the whole record was
    // written. Nothing without an open file.
    void write(std::uint64_t key, std::uint64_t hash, kw::ByteView data);

    std::uint64_t appendPosition() const { return append_; }
    std::size_t records() const { return index_.size(); }
    const std::unordered_map<std::uint64_t, Entry>& index() const { return index_; }

  private:
    void scan(std::uint64_t fileSize);

    int fd_ = -1;
    std::unordered_map<std::uint64_t, Entry> index_;
    std::uint64_t append_ = 0; // where the next record goes; 0 without a file
    kw::Bytes data_;           // compressed bytes of the entry being read
};

} // namespace kr::net
