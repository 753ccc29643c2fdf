// Template filling on arbitrary templates and values: the first byte says how
// many values follow (each a kind byte and its payload: raw doubles, texts,
// booleans, nil), the rest is the template.
#include "gameapi/language_functions.hpp"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t at = 1;
    std::vector<kr::script::Value> values;
    for (int i = 0; i < data[0] % 8 && at < size; ++i) {
        std::uint8_t kind = data[at++];
        if (kind % 4 == 0 && at + 8 <= size) {
            double n;
            std::memcpy(&n, data + at, 8);
            at += 8;
            values.emplace_back(n);
        } else if (kind % 4 == 1 && at < size) {
            std::size_t wanted = data[at++] % 16;
            std::size_t length = std::min<std::size_t>(wanted, size - at);
            values.emplace_back(std::string(reinterpret_cast<const char*>(data + at), length));
            at += length;
        } else if (kind % 4 == 2) {
            values.push_back(kr::script::Value::fromBool(kind & 8));
        } else {
            values.emplace_back();
        }
    }
    std::string_view text(reinterpret_cast<const char*>(data + at), size - at);
    std::string out = kr::script::fillTemplate(text, values);
    // Every template byte that is not part of a placeholder is copied once at
    // most; fixed numbers add at most a few hundred bytes each.
    if (out.size() > text.size() * 400 + 400) __builtin_trap();
    return 0;
}
