// kr.fx.at, text, attach, detach and screen: effects played on tiles,
// floating texts, effects attached to creatures for a module, and the
// screen flash. The first four write into the world overlay, so scripted
// effects are drawn like the server's; the flash is read once a drawn frame.
#pragma once

#include "base/data/pack.hpp"
#include "gameapi/game_api.hpp"
#include "render/device.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace kr::script {

class EffectFunctions {
  public:
    // Effect names of the data table "effect", by name.
    std::map<std::string, std::uint16_t, std::less<>> effectNames;
    double flashStart = -1e9; // seconds of the frame clock
    double flashMillis = 0;

    explicit EffectFunctions(GameApi& api) : api_(api) {}
    EffectFunctions(const EffectFunctions&) = delete;
    EffectFunctions& operator=(const EffectFunctions&) = delete;

    // Takes the integral numbers 0..65535 of the pack's table "effect";
    // answers how many names it took.
    std::size_t readEffectNames(const kw::data::Pack& pack);
    // A number 1..65535 (truncated) or a known name.
    bool effectNumber(const Value& v, std::uint16_t& out, std::string& error) const;
    // The flash's strength at frame time t, 0 to 0.28 (a third of it with
    // reduced motion).
    float flashLevel(double t) const;
    // The alpha of the flash's fill colour (220, 232, 255) at that level.
    static std::uint8_t flashAlpha(float level);
    // Lays the flash over a target of that size (after the map, under the
    // interface); nothing at level 0.
    static void paintFlash(render::Device& device, float level, float width, float height);
    // Offers kr.fx.at, text, attach, detach, screen in that order.
    void offer();

  private:
    void at(Call& c);
    void text(Call& c);
    void attach(Call& c, std::int32_t module);
    void detach(Call& c, std::int32_t module);
    void screen(Call& c);
    // A position on the map: x, y within 0..65535 and z within 0..15.
    bool tilePos(const Value& arg, int& x, int& y, int& z);

    GameApi& api_;
};

} // namespace kr::script
