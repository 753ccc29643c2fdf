// Update plans (".index") of packs as the pack builder writes them.
#include "fuzz/seeds/sample_bytes.hpp"
#include "fuzz/seeds/seeds.hpp"
#include "tools/packer/lib/pack_writer.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    const std::vector<kw::Bytes> contents = kwfuzz::sampleContents();
    std::string error;
    kw::packer::PackWriter writer;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        if (!writer.add("entry" + std::to_string(i), 0, contents[i], {}, error)) seeds.fail(error);
        kw::Bytes plan, small;
        if (!writer.site(plan, small, error)) seeds.fail(error);
        seeds.put("plan-" + std::to_string(i), plan);
    }
}
