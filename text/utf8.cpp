// UTF-8 decoding: lead byte, continuation bytes, and the refusal of overlong
// forms, surrogates and values above U+10FFFF.
#include "text/utf8.hpp"

namespace kr::text {

std::uint32_t nextCodePoint(std::string_view text, std::size_t& cursor) {
    const auto lead = static_cast<std::uint8_t>(text[cursor]);
    if (lead < 0x80) {
        ++cursor;
        return lead;
    }
    // value starts with the payload bits of the lead byte; least is the smallest value that needs
    // this many bytes. An overlong form falls below it: C0 AF gives 0x2F, less than 0x80.
    std::size_t more;
    std::uint32_t value, least;
    if ((lead & 0xE0) == 0xC0) {
        more = 1, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, value = lead & 0x07, least = 0x10000;
    } else {
        ++cursor;
        return kReplacement;
    }
    // The whole sequence must lie in the text before its bytes are read: E2 80 at the end leaves 2
    // bytes where more is 2, and is refused.
    if (text.size() - cursor <= more) {
        ++cursor;
        return kReplacement;
    }
    for (std::size_t i = 1; i <= more; ++i) {
        const auto b = static_cast<std::uint8_t>(text[cursor + i]);
        if (!isContinuation(b)) {
            ++cursor;
            return kReplacement;
        }
        value = value << 6 | (b & 0x3F);
    }
    if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        ++cursor;
        return kReplacement;
    }
    cursor += more + 1;
    return value;
}

} // namespace kr::text
