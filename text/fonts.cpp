// The font set: cache keys, loading entries of the pack, and the fallback
// to the nearest size of a name.
#include "text/fonts.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kr::text {

namespace {

void toStandardError(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

// The size a decimal text names when it is written as a size is written
// (no sign, no leading zero) and is positive; else 0.
int decimalSize(std::string_view digits) {
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || n <= 0 || digits[0] == '0')
        return 0;
    return n;
}

} // namespace

Fonts::Fonts() : log_(toStandardError) {}

bool Fonts::open(std::string_view path, render::Device& device, std::string& error) {
    cache_.clear();
    device_ = &device;
    if (pack_.open(path)) return true;
    device_ = nullptr;
    error = "cannot open the font pack " + std::string(path);
    return false;
}

const std::string& Fonts::keyOf(std::string_view name, int size) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, size).ptr;
    key_.assign("font/").append(name).append("/").append(digits, end);
    return key_;
}

const Font* Fonts::find(std::string_view name, int size) {
    if (!device_) return nullptr;
    const std::string& key = keyOf(name, size);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second.font;
    if (pack_.find(key)) return load(key);
    const std::string asked = key;
    const int nearest = nearestSize(name, size);
    if (nearest == 0) {
        if (log_) log_("assets: " + asked + ": the pack has no font of that name");
        return remember(asked, nullptr, nullptr);
    }
    return remember(asked, nullptr, find(name, nearest));
}

const Font* Fonts::load(const std::string& key) {
    kw::Bytes bytes;
    std::string error = "the entry cannot be read";
    auto font = std::make_unique<Font>();
    if (!pack_.read(key, bytes) || !font->load(*device_, bytes, error)) {
        if (log_) log_("assets: " + key + ": " + error);
        return remember(key, nullptr, nullptr);
    }
    const Font* made = font.get();
    return remember(key, std::move(font), made);
}

const Font* Fonts::remember(const std::string& key, std::unique_ptr<Font> own, const Font* font) {
    Slot& slot = cache_[key];
    slot.own = std::move(own);
    slot.font = font;
    return font;
}

// Of the entries "font/" + name + "/" + n, in index order, the first n
// nearest to size; 0 when there is none.
int Fonts::nearestSize(std::string_view name, int size) const {
    int best = 0;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (const kw::PackEntry& e : pack_.entries) {
        const std::string_view n = e.name;
        if (n.size() <= 6 + name.size() || n.substr(0, 5) != "font/" ||
            n.substr(5, name.size()) != name || n[5 + name.size()] != '/')
            continue;
        const int candidate = decimalSize(n.substr(6 + name.size()));
        if (candidate == 0) continue;
        const std::int64_t distance = std::llabs(std::int64_t(size) - candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace kr::text
