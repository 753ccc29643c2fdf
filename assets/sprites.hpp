// kr::assets::Sprites, the store of object sprites: the asset pack, its object
// table, and the sprite pages kept resident in a fixed number of page slots
// (layers of the device's page array), read by three loader threads and
// uploaded on the main thread; sprite outlines; and the drawing of objects.
#pragma once

#include "assets/object_table.hpp"
#include "assets/outfit.hpp"
#include "base/pack.hpp"
#include "render/device.hpp"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kr::assets {

// The opaque outline of one sprite, counted from its rectangle's top-left.
struct SpriteExtents {
    std::vector<std::int16_t> rowFirst, rowEnd;          // one entry per row
    std::vector<std::int16_t> columnFirst, columnLength; // one entry per column
};

// What a draw put on the target, for traces and tests: whether the device
// queued any of its quads, and the rectangle around those it queued, in
// target pixels (after the device's layer offset and clip). A draw handed
// one adds to it.
struct SpriteDrawn {
    bool drawn = false;
    render::Rect rect;
    void add(const render::Rect& r);
};

// The page slots `reservePages` makes for a pack of `packPages` pages when
// `asked` are asked for: no more than the pack can fill, nor than asked, but
// never fewer than 8.
std::int32_t pageSlotCount(std::uint32_t packPages, std::int32_t asked);

class Sprites {
  public:
    static constexpr std::int32_t Absent = -1, Failed = -2, Loading = -3;
    static constexpr unsigned kLoaders = 3;
    static constexpr unsigned kUploadsPerFrame = 4;

    struct PageSlot {
        std::int32_t page = -1;
        std::uint64_t stamp = 0;
    };
    struct LoaderState;

    Sprites();
    ~Sprites();
    Sprites(const Sprites&) = delete;
    Sprites& operator=(const Sprites&) = delete;

    // Loading.
    bool open(const std::string& path, std::string& error);
    bool reservePages(render::Device& device, std::int32_t n);
    void setLoading(bool on);
    bool loading() const { return loader_ != nullptr; }
    // No request waits and no loader is busy (true while the loaders are off).
    bool loadersIdle() const;
    void nextFrame() { ++frameNumber_; }

    // Pages.
    std::int32_t pageSlot(render::Device& device, std::uint32_t page);
    void takeFinished(render::Device& device);
    std::int32_t evict(render::Device& device, std::uint32_t page, kw::ByteView pixels);
    void prefetch(render::Device& device, const ObjectInfo& object, std::uint32_t x,
                  std::uint32_t y, std::uint32_t z);

    // Outlines.
    SpriteExtents readPage(std::uint32_t sprite) const;
    const SpriteExtents* extents(std::uint32_t sprite);

    // Drawing; each answers whether it had its sprite (one that is wholly
    // transparent counts) and, given `drawn`, adds what the device queued.
    bool draw(render::Device& device, const ObjectInfo& object, std::uint32_t sprite, float x,
              float y, float zoom, render::Color color, SpriteDrawn* drawn = nullptr);
    bool drawLayers(render::Device& device, const ObjectInfo& object, std::uint32_t direction,
                    std::uint32_t phase, const Outfit& outfit, float x, float y, float zoom,
                    render::Color color, SpriteDrawn* drawn = nullptr);
    bool drawSpriteFitted(render::Device& device, const ObjectInfo& object, std::uint32_t sprite,
                          float boxX, float boxY, float boxW, float boxH, render::Color color,
                          float largestZoom, SpriteDrawn* drawn = nullptr);
    bool drawFitted(render::Device& device, const ObjectInfo& object, std::uint32_t sprite,
                    float boxX, float boxY, float boxW, float boxH, render::Color color,
                    SpriteDrawn* drawn = nullptr);
    bool measure(const ObjectInfo& object, std::uint32_t direction, std::uint32_t phase, float boxX,
                 float boxY, float boxW, float boxH, bool bySprite, float largestZoom,
                 float& anchorX, float& anchorY, float& zoom) const;
    bool drawThing(render::Device& device, const ObjectInfo& object, std::uint32_t direction,
                   std::uint32_t phase, const Outfit& outfit, float boxX, float boxY, float boxW,
                   float boxH, bool bySprite, render::Color color, float largestZoom,
                   SpriteDrawn* drawn = nullptr);
    bool drawBand(render::Device& device, const ObjectInfo& object, std::uint32_t sprite, float x,
                  float y, float zoom, const std::array<render::Color, 4>& corners, bool rim,
                  float from, float to, SpriteDrawn* drawn = nullptr);

    // What the store holds.
    const ObjectTable& table() const { return table_; }
    const std::vector<SpriteRect>& rects() const { return table_.rects; }
    std::uint32_t pages() const { return table_.pages; }
    const kw::PackReader& pack() const { return pack_; }
    std::int32_t pageState(std::uint32_t page) const;
    const std::vector<PageSlot>& slots() const { return slots_; }
    std::int32_t pagesInFlight() const { return pagesInFlight_; }
    std::uint32_t slotsFilled() const { return slotsFilled_; }
    std::uint32_t uploads() const { return uploads_; }
    std::uint32_t evictions() const { return evictions_; }

    // Where the store's log lines go ("assets: ..." on standard output unless set).
    std::function<void(const std::string&)> log;

  private:
    struct SpriteHash {
        std::size_t operator()(std::uint32_t sprite) const;
    };
    void loaderLoop(LoaderState& state);
    SpriteExtents outline(std::uint32_t sprite, kw::Bytes& scratch) const;
    void takeOutlines();
    bool readPageEntry(std::uint32_t page, kw::Bytes& out) const;

    kw::PackReader pack_;
    ObjectTable table_;
    std::vector<std::int32_t> pageState_;
    std::vector<PageSlot> slots_;
    std::uint64_t frameNumber_ = 0, lastTake_ = 0;
    std::uint64_t useClock_ = 0;
    std::int32_t pagesInFlight_ = 0;
    std::uint32_t slotsFilled_ = 0, uploads_ = 0, evictions_ = 0;
    std::unique_ptr<LoaderState> loader_;
    std::unordered_map<std::uint32_t, std::unique_ptr<SpriteExtents>, SpriteHash> extentsCache_;
};

} // namespace kr::assets
