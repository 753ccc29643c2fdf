// Drawing a covered body: the body above its waterline in runs of columns
// that share a row, the edge lines, the ring pieces behind and in front of
// it, the splash, and after the cover the wet tint, veil, running drops or
// snow caps, all seeded by the creature so they hold still between frames.
#include "scene/bodies.hpp"

#include "scene/looks.hpp"

#include <cmath>
#include <limits>

namespace kr {

namespace {

using render::Color;

constexpr Color kWhite = 0xFFFFFFFF;
constexpr Color kSnow = 0xFFFFFDFA, kSnowShade = 0xFFECDDC4;

Color rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}
Color scaledAlpha(Color c, float l) {
    return (c & 0x00FFFFFF) | Color(std::lround(float(c >> 24) * l)) << 24;
}

// What every painting of one body shares.
struct Painter {
    render::Device& device;
    assets::Sprites& sprites;
    const CoveredBody& body;
    const CoverPieces* set;
    const assets::UiImage* picture;
    float V, left, top, anchorX, anchorY;
    int count = 0;

    // Only the body's opaque pixels inside the rectangle take the colour.
    void paint(float x, float y, float w, float h, Color colour) {
        device.pushClip(left + x * V, top + y * V, w * V, h * V);
        const assets::ObjectInfo& o = *body.type;
        const std::array<Color, 4> corners{colour, colour, colour, colour};
        for (std::uint32_t i = 0; i < o.patternY && i <= 8; ++i) {
            if (i > 0 && !(body.outfit.addons & (1u << (i - 1)))) continue;
            const std::uint64_t n = patternSprite(o, body.facing, body.phase, i);
            if (n <= std::numeric_limits<std::uint32_t>::max())
                sprites.drawBand(device, o, std::uint32_t(n), anchorX, anchorY, body.zoom, corners,
                                 false, 0, 1);
        }
        device.popClip();
    }

    enum Part { Whole, Back, Front };
    void piece(std::int32_t p, float u, float v, Part part, std::uint32_t alpha) {
        if (!set || !picture || p < 0 || std::size_t(p) >= set->pieces.size() || alpha == 0) return;
        const CoverPieces::Piece& q = set->pieces[std::size_t(p)];
        const std::int32_t c = std::clamp(-q.dy, 0, std::max(q.height, 0));
        const std::int32_t r0 = part == Front ? c : 0, r1 = part == Back ? c : q.height;
        if (r0 >= r1) return;
        const float z = body.zoom;
        device.drawImage(picture->texture, std::round(u) * V + left + float(q.dx) * z,
                         std::round(v) * V + top + float(q.dy + r0) * z, float(q.width) * z,
                         float(r1 - r0) * z, float(q.x), float(q.y + r0), float(q.width),
                         float(r1 - r0), (kWhite & 0x00FFFFFF) | alpha << 24);
        ++count;
    }
};

// The piece of the ring that fits a body `width` art pixels wide at the
// answer's phase; -1 for none.
std::int32_t ringPiece(const CoverPieces& p, const CoverAnswer& a, float width) {
    const float size = std::min(std::max((width + p.slack) / p.hole, 0.22f), p.most);
    const CoverPieces::Ring* best = nullptr;
    float bestDistance = 0;
    for (const CoverPieces::Ring& r : p.rings) {
        const float d = std::abs(std::log(std::max(size, 0.01f) / std::max(r.scale, 0.01f)));
        if (!best || d < bestDistance) best = &r, bestDistance = d;
    }
    if (!best) return -1;
    const auto last = std::int64_t(p.order.size()) - 1;
    const std::int64_t at =
        std::clamp<std::int64_t>(std::int64_t(std::trunc(a.phase)) - 4, 0, last);
    const std::int32_t key = p.order[std::size_t(at)];
    if (auto f = best->full.find(key); f != best->full.end() && a.coverValue >= 0.6f)
        return f->second;
    if (auto f = best->foam.find(key); f != best->foam.end()) return f->second;
    return -1;
}

const CoverPieces::Burst* nearestBurst(const CoverPieces& p, float size) {
    const CoverPieces::Burst* best = nullptr;
    float bestDistance = 0;
    for (const CoverPieces::Burst& b : p.bursts) {
        const float d = std::abs(std::log(std::max(size, 0.01f) / std::max(b.scale, 0.01f)));
        if (!best || d < bestDistance) best = &b, bestDistance = d;
    }
    return best;
}

// The cap noise of column q: a value 0..1 per four columns, eased between.
float capNoise(std::uint32_t q, std::uint32_t seed) {
    const std::uint32_t cell = (q >> 2) + seed * 64, g = seed * 0x9E3779B1u;
    const float w0 = float(coverMix((cell - 0x61C88647u) ^ g) % 1000) / 1000;
    const float w1 = float(coverMix((cell - 0x61C88646u) ^ g) % 1000) / 1000;
    return w0 + (w1 - w0) * float(q % 4) * 0.25f;
}

struct Run {
    std::int32_t from, to, row;
};

// What the body looks like wet, settled or dripping inside one run.
struct WetLook {
    const Cover& cover;
    const CoverAnswer& answer;
    const assets::SpriteExtents* extents;
    const assets::SpriteRect& rect;
    float level;

