// Chunk data of the world file's form on arbitrary bytes; the first byte is
// a tile count hint as the index would give one.
#include "chunk_check.hpp"
#include "world/world_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    kr::world::Chunk c;
    bool ok = kr::world::readChunkData({data + 1, size - 1}, std::size_t(data[0]) * 256, c);
    kr::world::fuzz::check(ok, c);
    return 0;
}
