// Templates as the language files hold them, with the values scripts pass:
// integers and reals into %d, %i, %f and %.Nf, texts into %s, a literal %%,
// placeholders left without a value and values left over, and a "%" that is
// no placeholder.
#include "fuzz/gameapi/tr_words.hpp"
#include "fuzz/gameapi/value_writer.hpp"
#include "fuzz/seeds/seeds.hpp"

#include <string>

namespace {

using namespace fuzzvalues;

kw::Bytes filled(std::string_view templateText, std::initializer_list<Shape> values) {
    if (values.size() > fuzztr::kMostValues) refuse("too many values");
    Writer w(fuzztr::kVocabulary);
    w.byte(values.size());
    for (const Shape& v : values) w.plain(v);
    w.bytes.insert(w.bytes.end(), templateText.begin(), templateText.end());
    return w.bytes;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    const std::pair<const char*, kw::Bytes> inputs[] = {
        {"coins", filled("Ola %s, tens %d moedas.", {text("ana"), number(1250)})},
        {"reals", filled("%.2f%% de %f (%i)", {number(12.345), number(-0.5), number(7)})},
        {"missing", filled("%s e %s e %d", {text("um")})},
        {"leftover", filled("nada a encher", {number(1), boolean(true), nil()})},
        {"odd", filled("100% certo %q %.f %.12f %", {number(2147483648.0), number(1e-300)})},
        {"kinds",
         filled("%s %s %s %d", {boolean(false), nil(), number(1e300), text("\xc3\xa7\xc3\xa3o")})},
    };
    for (const auto& [name, bytes] : inputs) seeds.put(name, bytes);
}
