// What scripts store in the scene for covers and looks, with the limits on
// how much they may store, and the scene's side of the cover answers and
// covered bodies: the hold flag and the pieces set looked up by name.
#include "scene/map_scene.hpp"

namespace kr {

bool MapScene::setCover(std::uint16_t effect, const kw::Plain* what, std::string& error) {
    if (!what) {
        coverDefinitions.erase(effect);
        return true;
    }
    Cover c;
    if (!c.read(*what, error)) return false;
    if (coverDefinitions.size() >= kMostCovers && !coverDefinitions.contains(effect))
        return error = "a scene keeps at most 4096 covers", false;
    coverDefinitions[effect] = std::move(c);
    return true;
}

bool MapScene::setCoverPieces(std::string_view name, const kw::Plain& what, std::string& error) {
    CoverPieces p;
    if (!p.read(what, error)) return false;
    auto it = coverPieces.find(name);
    if (it != coverPieces.end()) {
        it->second = std::move(p);
        return true;
    }
    if (coverPieces.size() >= kMostPiecesSets) return error = "a scene keeps at most 256 pieces sets", false;
    coverPieces.emplace(std::string(name), std::move(p));
    return true;
}

bool MapScene::setLook(std::uint16_t effect, const Look* look, std::string& error) {
    if (!look) {
        looks.erase(effect);
        return true;
    }
    if (look->outline.size() > kMostOutlineColors) return error = "an outline has at most 64 colours", false;
    if (looks.size() >= kMostLooks && !looks.contains(effect))
        return error = "a scene keeps at most 4096 looks", false;
    looks[effect] = *look;
    return true;
}

MapScene::CoverAnswer MapScene::coverAnswer(const Cover& cover, int a, int b, double seconds,
                                            bool moves) const {
    return kr::coverAnswer(cover, a, b, seconds, moves && coverHold == 0);
}

int MapScene::drawCoveredBody(render::Device& device, const CoverAnswer& answer, const CoveredBody& body) {
    if (!answer.cover) return 0;
    auto it = coverPieces.find(answer.cover->pieces);
    const CoverPieces* set = it != coverPieces.end() ? &it->second : nullptr;
    const assets::UiImage* picture = set && piecesPicture ? piecesPicture(set->image) : nullptr;
    return kr::drawCoveredBody(device, sprites_, answer, body, set, picture);
}

} // namespace kr
