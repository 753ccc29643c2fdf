// What scripts store in the scene for covers and looks, with the limits on
// how much they may store, and the scene's side of the cover answers and
// covered bodies: the hold flag and the pieces set looked up by name.
#include "assets/sprite_geometry.hpp"
#include "scene/map_scene.hpp"

#include <cmath>

namespace kr {

bool MapScene::setCover(std::uint16_t effect, const kw::Plain* what, std::string& error) {
    if (!what) {
        coverDefinitions_.erase(effect);
        return true;
    }
    Cover c;
    if (!c.read(*what, error)) return false;
    if (coverDefinitions_.size() >= kMostCovers && !coverDefinitions_.contains(effect))
        return error = "a scene keeps at most 4096 covers", false;
    coverDefinitions_[effect] = std::move(c);
    return true;
}

bool MapScene::setCoverPieces(std::string_view name, const kw::Plain& what, std::string& error) {
    CoverPieces p;
    if (!p.read(what, error)) return false;
    auto it = coverPieces_.find(name);
    if (it != coverPieces_.end()) {
        it->second = std::move(p);
        return true;
    }
    if (coverPieces_.size() >= kMostPiecesSets)
        return error = "a scene keeps at most 256 pieces sets", false;
    coverPieces_.emplace(std::string(name), std::move(p));
    return true;
}

bool MapScene::setLook(std::uint16_t effect, const Look* look, std::string& error) {
    if (!look) {
        looks_.erase(effect);
        return true;
    }
    if (look->outline.size() > kMostOutlineColors)
        return error = "an outline has at most 64 colours", false;
    if (looks_.size() >= kMostLooks && !looks_.contains(effect))
        return error = "a scene keeps at most 4096 looks", false;
    looks_[effect] = *look;
    return true;
}

MapScene::CoverAnswer MapScene::coverAnswer(const Cover& cover, int a, int b, double seconds,
                                            bool moves) const {
    return kr::coverAnswer(cover, a, b, seconds, moves && coverHold == 0);
}

int MapScene::drawCoveredBody(render::Device& device, const CoverAnswer& answer,
                              const CoveredBody& body) {
    if (!answer.cover) return 0;
    auto it = coverPieces_.find(answer.cover->pieces);
    const CoverPieces* set = it != coverPieces_.end() ? &it->second : nullptr;
    const assets::UiImage* picture = set && piecesPicture ? piecesPicture(set->image) : nullptr;
    return kr::drawCoveredBody(device, sprites_, answer, body, set, picture);
}

// The best answer of the floor's covers for a body at shown tile (px, py):
// an arrived answer before one that has not arrived, then the deeper one.
// It moves the anchor and, once arrived, queues the body for drawing again.
void MapScene::coverAdjustment(const CoveredBody& who, double px, double py, bool moves,
                               render::Color highlight, float& X, float& Y) {
    if (coverDefinitions_.empty()) return;
    CoverAnswer best;
    const long tx = std::lround(px), ty = std::lround(py);
    for (const world::PlacedEffect& pe : floorEffects_) {
        auto it = coverDefinitions_.find(pe.effect.effect);
        if (it == coverDefinitions_.end() ||
            !(std::floor(effectOpacity(pe.effect.fadeClass) * 255 + 0.5f) > 0))
            continue;
        const CoverAnswer a =
            coverAnswer(it->second, int(tx - pe.x), int(ty - pe.y), now_ - pe.effect.start, moves);
        if (!a.cover || a.over) continue;
        if (!best.cover || (a.arrived && !best.arrived) ||
            (a.arrived == best.arrived && a.inside > best.inside))
            best = a;
    }
    if (!best.cover) return;
    CoverRecord r{best, who, X, Y, highlight};
    X += std::round(float(scale) * best.dx);
    Y += std::round(float(scale) * best.dy);
    const std::uint64_t n = patternSprite(*who.type, who.facing, who.phase, 0);
    if (n <= UINT32_MAX) sprites_.extents(std::uint32_t(n));
    if (!best.arrived) return;
    const assets::Shift d = assets::displacement(*who.type, who.facing);
    r.body.x = X - float(scale) * float(d.x);
    r.body.y = Y - float(scale) * float(d.y);
    r.body.zoom = float(scale);
    floorCovers_.push_back(r);
}

// Over effects without a cover, then those with one (their sprites hide the
// bodies inside), then the bodies above their waterlines.
void MapScene::drawOverEffects(render::Device& device, const Geometry& g) {
    for (const world::PlacedEffect& e : floorEffects_)
        if (layerOf(e.effect.effect) == 4 && !coverDefinitions_.contains(e.effect.effect))
            drawEffect(device, g, e);
    if (!coverDefinitions_.empty())
        for (const world::PlacedEffect& e : floorEffects_)
            if (layerOf(e.effect.effect) == 4 && coverDefinitions_.contains(e.effect.effect))
                drawEffect(device, g, e);
    for (const CoverRecord& r : floorCovers_) {
        if (r.highlight) highlight(device, r.anchorX, r.anchorY, *r.body.type, r.highlight, true);
        if (drawCoveredBody(device, r.answer, r.body) > 0) ++counters_.effects;
        if (r.highlight) highlight(device, r.anchorX, r.anchorY, *r.body.type, r.highlight, false);
    }
    floorCovers_.clear();
}

void MapScene::drawAttached(render::Device& device, const Body& b, const assets::ObjectInfo& type,
                            float cornerX, float cornerY, bool over) {
    if (!b.effects || b.effects->empty()) return;
    const ThingPlace t{&type,        b.facing, b.phase, b.outfit->addons, cornerX, cornerY,
                       float(scale), now_,     255};
    counters_.effects +=
        std::uint32_t(over ? drawCoversOver(looks_, device, sprites_, *b.effects, t)
                           : drawCoversBehind(looks_, device, sprites_, *b.effects, t));
}

} // namespace kr
