// The records a world source hands out: creatures on a tile, tile effects,
// floating texts, spoken lines and missiles, and the floor-change words of
// the data table "floorchange". Pointers and views inside them are owned by
// the source and stay valid until it next changes state (its next tick).
#pragma once

#include "assets/outfit.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::world {

// Entity kinds as the server numbers them.
enum class EntityKind : std::uint8_t { Player = 0, Companion = 1, Wild = 2, Npc = 3 };

constexpr std::uint8_t kWhiteLight = 215; // palette index of plain white

struct CreatureView {
    std::uint32_t id = 0; // 0 for creatures of the creature file
    std::uint16_t look = 0;
    assets::Outfit outfit;
    std::uint8_t facing = 2; // 0 north, 1 east, 2 south, 3 west
    std::string_view name;   // never dangling while the source is unchanged
    std::int32_t healthPercent = 100;
    float offsetX = 0, offsetY = 0; // drawn at tile - offset while stepping
    float stepProgress = 1;
    const std::vector<std::uint16_t>* effects = nullptr;
    std::uint8_t person = 0;
    std::uint8_t npc = 0;
    std::uint8_t mine = 0;
    std::uint8_t owned = 0;
    std::uint32_t marks = 0;
    std::int32_t squareColor = -1;
    std::uint8_t lightLevel = 0;
    std::uint8_t lightColor = kWhiteLight;
};

struct TileEffect {
    std::uint16_t effect = 0;
    double start = 0;
    std::uint8_t fadeClass = 0;
    double until = 0; // 0 plays once; otherwise loops until this second
    double refreshed = 0;
};

struct PlacedEffect {
    std::int32_t x = 0, y = 0;
    TileEffect effect;
};

struct FloatingText {
    std::int32_t x = 0, y = 0, z = 0;
    std::string text;
    std::uint8_t paletteColor = 0;
    double start = 0;
    std::uint8_t kind = 4;
    std::uint64_t value = 0;
    bool big = false;
    double duration = 1.3;
    double mergedAt = -1;
    std::uint32_t color = 0; // red in the low byte; alpha 0 selects paletteColor

    // Sets value, kind and duration from text and paletteColor.
    void classify();
    // The shown text of a number text; the text itself when value is 0.
    std::string format() const;
};

struct Speech {
    std::int32_t x = 0, y = 0, z = 0;
    std::string speaker;
    std::string line;
    std::uint32_t color = 0;
    double start = 0;
    double duration = 0;
    std::uint8_t label = 0;
};

struct Missile {
    std::int32_t fromX = 0, fromY = 0, fromFloor = 0;
    std::int32_t toX = 0, toY = 0, toFloor = 0;
    std::uint16_t missile = 0;
    double start = 0;
    double duration = 0;
    std::uint8_t fadeClass = 0;
};

// Floor-change kinds: 1 down, 2 north, 3 south, 4 east, 5 west.
bool parseFloorChange(std::string_view word, std::uint8_t& kind);

} // namespace kr::world
