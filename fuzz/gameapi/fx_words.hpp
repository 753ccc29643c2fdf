// What the scene and effect functions' target picks from: the functions,
// the keys its tables hold, the chosen words and numbers; shared with its
// seed maker. A value's first byte modulo kKinds gives its kind: the plain
// ones, else a table whose entries each start with a byte: bit 0 set for
// the next list item, else the key (the bits above it).
#pragma once

#include "fuzz/gameapi/fuzz_values.hpp"

namespace fuzzfx {

constexpr const char* kFunctions[] = {
    "fx.look",  "fx.layer",       "fx.thrown",    "fx.ground", "fx.beside",
    "fx.cover", "fx.coverPieces", "fx.coverHold", "fx.heat",   "fx.shake",
    "fx.body",  "sky.kinds",      "sky.set",      "sky.tone",  "sky.flash",
    "sky.mark", "sky.wet",        "sky.shares",   "world.tag", "world.clearTexts",
    "fx.at",    "fx.text",        "fx.attach",    "fx.detach", "fx.screen"};
constexpr const char* kFields[] = {
    "image",  "frames",    "ms",      "x",        "y",         "once",   "pos",       "z",
    "light",  "over",      "outline", "rim",      "veil",      "speed",  "part",      "tick",
    "radius", "arrives",   "cover",   "around",   "body",      "pieces", "curves",    "curveOf",
    "line",   "direction", "order",   "bursts",   "rings",     "full",   "foam",      "ground",
    "item",   "ids",       "rain",    "anywhere", "multiply",  "mist",   "spareGlow", "text",
    "color",  "after",     "id",      "height",   "up",        "stay",   "down",      "reach",
    "wait",   "open",      "fade",    "effect",   "lightColor"};
constexpr const char* kTexts[] = {"under",  "solid",   "over",      "turn",  "top",
                                  "bottom", "snow",    "sand",      "water", "flash",
                                  "damage", "#ff0000", "#ff000080", "ondas", "0123456789"};
constexpr double kNumbers[] = {
    0.5, -0.5, 1e20, -1e20, 9.3e18, 4294967296.0, 2147483648.0, 65535.5, 255.5, 1e300, 24,
    25,  9,    1,    2,     3};
constexpr fuzzvalues::Vocabulary kWords{kNumbers, kTexts, 9};

constexpr unsigned kKinds = fuzzvalues::FirstTable + 2;
constexpr unsigned kMostArgs = 3, kMostEntries = 7, kDeepest = 10;

} // namespace fuzzfx
