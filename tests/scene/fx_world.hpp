// The in-memory world of the scene suites with what the light, plate and
// speech suites also need: the player's own light, effects and health, and
// speech on tiles.
#pragma once

#include "tests/scene/scene_fixture.hpp"

namespace scenetest {

class FxWorld : public TestWorld {
  public:
    std::uint8_t ownLight = 0, ownLightColor = 215;
    std::vector<std::uint16_t> ownEffects;
    std::int32_t ownHealth = 100;
    std::vector<kr::world::Speech> speechList;

    std::uint8_t selfLight(std::uint8_t& color) override {
        if (ownLight) color = ownLightColor;
        return ownLight;
    }
    const std::vector<std::uint16_t>* selfEffects() override {
        return ownEffects.empty() ? nullptr : &ownEffects;
    }
    std::int32_t selfHealthPercent() override { return ownHealth; }
    const std::vector<kr::world::Speech>* speeches() override { return &speechList; }
};

} // namespace scenetest
