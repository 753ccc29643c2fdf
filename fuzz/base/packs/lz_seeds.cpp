// LZ streams of the sample contents, as the compressor writes them.
#include "base/lz.hpp"
#include "fuzz/seeds/sample_bytes.hpp"
#include "fuzz/seeds/seeds.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    int n = 0;
    for (const kw::Bytes& plain : kwfuzz::sampleContents())
        seeds.put("lz-" + std::to_string(n++), kw::lzCompress(plain));
}
