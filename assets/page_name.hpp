// Names and size of the sprite page entries of an asset pack: page p is the
// entry "page/" followed by p in at least five digits, 1024 rows of 1024
// RGBA pixels, top row first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr::assets {

constexpr std::size_t kPageBytes = 1024 * 1024 * 4;

// Writes into a buffer the caller keeps, so that lookups need no allocation.
struct PageName {
    char text[16];
    std::size_t size = 0;
    explicit PageName(std::uint32_t page);
    std::string_view view() const { return {text, size}; }
};

inline std::string pageName(std::uint32_t page) { return std::string(PageName(page).view()); }

} // namespace kr::assets
