// Fuzz target: UTF-8 decoding and the colour markup over any text; runs lie
// in order inside the shown text, which never holds a carriage return, and
// decoding always moves on.
#include "text/text_block.hpp"
#include "text/utf8.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t before = i;
        const std::uint32_t c = kr::text::nextCodePoint(text, i);
        if (i <= before || i > text.size() || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            std::abort();
    }
    kr::ui::TextBlock block;
    kr::ui::buildTextBlock(block, text, [](std::string_view name, std::uint32_t& color) {
        color = 0xff000000u | std::uint32_t(name.size());
        return name.size() % 2 == 1;
    });
    if (block.text.size() > text.size() || block.text.find('\r') != std::string::npos) std::abort();
    std::uint64_t at = 0;
    for (const kr::ui::TextRun& r : block.runs) {
        if (r.start < at || r.end <= r.start || r.end > block.text.size()) std::abort();
        at = r.end;
    }
    return 0;
}
