// Packs for the font set and picture cache suites, written by the pack
// builder into the test's temporary folder, entries in the order given.
#pragma once

#include "tools/packer/lib/pack_writer.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace krtest {

using PackEntries = std::vector<std::pair<std::string, kw::Bytes>>;

inline std::string writePack(const PackEntries& entries, const std::string& tag = "") {
    kw::packer::PackWriter w;
    std::string error;
    for (const auto& [name, bytes] : entries)
        EXPECT_TRUE(w.add(name, 0, bytes, {}, error)) << error;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string path =
        ::testing::TempDir() + test->test_suite_name() + "_" + test->name() + tag + ".pack";
    EXPECT_TRUE(w.write(path, false, error)) << error;
    return path;
}

} // namespace krtest
