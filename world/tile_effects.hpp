// Effects playing on tiles, keyed by tile key: the store of the overlay's
// script-made effects and of the world link's server effects, with the
// rectangle query both answer effectsIn with.
#pragma once

#include "world/keys.hpp"
#include "world/records.hpp"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kr::world {

class TileEffects {
  public:
    using Map = std::unordered_map<std::uint64_t, std::vector<TileEffect>, KeyHash>;

    void add(int x, int y, int z, const TileEffect& e);
    const std::vector<TileEffect>* at(int x, int y, int z) const;
    std::vector<TileEffect>* at(int x, int y, int z);
    // Drops the effects for which drop(effect) is true, and tiles left empty.
    template <class Pred>
    void dropIf(Pred drop);

    bool empty() const { return map_.empty(); }
    std::size_t size() const { return count_; } // effects held
    void clear() {
        map_.clear();
        count_ = 0;
    }

    // Appends the effects of floor z with x0 <= x <= x1 and y0 <= y <= y1,
    // then sorts the appended part stably by y, then x.
    void collect(int z, int x0, int y0, int x1, int y1, std::vector<PlacedEffect>& out);

  private:
    Map map_;
    std::size_t count_ = 0;
    std::vector<PlacedEffect> scratch_;
};

// Sorts out[from..] stably by y, then x, with scratch as the merge buffer, so
// that a steady caller allocates nothing.
void sortByPlace(std::vector<PlacedEffect>& out, std::size_t from,
                 std::vector<PlacedEffect>& scratch);

template <class Pred>
void TileEffects::dropIf(Pred drop) {
    for (auto it = map_.begin(); it != map_.end();) {
        std::vector<TileEffect>& list = it->second;
        std::size_t before = list.size();
        std::erase_if(list, drop);
        count_ -= before - list.size();
        it = list.empty() ? map_.erase(it) : std::next(it);
    }
}

} // namespace kr::world
