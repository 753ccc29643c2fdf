// Installed packs as the pack builder writes them, less the magic and
// version the target puts in front: one entry, several, and a block shared
// by two entries.
#include "fuzz/seeds/sample_packs.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    kwfuzz::growPack(seeds, [&](kw::packer::PackWriter& writer, std::size_t i) {
        std::string error;
        if (i == 2 && !writer.add("again", 0, kwfuzz::sampleContents()[2], {}, error))
            seeds.fail(error);
        kw::Bytes pack = writer.pack();
        seeds.put("pack-" + std::to_string(i), kw::ByteView(pack).subspan(8));
    });
}
