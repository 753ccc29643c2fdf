// JSON reader on arbitrary bytes: never crashes, and what it reads writes back
// to a text that reads to the same written form.
#include "base/json.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kw::Plain v;
    std::string err;
    if (!kw::json::parse(text, v, err)) {
        if (err.empty()) std::abort();
        return 0;
    }
    std::string once = kw::json::write(v);
    kw::Plain again;
    if (!kw::json::parse(once, again, err) || kw::json::write(again) != once) std::abort();
    return 0;
}
