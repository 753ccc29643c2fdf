// What a frame does around the floors in their present form: the sky update
// before them, and the light pass, plates, floating texts and speech after
// them. Here the sky update resets the weather record (so no weather pass
// runs), the light pass makes no light map and the plate, text and speech
// passes draw nothing; each keeps its place in the frame and its counters.
#include "scene/map_scene.hpp"

namespace kr {

void MapScene::updateSky(render::Device&) {
    weather = render::Device::Weather{};
    weather.scale = 1;
    weather.viewSize = 1;
}

void MapScene::drawLight(render::Device&) {
    counters.lights = counters.selfLit = counters.effectLights = 0;
}

void MapScene::drawPlates(render::Device&) { counters.names = counters.bars = 0; }

void MapScene::drawTexts(render::Device&) {}

void MapScene::drawSpeech(render::Device&) {}

} // namespace kr
