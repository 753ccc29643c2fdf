// Cover effects: what an area effect does to the creatures standing in it.
// A cover definition (read from a script table) tells per tile of a square
// when the cover arrives, how deep a body sinks step by step and how it is
// pushed; pieces sets name the picture pieces of rings and splashes. The
// answer of a cover at a tile and time is what the creature drawing uses.
#pragma once

#include "base/plain.hpp"
#include "render/types.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kr {

// Limits on what scripts may store, so that a faulty module cannot make
// every frame's lookups or the memory grow without bound.
constexpr std::size_t kMostCovers = 4096;          // definitions in a scene
constexpr std::size_t kMostPiecesSets = 256;       // pieces sets in a scene
constexpr std::size_t kMostCoverDigits = 1u << 20; // digits of one picture list
constexpr std::size_t kMostCoverPictures = 4096;   // pictures of one list
constexpr std::size_t kMostCurveSteps = 4096;      // steps of one curve, numbers of pull
constexpr std::size_t kMostCurves = 256;           // further curves of a cover
constexpr std::size_t kMostPieces = 4096;          // pieces, order keys of a set
constexpr std::size_t kMostRings = 256;            // rings and bursts of a set

struct Cover {
    // One step of a curve: the part of the body under the cover, the push
    // along `direction` and the lift (screen pixels at zoom 1), its phase.
    struct Step {
        float inside = 0, aside = 0, up = 0, phase = -1;
    };

    double tick = 0.075; // seconds of one step
    std::int32_t radius = 0;
    std::vector<std::int32_t> arrives;      // per tile: the step of arrival; negative never
    std::vector<std::string> cover, around; // digit pictures, one digit per tile
    std::vector<float> pull;
    std::vector<Step> body; // never empty once read
    std::vector<std::vector<Step>> curves;
    std::vector<std::int32_t> curveOf;
    std::int32_t wet = 5;
    bool burst = true;
    std::string pieces;
    render::Color line[2] = {0xFFE8E2AA, 0xFFFAFCF2};
    render::Color veil = 0;
    bool settles = false, stays = false;
    float direction[2] = {1, 0};

    // Tiles of the square, (2 x radius + 1) squared.
    std::size_t tiles() const { return std::size_t(2 * radius + 1) * std::size_t(2 * radius + 1); }
    // Fills this record anew from a script table; false with the reason,
    // leaving the record as it was.
    bool read(const kw::Plain& table, std::string& error);
};

struct CoverPieces {
    struct Piece {
        std::int32_t x = 0, y = 0, width = 0, height = 0; // in the picture
        std::int32_t dx = 0, dy = 0;                      // top-left corner from the point drawn at
    };
    struct Burst {
        float scale = 1;
        std::int32_t first = 0, second = 0; // the step of arrival, the step after
    };
    struct Ring {
        float scale = 1;
        std::map<std::int32_t, std::int32_t> full, foam; // ring key to piece
    };

    std::string image;
    std::vector<Piece> pieces;
    std::vector<std::int32_t> order;
    std::vector<Burst> bursts;
    std::vector<Ring> rings;
    float hole = 104, slack = 0, most = 100;

    bool read(const kw::Plain& table, std::string& error);
};

// The answer of one cover at one tile and time; `cover` null: none.
struct CoverAnswer {
    const Cover* cover = nullptr;
    bool arrived = false;
    bool over = false; // the body is dry again
    float steps = 0;   // since the cover reached the tile; negative before
    float phase = 0;
    float inside = 0;
    float dx = 0, dy = 0;
    float coverValue = 0, aroundValue = 0;
    float fade = 0;
};

// The answer of cover c for a creature at offset (a, b) from the effect's
// tile, `seconds` after the effect began; `moves` false gives no offset.
CoverAnswer coverAnswer(const Cover& c, int a, int b, double seconds, bool moves);

// The strength 0..1 of tile i in digit pictures at `steps` steps, between
// picture floor(steps) and the next.
float pictureValue(const std::vector<std::string>& pictures, std::size_t i, double steps);

} // namespace kr
