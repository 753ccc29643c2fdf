// The overlay: a world source that wraps the world link or the file source
// and adds what the client's own scripts make: effects on tiles, effects
// attached to creatures or to the player for a time, and floating texts.
// Script-made data is capped, and a module's attachments leave with it.
#pragma once

#include "world/floating_text.hpp"
#include "world/keys.hpp"
#include "world/source.hpp"
#include "world/tile_effects.hpp"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kr::world {

// Whom an attachment is on: the player's own creature, or a creature by its
// server id. The player is a flag of its own, so no server id can stand for it.
struct Bearer {
    bool self = false;
    std::uint32_t id = 0;

    static Bearer player() { return {true, 0}; }
    static Bearer creature(std::uint32_t id) { return {false, id}; }
    bool operator==(const Bearer&) const = default;
    // One 64-bit key per bearer: ids below 2^32, the player at 2^32.
    std::uint64_t key() const { return self ? std::uint64_t(1) << 32 : id; }
};

class Overlay : public Source {
  public:
    struct Attachment {
        std::int64_t id = 0;
        std::int32_t owner = 0; // the module that made it; 0 none
        Bearer bearer;
        std::uint16_t effect = 0;
        double until = 0; // 0 until removed
    };

    static constexpr double kEffectSeconds = 4;      // a tile effect's life
    static constexpr std::size_t kMaxEffects = 4096; // tile effects held at once
    static constexpr std::size_t kMaxTexts = 512;    // floating texts held at once
    static constexpr std::size_t kMaxAttachments = 4096;
    static constexpr std::size_t kMaxOwnerAttachments = 256; // of one module

    void setInner(Source* inner) { inner_ = inner; }
    Source* inner() const { return inner_; }
    double clock() const { return clock_; }

    // Advances the clock, drops what has ended and ends the effect lists
    // handed out since the last tick.
    void tick(double now);
    // Each add refuses (false, 0) a position outside the world or a full store.
    bool addEffect(int x, int y, int z, std::uint16_t effect);
    // Attaches for seconds (> 0) or until detached; returns the id, never reused.
    std::int64_t attach(Bearer bearer, std::uint16_t effect, double seconds, int owner);
    // Removes the attachment with that id; only an owner's own unless owner is 0.
    bool detach(std::int64_t id, int owner);
    void detachOwner(int owner);
    // A plain text in a true colour (red in the low byte); alpha forced to 255.
    bool addText(int x, int y, int z, std::string_view text, std::uint32_t rgb);
    // A text that may be a number, classified and merged as the world link does.
    bool addNumberText(int x, int y, int z, std::string_view text, std::uint8_t paletteColor);

    const std::vector<Attachment>& attachments() const { return attachments_; }
    const std::vector<FloatingText>& ownTexts() const { return texts_; }
    void clearTexts() { texts_.clear(); }
    const TileEffects& ownEffects() const { return effects_; }

    bool chunk(int cx, int cy, int z, Chunk& out) override;
    bool loadChunk(int cx, int cy, int z, Chunk& out) override;
    std::uint64_t chunkRevision() override;
    std::uint64_t tileRevision() override;
    void creaturesAt(int x, int y, int z, std::vector<CreatureView>& out) override;
    void effectsAt(int x, int y, int z, std::vector<TileEffect>& out) override;
    void effectsIn(int z, int x0, int y0, int x1, int y1, std::vector<PlacedEffect>& out) override;
    const std::vector<Missile>* missiles() override;
    const std::vector<FloatingText>* texts() override;
    const std::vector<Speech>* speeches() override;
    std::uint32_t targetId() override;
    std::uint32_t followId() override;
    const std::vector<std::uint16_t>* selfEffects() override;
    std::int32_t selfHealthPercent() override;
    std::uint8_t selfLight(std::uint8_t& color) override;

  private:
    // Per bearer: how many attachments it has, and the effect list handed out
    // for it since the last tick. Nodes keep their address, so lists handed
    // out earlier in a frame survive later insertions.
    struct Worn {
        std::size_t count = 0;
        std::vector<std::uint16_t> list;
    };

    void forget(const Attachment& a);
    bool wears(Bearer b) const;
    const std::vector<std::uint16_t>* wornList(Bearer b, const std::vector<std::uint16_t>* own);

    Source* inner_ = nullptr;
    double clock_ = 0;
    TileEffects effects_;
    std::vector<FloatingText> texts_;
    double averages_[2] = {0, 0};
    std::vector<Attachment> attachments_;
    std::int64_t nextId_ = 1;
    std::vector<FloatingText> merged_;
    std::unordered_map<std::uint64_t, Worn, KeyHash> worn_;
    std::vector<PlacedEffect> scratch_;
};

} // namespace kr::world
