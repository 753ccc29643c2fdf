// Chunk cache files written by the cache itself: the world builder's chunks
// in the server's encoding, LZ-packed under their content hashes, one key
// written twice (the later record wins).
#include "base/hash.hpp"
#include "base/lz.hpp"
#include "fuzz/seeds/seeds.hpp"
#include "fuzz/world/world_seeds.hpp"
#include "net/chunk_cache.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

void makeSeeds(kwfuzz::Seeds& seeds) {
    const std::string path = std::filesystem::temp_directory_path().string() +
                             "/kr-chunk-cache-seed-" + std::to_string(::getpid());
    std::filesystem::remove(path);
    kr::worldbuild::World w = kwfuzz::sampleWorld();
    {
        kr::net::ChunkCache cache;
        cache.open(path);
        if (!cache.isOpen()) seeds.fail("cannot make a chunk cache at " + path);
        std::uint64_t key = 1;
        for (const kr::worldbuild::ChunkRecord& c : w.chunks()) {
            kw::Bytes wire = kr::worldbuild::encodeWire(w.chunk(c.cx, c.cy, c.floor));
            cache.write(key++, kw::contentHash(wire), kw::lzCompress(wire));
        }
        kw::Bytes again = kr::worldbuild::encodeWire({{2, 3, 0, {{100, 0}}}});
        cache.write(1, kw::contentHash(again), kw::lzCompress(again));
    }
    std::ifstream in(path, std::ios::binary);
    kw::Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    seeds.put("cache", file);
}
