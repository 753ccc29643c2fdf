// A whole world file on arbitrary bytes: opening never reads outside the
// bytes, and every chunk its index names reads back consistent or refused.
// An input whose first byte is odd gets a valid magic, version and form in
// front of the rest, so that the search reaches the index and the chunks.
#include "chunk_check.hpp"
#include "world/world_file.hpp"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    if (size > 0 && (data[0] & 1)) {
        bytes = {'K', 'W', 'M', 'P', 1, 0, 5, 0};
        bytes.insert(bytes.end(), data + 1, data + size);
    } else {
        bytes.assign(data, data + size);
    }
    kr::world::WorldFile file;
    std::string error;
    if (!file.openBytes(bytes, "fuzz", error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    kr::world::Chunk c;
    for (const auto& [key, entry] : file.index()) {
        int z = kr::world::chunkKeyZ(key), cy = kr::world::chunkKeyY(key),
            cx = kr::world::chunkKeyX(key);
        bool ok = file.readChunk(cx, cy, z, c);
        if (z >= 16 && ok) std::abort();
        kr::world::fuzz::check(ok, c);
    }
    return 0;
}
