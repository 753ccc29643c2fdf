// Packs for the font set and picture cache suites, written by the pack
// builder into the test's scratch folder, entries in the order given.
#pragma once

#include "tests/scratch_folder.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace krtest {

using PackEntries = std::vector<std::pair<std::string, kw::Bytes>>;

// Writes the next pack of the folder (1.pack, 2.pack, ...); its path.
inline std::string writePack(const kwtest::ScratchFolder& folder, int& written,
                             const PackEntries& entries) {
    kw::packer::PackWriter w;
    std::string error;
    for (const auto& [name, bytes] : entries)
        EXPECT_TRUE(w.add(name, 0, bytes, {}, error)) << error;
    const std::string path = folder.file(std::to_string(++written) + ".pack");
    EXPECT_TRUE(w.write(path, false, error)) << error;
    return path;
}

} // namespace krtest
