// kr::text::Fonts, the fonts of one pack ("font/" + name + "/" + pixel size
// entries): a font for a name and size, else the nearest size the pack has;
// every answer, a missing one too, is remembered, and the set owns every font
// it loaded until it is opened again or destroyed.
#pragma once

#include "base/pack.hpp"
#include "render/device.hpp"
#include "text/font.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kr::text {

class Fonts {
  public:
    // Receives one line (without a line feed) for each font that fails to
    // load or does not exist; the default writes it to standard error.
    using Log = std::function<void(std::string_view line)>;

    Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // Forgets every font (their pointers become invalid), keeps the device
    // and opens the pack; false with a reason when the pack does not open.
    bool open(std::string_view path, render::Device& device, std::string& error);
    // The font, the nearest size of that name, or null; null before a pack
    // was opened with a device. The pointer lives as long as the set.
    const Font* find(std::string_view name, int size);
    void setLog(Log log) { log_ = std::move(log); }

  private:
    struct Slot {
        std::unique_ptr<Font> own; // null where the key borrows another size's font
        const Font* font = nullptr;
    };
    const std::string& keyOf(std::string_view name, int size);
    const Font* load(const std::string& key);
    int nearestSize(std::string_view name, int size) const;
    const Font* remember(const std::string& key, std::unique_ptr<Font> own, const Font* font);

    kw::PackReader pack_;
    render::Device* device_ = nullptr;
    std::map<std::string, Slot, std::less<>> cache_;
    std::string key_; // reused, so that lookups of known fonts allocate nothing
    Log log_;
};

} // namespace kr::text
