// "page/%05u" without printf or the locale.
#include "assets/page_name.hpp"

#include <charconv>
#include <cstring>

namespace kr::assets {

PageName::PageName(std::uint32_t page) {
    std::memcpy(text, "page/", 5);
    // Ten digits hold any 32-bit page, so `to_chars` cannot fail and `text` needs at most 15
    // bytes; no terminating zero is written.
    char digits[10];
    const std::size_t n =
        static_cast<std::size_t>(std::to_chars(digits, digits + 10, page).ptr - digits);
    std::size_t at = 5;
    for (std::size_t pad = n; pad < 5; ++pad) text[at++] = '0';
    std::memcpy(text + at, digits, n);
    size = at + n;
}

} // namespace kr::assets
