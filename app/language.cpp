// The interface language: codes, the record names of source texts and the
// cached look-up in the data pack's translation tables.
#include "app/language.hpp"

#include "base/data/pack.hpp"
#include "base/hash.hpp"

namespace kr::app {

namespace {
// Translates Portuguese source texts through the data pack and remembers each answer. A text
// without a usable record is cached as itself, so it is not searched for again until the cache is
// emptied.
constexpr std::string_view kCodes[] = {"pt", "en", "es", "pl"};
}

Language::Language() {
    cache_.max_load_factor(1.0f);
    cache_.rehash(16);
}

bool Language::isCode(std::string_view code) {
    for (std::string_view c : kCodes)
        if (code == c) return true;
    return false;
}

std::string Language::keyOf(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    // Eight digest bytes make the 16 hex digits of a record name.
    const kw::Bytes digest = kw::blake2b(kw::asBytes(text), 8);
    std::string key;
    key.reserve(16);
    for (std::uint8_t b : digest) {
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    return key;
}

void Language::clear() {
    cache_.clear();
    found_ = 0;
}

void Language::reset(const kw::data::Pack* pack) {
    // The pack is not owned and has to stay alive until the next reset.
    pack_ = pack;
    clear();
}

bool Language::set(std::string_view code) {
    if (!isCode(code)) return false;
    if (code == code_) return true;
    code_ = code;
    clear();
    return true;
}

const std::string& Language::translate(const std::string& text) {
    // Here the caller's own string comes back, so the reference lives only as long as the
    // argument.
    if (code_ == "pt" || !pack_ || text.empty()) return text;
    if (auto it = cache_.find(text); it != cache_.end()) return it->second;
    std::string translation = text;
    if (const kw::data::Table* table = pack_->table("text_" + code_)) {
        kw::Plain record;
        if (table->find(keyOf(text), record) && record.kind == kw::Plain::Text &&
            !record.text.empty()) {
            translation = std::move(record.text);
            ++found_;
        }
    }
    // References into an unordered_map survive its growth, so earlier results stay valid as the
    // cache fills.
    return cache_.emplace(text, std::move(translation)).first->second;
}

} // namespace kr::app
