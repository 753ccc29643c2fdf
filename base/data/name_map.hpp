// Hash maps keyed by byte text, looked up by string_view without a copy.
// Names hash with 64-bit FNV-1a of their bytes.
#pragma once

#include "base/fnv.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kw::data {

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return static_cast<std::size_t>(fnv1a(s)); }
};

template <typename V>
using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

} // namespace kw::data
