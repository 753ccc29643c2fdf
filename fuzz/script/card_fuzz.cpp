// Module cards from arbitrary bytes: the tokenizer always ends its list with
// the end token, and a card that fails to parse is left untouched.
#include "script/card.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<kr::script::CardToken> tokens;
    std::string error;
    bool ok = kr::script::cardTokens(text, tokens, error);
    if (tokens.empty() || tokens.back().kind != kr::script::CardToken::Kind::End) std::abort();
    if (!ok && error.empty()) std::abort();
    kr::script::ModuleCard card;
    card.name = "untouched";
    card.required = {"kept"};
    if (!kr::script::parseCard(text, card, error)) {
        if (card.name != "untouched" || card.required.size() != 1) std::abort();
    } else if (!kr::script::isModuleName(card.name)) {
        std::abort();
    }
    return 0;
}
