// An installed pack of arbitrary bytes: open never reads outside the file,
// and every block find gives lies inside it. The input's first 24 bytes are
// the header's counts, offset and length behind a right magic and version,
// so the fuzzer reaches the index at once.
#include "fuzz/seeds/scratch_folder.hpp"
#include "site/local_pack.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzzseeds::ScratchFolder scratch("fuzz-local-pack");
    static const std::string path = (scratch.path / "installed.pack").string();
    if (size < 24) return 0;
    std::vector<std::uint8_t> file = {'K', 'R', 'P', 'K', 1, 0, 0, 0};
    file.insert(file.end(), data, data + size);
    data = file.data();
    size = file.size();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    kr::net::LocalPack pack;
    pack.open(path);
    kw::PackIndex index;
    if (size >= 32 && index.readHeader({data, 32}) && index.indexOffset <= size &&
        index.indexLength <= size - index.indexOffset &&
        index.readEntries(
            {data + index.indexOffset, static_cast<std::size_t>(index.indexLength)})) {
        for (const kw::PackBlock& b : index.blocks) {
            const kw::PackBlock* found = pack.find(b);
            if (!found) continue;
            kw::ByteView stored = pack.stored(*found);
            if (stored.size() != found->storedSize) std::abort();
            volatile std::uint8_t sum = 0;
            for (std::uint8_t byte : stored) sum = sum + byte; // reads every stored byte
        }
    }
    return 0;
}
