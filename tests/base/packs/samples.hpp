// Sample inputs for codec tests and benchmarks: real files of this machine
// (binaries, pictures, text) where present, and inputs made here from fixed
// seeds (RGBA pixels, random bytes, runs), so every run sees the same bytes.
#pragma once

#include "base/bytes.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace kwtest {

struct Sample {
    std::string name;
    kw::Bytes bytes;
};

// Real files that exist here, each cut to at most maxBytes, in a fixed order.
std::vector<Sample> machineFiles(std::size_t maxBytes);

// Made inputs: RGBA sprite-like pixels, random bytes, text-like words, a run.
std::vector<Sample> madeInputs(std::size_t bytes);

// Deterministic random bytes from a seed.
kw::Bytes randomBytes(std::size_t n, unsigned seed);

} // namespace kwtest