    void caps(Painter& p, const Run& run) const {
        const std::int32_t sx = rect.offsetX, sy = rect.offsetY;
        const std::int32_t from = std::max(run.from, sx),
                           to = std::min(run.to, sx + std::int32_t(rect.width));
        for (std::int32_t q = from; q < to; ++q) {
            const std::size_t c = std::size_t(q - sx);
            if (c >= extents->columnLength.size() || extents->columnLength[c] == 0) continue;
            const float t = capNoise(std::uint32_t(q), p.body.seed);
            const long h = std::min(std::lround(t * 0.44f * 9 * level), 4L);
            const float y = float(extents->columnFirst[c] + sy);
            if (h >= 2) {
                p.paint(float(q), y, 1, float(h - 1), kSnow);
                p.paint(float(q), y + float(h - 1), 1, 1, kSnowShade);
            } else if (h == 1) {
                p.paint(float(q), y, 1, 1, kSnow);
            }
        }
    }

    void drops(Painter& p, const Run& run) const {
        const std::int32_t sw = rect.width, sx = rect.offsetX, sy = rect.offsetY;
        const std::uint32_t seed = p.body.seed, g = seed * 0x9E3779B1u;
        const Color a = cover.line[0], b = cover.line[1];
        Color middle = 0;
        for (int i = 0; i < 3; ++i)
            middle |= (((a >> (8 * i) & 0xFF) + (b >> (8 * i) & 0xFF)) / 2) << (8 * i);
        middle |= Color(std::lround(level * 255)) << 24;
        const std::int32_t d = std::max(sw / 7, 3);
        const auto time = std::uint32_t(std::int64_t(std::trunc(5 * double(answer.steps))));
        for (std::int32_t j = 0; j < d; ++j) {
            const std::uint32_t key = seed * 64 + std::uint32_t(j) - 0x61C88647u;
            const std::size_t c = coverMix(key ^ g) % std::uint32_t(sw);
            if (c >= extents->columnLength.size() || extents->columnLength[c] == 0) continue;
            const std::int32_t x = sx + std::int32_t(c);
            if (x < run.from || x >= run.to) continue;
            const std::uint32_t length = std::uint32_t(extents->columnLength[c]);
            const float y = float((time + coverMix((key + 77) ^ g) % 12) % length +
                                  std::uint32_t(extents->columnFirst[c]) + std::uint32_t(sy));
            p.paint(float(x), y, 1, 1, scaledAlpha(b, level));
            p.paint(float(x), y - 1, 1, 1, middle);
            p.paint(float(x), y - 2, 1, 1, scaledAlpha(a, level));
        }
    }

    void draw(Painter& p, const Run& run, float W, float H) const {
        if (cover.veil >> 24)
            p.paint(0, 0, W, H,
                    (cover.veil & 0x00FFFFFF) | Color(std::lround(float(cover.veil >> 24) * level))
                                                    << 24);
        if (!extents) return;
        if (cover.settles)
            caps(p, run);
        else if (rect.width > 0)
            drops(p, run);
    }
};

} // namespace

