// Packs as the pack builder writes them (plain, LZ and sealed entries under
// the target's fixed key, a block shared by two entries), each in both of the
// target's forms: a whole file after an odd byte, and after an even byte the
// counts and the index behind a header the target makes.
#include "base/pack.hpp"
#include "fuzz/seeds/sample_bytes.hpp"
#include "fuzz/seeds/seeds.hpp"
#include "tools/packer/lib/pack_writer.hpp"

namespace {

void putBothForms(kwfuzz::Seeds& seeds, const std::string& name, const kw::Bytes& pack) {
    kw::Bytes whole = {1};
    whole.insert(whole.end(), pack.begin(), pack.end());
    seeds.put(name + "-file", whole);
    kw::PackIndex index;
    if (!index.readHeader(pack)) seeds.fail("the builder's pack has no valid header");
    kw::Bytes counts = {0};
    counts.insert(counts.end(), pack.begin() + 8, pack.begin() + 16);
    counts.insert(counts.end(), pack.begin() + static_cast<std::ptrdiff_t>(index.indexOffset),
                  pack.end());
    seeds.put(name + "-index", counts);
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    kw::Key32 key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    const std::vector<kw::Bytes> contents = kwfuzz::sampleContents();
    const kw::packer::EntryOptions plain{false, false}, lz{false, true}, sealed{true, true};
    const kw::packer::EntryOptions choices[] = {plain, lz, sealed};
    std::string error;
    kw::packer::PackWriter mixed;
    mixed.setKey(key);
    for (std::size_t i = 0; i < contents.size(); ++i)
        if (!mixed.add("entry" + std::to_string(i), std::uint8_t(i), contents[i], choices[i % 3],
                       error))
            seeds.fail(error);
    if (!mixed.add("again", 0, contents[2], lz, error)) seeds.fail(error); // the block is shared
    putBothForms(seeds, "mixed", mixed.pack());
    for (std::size_t c = 0; c < 3; ++c) {
        kw::packer::PackWriter one;
        one.setKey(key);
        if (!one.add("only", 1, contents[2], choices[c], error)) seeds.fail(error);
        putBothForms(seeds, "one-" + std::to_string(c), one.pack());
    }
    putBothForms(seeds, "empty", kw::packer::PackWriter().pack());
}
