// Pack files: the header and index readers on any bytes, and whole files
// opened through a memory file and read entry by entry (LZ, sealed under a
// fixed key, plain), with the digest. An even first byte puts a valid header
// in front of the rest, so the index rules are reached quickly.
#include "base/pack.hpp"

#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A file in memory that every input is written to, and the fixed key.
struct MemoryFile {
    int fd = memfd_create("pack", 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    MemoryFile() {
        kw::Key32 key;
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
        kw::setPackKey(key);
    }
};

kw::Bytes withHeader(const std::uint8_t* data, std::size_t size) {
    kw::Bytes file = {'K', 'R', 'P', 'K', 1, 0, 0, 0};
    std::size_t counts = size < 8 ? size : 8;
    file.insert(file.end(), data, data + counts);
    file.resize(16, 0);
    kw::appendLE(file, 32, 8);
    kw::appendLE(file, size - counts, 8);
    file.insert(file.end(), data + counts, data + size);
    return file;
}

void readAll(const kw::Bytes& file) {
    kw::PackIndex index;
    if (index.readHeader(file) && index.indexOffset <= file.size() &&
        index.indexLength <= file.size() - index.indexOffset)
        index.readEntries(kw::ByteView(file).subspan(index.indexOffset, index.indexLength));
    static const MemoryFile memory;
    if (ftruncate(memory.fd, 0) != 0 ||
        pwrite(memory.fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size()))
        return;
    kw::PackReader reader;
    if (!reader.open(memory.path)) return;
    kw::Bytes out;
    std::size_t budget = 64 << 20;
    for (const kw::PackEntry& e : reader.entries) {
        if (e.size > budget) continue;
        budget -= e.size;
        if (reader.readEntry(e, out) && out.size() != e.size) std::abort();
    }
    (void)reader.digest();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0)
        readAll(withHeader(data + 1, size - 1));
    else
        readAll(kw::Bytes(data + 1, data + size));
    return 0;
}
