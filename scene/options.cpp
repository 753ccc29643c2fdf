// The map scene's options: the view and the plates as records whose fields
// are held to their ranges when set, and the shake of the view.
#include "scene/map_scene.hpp"

#include <algorithm>
#include <cmath>

namespace kr {

namespace {

// Setters copy records into the scene's own fields, and the getters build them anew from those
// fields, so reading an option back gives the value as held, not as passed. The tables further
// down are keyed by creature, module or effect; several take an empty value as the order to remove
// the entry. A share that is not finite counts as 1, the full effect.
float share(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; }

} // namespace

void MapScene::setView(const ViewOptions& o) {
    scale = std::clamp(o.scale, 1, 4);
    upperFloors = std::min(o.upperFloors, upperNone);
    ambient = o.ambient;
    ambientColour = std::min(o.ambientColour, world::kWhiteLight);
    ownEffects = share(o.ownEffects);
    otherEffects = share(o.otherEffects);
    reduceMotion = o.reduceMotion;
}

MapScene::ViewOptions MapScene::view() const {
    return {scale, upperFloors, ambient, ambientColour, ownEffects, otherEffects, reduceMotion};
}

void MapScene::setPlates(const PlateOptions& o) {
    plates = o.plates ? 1 : 0;
    plateNames = o.plateNames, plateBars = o.plateBars, plateOwnBar = o.plateOwnBar;
    plateOnlyMine = o.plateOnlyMine;
    // Values past barRed become barRed, so drawPlates meets no unknown colour number.
    plateBarColor = std::min(o.plateBarColor, barRed);
}

MapScene::PlateOptions MapScene::plateOptions() const {
    return {plates != 0, plateNames,    plateBars,
            plateOwnBar, plateOnlyMine, std::uint8_t(plateBarColor)};
}

void MapScene::shake(double strength, double seconds) {
    if (!std::isfinite(strength) || !std::isfinite(seconds) || seconds <= 0) return;
    // While a shake runs, a weaker one is dropped; an equal or stronger one replaces it and starts
    // its time afresh.
    if (now_ < shakeUntil && strength < shakeStrength) return;
    shakeStrength = std::max(strength, 0.0);
    shakeSeconds = seconds;
    shakeUntil = now_ + seconds;
}

void MapScene::setWorldTag(std::uint32_t id, WorldTag tag) {
    // The index creates the list if the id has none; a module holds at most one tag in it,
    // replaced in place so the order stays.
    std::vector<WorldTag>& list = worldTags_[id];
    for (WorldTag& t : list)
        if (t.module == tag.module) {
            t = std::move(tag);
            return;
        }
    list.push_back(std::move(tag));
}

void MapScene::removeWorldTag(std::uint32_t id, std::int32_t module) {
    auto it = worldTags_.find(id);
    if (it == worldTags_.end()) return;
    std::erase_if(it->second, [&](const WorldTag& t) { return t.module == module; });
    // Emptied lists go too, so an id stays in the map only while it has tags.
    if (it->second.empty()) worldTags_.erase(it);
}

void MapScene::releaseModule(std::int32_t module) {
    groundPictures_.erase(module);
    besidePictures_.erase(module);
    for (auto it = worldTags_.begin(); it != worldTags_.end();) {
        std::erase_if(it->second, [&](const WorldTag& t) { return t.module == module; });
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        it = it->second.empty() ? worldTags_.erase(it) : std::next(it);
    }
}

void MapScene::setLayer(std::uint16_t effect, std::uint8_t layer) {
    // Layer 0 is stored as no entry at all.
    if (layer == 0)
        layers_.erase(effect);
    else
        layers_[effect] = layer;
}

void MapScene::addThrown(std::span<const std::uint16_t> missiles) {
    thrown_.insert(missiles.begin(), missiles.end());
}

void MapScene::setGroundPictures(std::int32_t module, std::vector<GroundPicture> pictures) {
    if (pictures.empty())
        groundPictures_.erase(module);
    else
        groundPictures_[module] = std::move(pictures);
}

void MapScene::setBesidePicture(std::int32_t module, const BesidePicture* picture) {
    if (picture)
        besidePictures_[module].assign(1, *picture);
    else
        besidePictures_.erase(module);
}

void MapScene::setHeat(std::uint16_t effect, const Heat* heat) {
    if (heat)
        heat_[effect] = *heat;
    else
        heat_.erase(effect);
}

void MapScene::setBodyMotion(std::uint64_t bearer, const BodyMotion& motion) {
    bodies_[bearer] = motion;
}

} // namespace kr