std::uint32_t coverMix(std::uint32_t x) {
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    return x;
}

namespace {

constexpr float kHidden = 0.985f;               // a body this far inside its cover is not drawn
constexpr float kLineWhileEntering = 0.3f;      // the waterline shows from this deep while entering
constexpr float kLineAfter = 0.05f;             // and from this deep afterwards
constexpr float kLineWhileEnteringCover = 0.5f; // the edge lines while entering need this cover
// The wet tint at full wetness takes this much off red and green.
constexpr float kWetRed = 41, kWetGreen = 17;
// The waterline's wave over the columns: two sines of these amplitudes (art
// pixels), spatial and time frequencies; the seed shifts it by up to 96.
constexpr float kWaveA = 1.3f, kWaveAX = 0.21f, kWaveAT = 1.1f;
constexpr float kWaveB = 0.7f, kWaveBX = 0.09f, kWaveBT = -0.8f;
constexpr std::uint32_t kWavePhases = 97;
// The ring spans the body's rows from 5 above to 3 below the waterline, or
// without outlines the body less a tenth at each side; it fades in with the
// cover around the body from 0.15 over 0.2.
constexpr std::int32_t kRingRowsAbove = 5, kRingRowsBelow = 3, kRingMarginDivisor = 10;
constexpr float kRingFadeFrom = 0.15f, kRingFadeOver = 0.2f;
// A burst is sized to the body's larger side x 1.2 against its art of 130
// pixels, at least 0.34.
constexpr float kBurstGrowth = 1.2f, kBurstArt = 130, kBurstLeast = 0.34f;

// The body's outlined columns from the rows around the waterline, widened
// to [from, to); false when no row there has pixels.
bool ringSpan(const assets::SpriteExtents& extents, std::int32_t left, std::int32_t top,
              std::int32_t height, std::int32_t waterRow, std::int32_t& from, std::int32_t& to) {
    std::int32_t least = std::numeric_limits<std::int32_t>::max(),
                 most = std::numeric_limits<std::int32_t>::min();
    const std::int32_t end = std::min(waterRow - top + kRingRowsBelow, height);
    for (std::int32_t row = std::max(waterRow - top - kRingRowsAbove, 0); row < end; ++row) {
        const std::size_t at = std::size_t(row);
        if (at >= extents.rowFirst.size() || at >= extents.rowEnd.size() ||
            extents.rowEnd[at] <= extents.rowFirst[at])
            continue;
        least = std::min(least, left + extents.rowFirst[at]);
        most = std::max(most, left + extents.rowEnd[at]);
    }
    if (least >= most) return false;
    from = least, to = most;
    return true;
}

} // namespace

