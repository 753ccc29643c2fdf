// The script functions that steer the map scene: kr.fx (looks, layers,
// thrown missiles, ground and beside pictures, covers, heat, shake, body
// motions), kr.sky (ground kinds, weather, tone, flash, marks, wetness,
// shares) and kr.world.tag / kr.world.clearTexts. They only write scene
// state, which the scene reads as it draws; without a scene they check
// their arguments and do nothing else.
#pragma once

#include "scene/map_scene.hpp"
#include "script/host.hpp"

#include <cstdint>
#include <functional>

namespace kr::script {

// The colour tone of the world picture (kr.sky.tone); the default is neutral.
struct Tone {
    float multiply[3] = {1, 1, 1}; // 0..2
    float saturation = 0;          // -1..1
    float curve = 0;
    float mist[3] = {0, 0, 0};
    float mistAmount = 0, lift = 0, darker = 0, vignette = 0;
    bool spareGlow = false;
};

// Moves every value of `shown` toward `target` as one drawing `seconds`
// after the previous one does; non-finite inputs never reach `shown`.
void easeTone(Tone& shown, const Tone& target, double seconds);
// The tone the post pass is given: values within 0.002 of neutral become neutral.
Tone postTone(const Tone& shown);

// What the functions reach. `scene` is null while no world is shown.
struct SceneSite {
    MapScene* scene = nullptr;
    bool reduceMotion = false;            // the client option
    std::function<std::uint32_t()> ownId; // the player's id in the world link; 0 none
    std::function<void()> clearTexts;     // the link's texts and speech, the overlay's texts
    Tone tone;                            // the target tone
};

// kr.fx.look .. kr.fx.body in their order, and the unload hook that drops a
// module's ground and beside pictures and tags from the scene.
void offerSceneFunctions(Host& host, SceneSite& site);
// kr.sky.kinds, set, tone, flash, mark, wet, shares.
void offerSkyFunctions(Host& host, SceneSite& site);
// kr.world.tag and kr.world.clearTexts.
void offerTagFunctions(Host& host, SceneSite& site);

} // namespace kr::script
