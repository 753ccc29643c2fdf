// Template filling on arbitrary templates and values: the first byte says how
// many plain values follow (raw doubles, chosen and small numbers, texts,
// booleans, nil), the rest is the template.
#include "fuzz/gameapi/tr_words.hpp"
#include "gameapi/language_functions.hpp"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzztr;
    fuzzvalues::Bytes b{data, size};
    std::vector<kr::script::Value> values(b.next() % (kMostValues + 1));
    for (kr::script::Value& v : values)
        fuzzvalues::plainValue(b, b.next() % fuzzvalues::FirstTable, kVocabulary, v);
    std::string_view text(reinterpret_cast<const char*>(b.p), b.n);
    std::string out = kr::script::fillTemplate(text, values);
    // Every template byte that is not part of a placeholder is copied once at
    // most; fixed numbers add at most a few hundred bytes each.
    if (out.size() > text.size() * 400 + 400) __builtin_trap();
    return 0;
}
