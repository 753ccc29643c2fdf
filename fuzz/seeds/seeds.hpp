// Seed makers of the fuzz targets: each target's maker writes valid inputs,
// made by our own builders, into the folder the build gives it; the smoke run
// starts from them. A maker defines makeSeeds and links seed_main.cpp.
#pragma once

#include "base/bytes.hpp"

#include <string>
#include <string_view>

namespace kwfuzz {

class Seeds {
  public:
    explicit Seeds(std::string folder) : folder_(std::move(folder)) {}
    // Writes one seed; a failed write fails the maker (and so the build).
    void put(std::string_view name, kw::ByteView bytes);
    void put(std::string_view name, std::string_view text);
    // A build step that failed: the maker ends with this message.
    [[noreturn]] void fail(std::string_view why);

  private:
    std::string folder_;
};

} // namespace kwfuzz

void makeSeeds(kwfuzz::Seeds& seeds);
