// The answers of a world source that knows nothing, and the row-by-row visit
// of effectsIn that a source without an effect index relies on.
#include "world/source.hpp"

#include "world/keys.hpp"

#include <algorithm>

namespace kr::world {

void Source::creaturesAt(int, int, int, std::vector<CreatureView>&) {}

void Source::effectsAt(int, int, int, std::vector<TileEffect>&) {}

// Tiles exist only at 0 to 65535, so the visit is clamped to that square: a
// wide rectangle costs no more than the world.
void Source::effectsIn(int z, int x0, int y0, int x1, int y1, std::vector<PlacedEffect>& out) {
    std::int64_t xa = std::max(x0, 0), xb = std::min(x1, kMaxCoordinate);
    std::int64_t ya = std::max(y0, 0), yb = std::min(y1, kMaxCoordinate);
    for (std::int64_t y = ya; y <= yb; ++y) {
        for (std::int64_t x = xa; x <= xb; ++x) {
            scratch_.clear();
            effectsAt(int(x), int(y), z, scratch_);
            for (const TileEffect& e : scratch_) out.push_back({int(x), int(y), e});
        }
    }
}

std::uint8_t Source::selfLight(std::uint8_t&) { return 0; }

bool parseFloorChange(std::string_view word, std::uint8_t& kind) {
    static constexpr struct {
        std::string_view word;
        std::uint8_t kind;
    } kWords[] = {{"down", 1}, {"north", 2},   {"south", 3}, {"southalt", 3},
                  {"east", 4}, {"eastalt", 4}, {"west", 5}};
    for (const auto& w : kWords) {
        if (w.word == word) {
            kind = w.kind;
            return true;
        }
    }
    return false;
}

} // namespace kr::world
