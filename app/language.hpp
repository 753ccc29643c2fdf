// The interface language: the code in use (pt, en, es, pl; Portuguese is the
// language the modules are written in) and a cache of translated texts. The
// other languages come from the data pack's tables "text_<code>", whose
// records are named by the BLAKE2b-64 digest of the Portuguese text.
#pragma once

#include "base/fnv.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kw::data {
class Pack;
}

namespace kr::app {

class Language {
  public:
    Language();

    static bool isCode(std::string_view code);
    // The record name of a source text: 16 lower-case hex digits.
    static std::string keyOf(std::string_view text);

    // Keeps the pack (or none) and empties the cache.
    void reset(const kw::data::Pack* pack);
    // False for a code that is not one of the four; the cache empties only
    // when the code changes.
    bool set(std::string_view code);
    // The translation in the current language; the reference lives until
    // the cache is next emptied.
    const std::string& translate(const std::string& text);

    const std::string& code() const { return code_; }
    std::uint64_t found() const { return found_; }
    std::size_t cached() const { return cache_.size(); }

  private:
    struct TextHash {
        std::size_t operator()(const std::string& text) const {
            return static_cast<std::size_t>(kw::fnv1a(text));
        }
    };
    void clear();

    const kw::data::Pack* pack_ = nullptr;
    std::string code_ = "pt";
    std::unordered_map<std::string, std::string, TextHash> cache_;
    std::uint64_t found_ = 0;
};

} // namespace kr::app
