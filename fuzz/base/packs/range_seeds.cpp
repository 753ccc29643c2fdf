// Range-coded streams of the sample contents, as the site builder writes them.
#include "fuzz/seeds/sample_bytes.hpp"
#include "fuzz/seeds/seeds.hpp"
#include "tools/packer/lib/range_encoder.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    int n = 0;
    for (const kw::Bytes& plain : kwfuzz::sampleContents())
        seeds.put("range-" + std::to_string(n++), kw::packer::rangeCompress(plain));
}
