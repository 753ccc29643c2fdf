// What the world functions' target picks from: the functions, the field
// names (also its chosen words) and the chosen numbers; shared with its seed
// maker. A value's first byte modulo kArgsKinds gives its kind: the plain
// ones, then a chain of nested tables and a table of fields.
#pragma once

#include "fuzz/gameapi/fuzz_values.hpp"

namespace fuzzargs {

constexpr const char* kFunctions[] = {
    "game.move",    "game.open",     "game.up",      "game.seek",         "world.window",
    "world.traits", "game.walkTo",   "game.walking", "game.stop",         "self",
    "world.entity", "world.near",    "world.tile",   "world.joinNumbers", "world.showSpeech",
    "world.slot",   "net.clock",     "game.say",     "game.follow",       "game.target",
    "game.use",     "game.useWith",  "game.look",    "game.close",        "net.on",
    "net.send",     "world.effects", "net.bridge",   "net.sendBridge",    "world.channels"};
constexpr const char* kFields[] = {"x",      "y",     "z",     "pos",  "place", "slot",
                                   "window", "index", "stack", "type", "count", "id",
                                   "voice",  "text",  "n",     "first"};
constexpr double kNumbers[] = {0.5,          -0.5,         1e20,          -1e20,   9.3e18, -9.3e18,
                               4294967296.0, 2147483648.0, -2147483649.0, 65535.5, 255.5,  1e300};
constexpr fuzzvalues::Vocabulary kWords{kNumbers, kFields, 7};

constexpr unsigned kChain = fuzzvalues::FirstTable, kTable = kChain + 1, kKinds = kTable + 1;
constexpr unsigned kMostArgs = 3, kMostFields = 5, kDeepest = 8;

} // namespace fuzzargs
