// The chunk cache file on arbitrary contents: the bytes go to a file of this
// process, which is opened and indexed; every indexed record is read back
// with its own hash, and whatever decompressed is decoded as a chunk (a hash
// that matches by chance is out of reach). The index must describe records
// that lie whole inside the file.
#include "fuzz/seeds/scratch_folder.hpp"
#include "net/chunk_cache.hpp"
#include "world/chunk.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The file of this process, in a scratch folder removed when the fuzzer ends.
struct ScratchFile {
    fuzzseeds::ScratchFolder folder{"kr-fuzz-chunk-cache"};
    std::string path = (folder.path / "cache.kwcc").string();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile file;
    std::FILE* f = std::fopen(file.path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    kr::net::ChunkCache cache;
    cache.open(file.path);
    if (!cache.isOpen()) {
        if (cache.appendPosition() != 0 || cache.records() != 0) std::abort();
        return 0;
    }
    if (cache.appendPosition() > size && size >= 4) std::abort();
    kw::Bytes plain;
    kr::world::Chunk chunk;
    for (const auto& [key, entry] : cache.index()) {
        if (entry.offset + entry.length > cache.appendPosition()) std::abort();
        cache.read(entry, entry.hash, plain);
        if (!plain.empty()) kr::world::Chunk::readWire(plain, chunk);
    }
    return 0;
}
