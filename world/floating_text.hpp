// The rules shared by the overlay and the world link for floating texts: a
// text of digits is a number whose palette colour picks its kind, numbers in
// quick succession on one tile merge, and unusually large ones show big.
#pragma once

#include "world/records.hpp"

#include <vector>

namespace kr::world {

// Applies the big rule with the running averages of kinds 0 and 1, merges t
// into an earlier text of its tile and kind while that one is young, or
// formats it and appends it.
void addFloatingText(std::vector<FloatingText>& list, FloatingText t, double averages[2]);

} // namespace kr::world
