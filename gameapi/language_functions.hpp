// The language and time functions: kr.tr (translate and fill a template),
// kr.lang, kr.setLang and kr.time, over a small context so they need no
// application object. The application supplies its language through the
// context's functions.
#pragma once

#include "script/host.hpp"
#include "script/settings.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kr::script {

struct LanguageContext {
    Host& host;
    // The translation of a text in the current language (the text itself
    // when there is none).
    std::function<std::string(const std::string&)> translate = {};
    std::function<std::string()> code = {};
    // Changes the language when the code differs from the current one: sets
    // and stores it, retranslates the interface, raises "lang.change".
    std::function<void(const std::string&)> change = {};
    // Where kr.setLang saves the choice (client.lang); none: not saved.
    Settings* settings = nullptr;
    // Robot runs: the frame clock in seconds; the time of day then runs from
    // noon. Empty in windowed runs.
    std::function<double()> robotSeconds = {};
    // kr.map.pointer, what lies under the pointer on the map; offered in
    // its place when set (runs with a map).
    std::function<void(Call&)> pointer = {};
};

// The four language codes.
bool isLanguageCode(std::string_view code);

// Fills a template's placeholders (%d %i %s %f %.Nf %%) from the values in
// order; every other "%" sequence is copied unchanged and uses no value.
std::string fillTemplate(std::string_view text, std::span<const Value> values);
// The same into `out` (emptied first), reusing its storage.
void fillTemplate(std::string_view text, std::span<const Value> values, std::string& out);

// Offers kr.tr, kr.lang, kr.map.pointer (when set), kr.time and kr.setLang
// in that order.
void offerLanguage(LanguageContext& context);

} // namespace kr::script
