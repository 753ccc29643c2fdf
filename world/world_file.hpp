// The world file (`KWMP`) of an offline world: a read-only mapping of the file
// and an index from chunk keys to where each chunk's data lies. Chunks are
// decoded straight from the mapping on every read; nothing is cached here.
#pragma once

#include "base/mapped_file.hpp"
#include "world/chunk.hpp"
#include "world/keys.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kr::world {

class WorldFile {
  public:
    struct Entry {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        std::uint16_t tileCount = 0;
    };

    // Maps the file and reads its header and index; on failure fills error.
    bool open(std::string_view path, std::string& error);
    // Reads a world file held in memory, which must outlive the reader's use;
    // name stands for the path in error texts.
    bool openBytes(kw::ByteView bytes, std::string_view name, std::string& error);
    // Decodes one chunk; false (out empty) when absent or malformed.
    bool readChunk(int cx, int cy, int z, Chunk& out) const;

    std::size_t chunkCount() const { return index_.size(); }
    const std::unordered_map<std::uint64_t, Entry, KeyHash>& index() const { return index_; }

  private:
    bool readIndex(std::string_view name, std::string& error);

    kw::MappedFile file_;
    kw::ByteView bytes_;
    std::unordered_map<std::uint64_t, Entry, KeyHash> index_;
};

// Decodes chunk data of the world file's form (see world_file.cpp); shared by
// the reader and its fuzz target.
bool readChunkData(kw::ByteView data, std::size_t tileHint, Chunk& out);

} // namespace kr::world
