// Sample contents the seed makers share: text that repeats (so LZ finds
// matches) and bytes that do not, at a few lengths.
#pragma once

#include "base/bytes.hpp"

#include <string>
#include <vector>

namespace kwfuzz {

inline std::vector<kw::Bytes> sampleContents() {
    std::vector<kw::Bytes> out;
    out.push_back({});
    const std::string text = "the quick brown fox jumps over the lazy dog; ";
    kw::Bytes repeated;
    while (repeated.size() < 3000) repeated.insert(repeated.end(), text.begin(), text.end());
    out.push_back(kw::Bytes(repeated.begin(), repeated.begin() + 45));
    out.push_back(repeated);
    kw::Bytes noise(700);
    std::uint32_t x = 12345;
    for (std::uint8_t& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    out.push_back(noise);
    kw::Bytes runs(2000, 'a');
    for (std::size_t i = 0; i < runs.size(); i += 97) runs[i] = 'b';
    out.push_back(runs);
    return out;
}

} // namespace kwfuzz
