// Packs grown from the sample contents, for the seed makers of pack readers.
#pragma once

#include "fuzz/seeds/sample_bytes.hpp"
#include "fuzz/seeds/seeds.hpp"
#include "tools/packer/lib/pack_writer.hpp"

namespace kwfuzz {

// Adds the sample contents to one pack builder as entries "entry0", ...;
// after each, each(builder, its number).
template <typename Each>
void growPack(Seeds& seeds, Each each) {
    const std::vector<kw::Bytes> contents = sampleContents();
    std::string error;
    kw::packer::PackWriter writer;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        if (!writer.add("entry" + std::to_string(i), 0, contents[i], {}, error)) seeds.fail(error);
        each(writer, i);
    }
}

} // namespace kwfuzz
