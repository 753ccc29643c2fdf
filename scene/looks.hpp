// How attached effects look on the things that carry them: per effect
// number an outline of cycling colours (with electric bolts), a swinging rim
// colour and a veil over the whole sprite or a part of it, another effect
// sprite over or under the thing, and a light. The two drawing operations
// run before and after the thing's own sprite.
#pragma once

#include "assets/sprites.hpp"
#include "render/device.hpp"
#include "world/records.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kr {

constexpr std::size_t kMostLooks = 4096;       // looks in a scene
constexpr std::size_t kMostOutlineColors = 64; // colours of one outline

struct Look {
    std::vector<render::Color> outline; // cycling; empty: no outline
    render::Color rimFrom = 0, rimTo = 0;
    render::Color veil = 0;
    float speed = 4;       // of the rim's swing, 0..60
    std::int32_t part = 0; // 0 whole, 1 top, 2 bottom
    bool shake = false, spark = false;
    std::uint16_t effect = 0; // sprite drawn for the effect; 0 none
    bool under = false;
    bool unset = true; // only the default look
    std::uint8_t light = 0, lightColor = world::kWhiteLight;
    bool bolts = false;
};

using Looks = std::unordered_map<std::uint16_t, Look>;

// A thing as the two operations see it: its type, facing (x pattern),
// phase, addon bits and the corner its sprite is drawn at (device pixels,
// after its displacement).
struct ThingPlace {
    const assets::ObjectInfo* type = nullptr;
    std::uint32_t facing = 0, phase = 0;
    std::uint8_t addons = 0;
    float x = 0, y = 0;
    float scale = 1;
    double now = 0;
    std::uint8_t opacity = 255;
};

// What lies behind the thing: effect sprites drawn under it and the
// outline; answers the sprites drawn plus 1 for an outline.
int drawCoversBehind(const Looks& looks, render::Device& device, assets::Sprites& sprites,
                     const std::vector<std::uint16_t>& effects, const ThingPlace& thing);
// What lies over it: the rim and veil, then the effect sprites drawn over
// it; answers the sprites drawn plus 1 for a rim or veil.
int drawCoversOver(const Looks& looks, render::Device& device, assets::Sprites& sprites,
                   const std::vector<std::uint16_t>& effects, const ThingPlace& thing);

// The first-layer sprite of pattern row `row` (depth 0) of a thing facing
// `facing` at a phase.
std::uint64_t patternSprite(const assets::ObjectInfo& o, std::uint32_t facing, std::uint32_t phase,
                            std::uint32_t row);

} // namespace kr