// Art pixels are the body's own; `pixel` screen pixels make one of them.
int drawCoveredBody(render::Device& device, assets::Sprites& sprites, const CoverAnswer& answer,
                    const CoveredBody& body, const CoverPieces* pieces,
                    const assets::UiImage* picture) {
    if (!answer.cover || !answer.arrived || !body.type) return 0;
    const Cover& cover = *answer.cover;
    const assets::ObjectInfo& type = *body.type;
    const std::uint64_t sprite = patternSprite(type, body.facing, body.phase, 0);
    if (sprite >= sprites.rects().size() || sprites.rects()[sprite].empty()) return 0;
    const assets::SpriteRect rect = sprites.rects()[sprite];
    const assets::SpriteExtents* extents = sprites.extents(std::uint32_t(sprite));
    if (answer.inside >= kHidden) return 0;

    const float artScale = float(type.scale()), pixel = body.zoom / artScale;
    const float width = 32.0f * float(type.width) * artScale,
                height = 32.0f * float(type.height) * artScale;
    const float left = std::round(body.x - width * pixel),
                top = std::round(body.y - height * pixel);
    const std::int32_t spriteX = rect.offsetX, spriteY = rect.offsetY;
    const std::int32_t spriteW = rect.width, spriteH = rect.height;
    const std::int32_t bottom = spriteY + spriteH - 1;
    Painter p{device,
              sprites,
              body,
              pieces,
              picture,
              pixel,
              left,
              top,
              left + width * pixel,
              top + height * pixel};

    const bool entering = answer.phase < 2;
    const bool settling = cover.settles && answer.phase < 4;
    const float wetness = entering || settling ? 0.0f : answer.fade;
    const Color tint = (cover.veil >> 24) == 0 && wetness > 0
                           ? rgba(std::uint32_t(std::lround(255 - kWetRed * wetness)),
                                  std::uint32_t(std::lround(255 - kWetGreen * wetness)), 255, 255)
                           : kWhite;
    const bool waterline =
        entering ? answer.inside > kLineWhileEntering : answer.inside >= kLineAfter;
    const std::int32_t waterRow =
        bottom - std::int32_t(std::lround(float(spriteH) * answer.inside)) + 1;

    // The ring's piece and point.
    std::int32_t ring = -1;
    float ringX = 0;
    std::uint32_t ringAlpha = 0;
    if (waterline && !entering && pieces && !pieces->order.empty() && !settling) {
        std::int32_t from = spriteX + spriteW / kRingMarginDivisor,
                     to = spriteX + spriteW - spriteW / kRingMarginDivisor;
        if (extents) ringSpan(*extents, spriteX, spriteY, spriteH, waterRow, from, to);
        ring = ringPiece(*pieces, answer, float(to - from));
        ringX = float(from + to - 1) / 2;
        ringAlpha =
            cover.stays
                ? 255
                : std::uint32_t(std::lround(
                      std::clamp((answer.aroundValue - kRingFadeFrom) / kRingFadeOver, 0.0f, 1.0f) *
                      255));
        p.piece(ring, ringX, float(waterRow), Painter::Back, ringAlpha);
    }

    const WetLook wet{cover, answer, extents, rect, wetness};
    auto drawRun = [&](const Run& run) {
        if (run.row <= 0) return;
        device.pushClip(left + float(run.from) * pixel, top, float(run.to - run.from) * pixel,
                        float(run.row) * pixel);
        if (sprites.drawLayers(device, type, body.facing, body.phase, body.outfit, p.anchorX,
                               p.anchorY, body.zoom, tint))
            ++p.count;
        if (wetness > 0) wet.draw(p, run, width, height);
        device.popClip();
        if (waterline && (!entering || answer.coverValue >= kLineWhileEnteringCover)) {
            const float span = float(run.to - run.from);
            p.paint(float(run.from), float(run.row - 1), span, 1, cover.line[1]);
            p.paint(float(run.from), float(run.row - 2), span, 1, cover.line[0]);
        }
    };
    if (!waterline) {
        drawRun({0, std::int32_t(width), std::int32_t(height)});
    } else {
        // Runs of columns whose waterline falls on the same row.
        const float steps = answer.steps, phase = float(body.seed % kWavePhases);
        Run run{spriteX, spriteX, 0};
        for (std::int32_t column = spriteX; column < spriteX + spriteW; ++column) {
            const float q = float(column);
            const float wave = kWaveA * std::sin(kWaveAX * q + kWaveAT * steps + phase) +
                               kWaveB * std::sin(kWaveBX * q + kWaveBT * steps);
            const std::int32_t row = waterRow + std::int32_t(std::lround(wave));
            if (column > spriteX && row != run.row) {
                drawRun(run);
                run.from = column;
            }
            run.row = row;
            run.to = column + 1;
        }
        if (spriteW > 0) drawRun(run);
    }
    p.piece(ring, ringX, float(waterRow), Painter::Front, ringAlpha);

    if (entering && cover.burst && answer.steps < 2 && pieces) {
        const float size =
            std::max(float(std::max(spriteW, spriteH)) * kBurstGrowth / kBurstArt, kBurstLeast);
        if (const CoverPieces::Burst* burst = nearestBurst(*pieces, size))
            p.piece(answer.steps < 1 ? burst->first : burst->second,
                    float(spriteX + (spriteW - 1) / 2), float(bottom), Painter::Whole, 255);
    }
    return p.count;
}

} // namespace kr
