// The abstract world every reader draws or inspects: chunks of tiles,
// creatures and effects on tiles, missiles, texts, speech and the player's
// own state. The file source, the world link and the overlay implement it;
// each operation here carries the answer of a source that knows nothing.
//
// Pointers and views handed out stay valid until the source next changes
// state (its next tick, or the next call of the same operation for lists the
// overlay builds); a reader copies what it keeps longer than one frame.
#pragma once

#include "world/chunk.hpp"
#include "world/records.hpp"

#include <cstdint>
#include <vector>

namespace kr::world {

class Source {
  public:
    virtual ~Source() = default;

    // Fills out with the chunk if it is at hand; false otherwise.
    virtual bool chunk(int cx, int cy, int z, Chunk& out) = 0;
    // Like chunk, but may also fetch a chunk kept only on disk.
    virtual bool loadChunk(int cx, int cy, int z, Chunk& out) { return chunk(cx, cy, z, out); }
    // Counters that change when chunks arrive or go, and when single tiles change.
    virtual std::uint64_t chunkRevision() { return 0; }
    virtual std::uint64_t tileRevision() { return 0; }
    // Appends the creatures on a tile; never clears out.
    virtual void creaturesAt(int x, int y, int z, std::vector<CreatureView>& out);
    // Appends the effects playing on a tile.
    virtual void effectsAt(int x, int y, int z, std::vector<TileEffect>& out);
    // Appends the effects of x0..x1 by y0..y1 on floor z, ordered by y, then
    // x, ties in their order of appearance.
    virtual void effectsIn(int z, int x0, int y0, int x1, int y1, std::vector<PlacedEffect>& out);
    virtual const std::vector<Missile>* missiles() { return nullptr; }
    virtual const std::vector<FloatingText>* texts() { return nullptr; }
    virtual const std::vector<Speech>* speeches() { return nullptr; }
    virtual std::uint32_t targetId() { return 0; }
    virtual std::uint32_t followId() { return 0; }
    virtual const std::vector<std::uint16_t>* selfEffects() { return nullptr; }
    virtual std::int32_t selfHealthPercent() { return 100; }
    // The level of the player's own light (0 none); when it answers it writes
    // the light's palette colour; callers preset color to kWhiteLight.
    virtual std::uint8_t selfLight(std::uint8_t& color);

  private:
    std::vector<TileEffect> scratch_; // reused by the row-by-row effectsIn
};

} // namespace kr::world
