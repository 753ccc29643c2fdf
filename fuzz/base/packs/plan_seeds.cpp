// Update plans (".index") of packs as the pack builder writes them.
#include "fuzz/seeds/sample_packs.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    kwfuzz::growPack(seeds, [&](kw::packer::PackWriter& writer, std::size_t i) {
        kw::Bytes plan, small;
        std::string error;
        if (!writer.site(plan, small, error)) seeds.fail(error);
        seeds.put("plan-" + std::to_string(i), plan);
    });
}
