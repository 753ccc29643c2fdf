// The trade, shop, party and chat functions of an online run: kr.trade.*,
// kr.world.shop and kr.world.party, and the shop, party and channel actions
// of kr.game, over the world link's state and senders.
#pragma once

#include "gameapi/world_functions.hpp"

namespace kr::script {

// Offers them in their order; offerWorld calls it in its place.
void offerSocial(WorldContext& context);

} // namespace kr::script
