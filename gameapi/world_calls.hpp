// The script functions that offerWorld registers, one per function, shared
// by the files that define them (world_functions.cpp, actions.cpp).
#pragma once

#include "gameapi/world_functions.hpp"

namespace kr::script::world_calls {

// Reading the world and the two switches.
void self(WorldContext& c, Call& call);
void entity(WorldContext& c, Call& call);
void near(WorldContext& c, Call& call);
void tile(WorldContext& c, Call& call);
void showSpeech(WorldContext& c, Call& call);
void slot(WorldContext& c, Call& call);
void clock(WorldContext& c, Call& call);
void effects(WorldContext& c, Call& call);
void channels(WorldContext& c, Call& call);

// Player actions and messages.
void say(WorldContext& c, Call& call);
void follow(WorldContext& c, Call& call);
void target(WorldContext& c, Call& call);
void use(WorldContext& c, Call& call);
void useWith(WorldContext& c, Call& call);
void look(WorldContext& c, Call& call);
void close(WorldContext& c, Call& call);
void send(WorldContext& c, Call& call);
void sendBridge(WorldContext& c, Call& call);

} // namespace kr::script::world_calls
