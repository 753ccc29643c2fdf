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

int drawCoveredBody(render::Device& device, assets::Sprites& sprites, const CoverAnswer& A,
                    const CoveredBody& body, const CoverPieces* P, const assets::UiImage* picture) {
    if (!A.cover || !A.arrived || !body.type) return 0;
    const Cover& C = *A.cover;
    const assets::ObjectInfo& o = *body.type;
    const std::uint64_t n = patternSprite(o, body.facing, body.phase, 0);
    if (n >= sprites.rects().size() || sprites.rects()[n].empty()) return 0;
    const assets::SpriteRect r = sprites.rects()[n];
    const assets::SpriteExtents* ext = sprites.extents(std::uint32_t(n));
    if (A.inside >= 0.985f) return 0;

    const float k = float(o.scale()), V = body.zoom / k;
    const float W = 32.0f * float(o.width) * k, H = 32.0f * float(o.height) * k;
    const float left = std::round(body.x - W * V), top = std::round(body.y - H * V);
    const std::int32_t sx = r.offsetX, sy = r.offsetY, sw = r.width, sh = r.height;
    const std::int32_t bottom = sy + sh - 1;
    Painter p{device, sprites, body, P, picture, V, left, top, left + W * V, top + H * V};

    const bool entering = A.phase < 2;
    const bool settling = C.settles && A.phase < 4;
    const float l = entering || settling ? 0.0f : A.fade;
    const Color tint = (C.veil >> 24) == 0 && l > 0
                           ? rgba(std::uint32_t(std::lround(255 - 41 * l)),
                                  std::uint32_t(std::lround(255 - 17 * l)), 255, 255)
                           : kWhite;
    const bool waterline = entering ? A.inside > 0.3f : A.inside >= 0.05f;
    const std::int32_t m = bottom - std::int32_t(std::lround(float(sh) * A.inside)) + 1;

    // The ring's piece and point.
    std::int32_t ring = -1;
    float ringX = 0;
    std::uint32_t ringAlpha = 0;
    if (waterline && !entering && P && !P->order.empty() && !settling) {
        std::int32_t a = sx + sw / 10, b = sx + sw - sw / 10;
        if (ext) {
            std::int32_t least = std::numeric_limits<std::int32_t>::max(),
                         most = std::numeric_limits<std::int32_t>::min();
            const std::int32_t end = std::min(m - sy + 3, sh);
            for (std::int32_t row = std::max(m - sy - 5, 0); row < end; ++row) {
                if (std::size_t(row) >= ext->rowFirst.size() ||
                    std::size_t(row) >= ext->rowEnd.size() ||
                    ext->rowEnd[std::size_t(row)] <= ext->rowFirst[std::size_t(row)])
                    continue;
                least = std::min(least, sx + ext->rowFirst[std::size_t(row)]);
                most = std::max(most, sx + ext->rowEnd[std::size_t(row)]);
            }
            if (least < most) a = least, b = most;
        }
        ring = ringPiece(*P, A, float(b - a));
        ringX = float(a + b - 1) / 2;
        ringAlpha = C.stays ? 255
                            : std::uint32_t(std::lround(
                                  std::clamp((A.aroundValue - 0.15f) / 0.2f, 0.0f, 1.0f) * 255));
        p.piece(ring, ringX, float(m), Painter::Back, ringAlpha);
    }

    const WetLook wet{C, A, ext, r, l};
    auto drawRun = [&](const Run& run) {
        if (run.row <= 0) return;
        device.pushClip(left + float(run.from) * V, top, float(run.to - run.from) * V,
                        float(run.row) * V);
        if (sprites.drawLayers(device, o, body.facing, body.phase, body.outfit, p.anchorX,
                               p.anchorY, body.zoom, tint))
            ++p.count;
        if (l > 0) wet.draw(p, run, W, H);
        device.popClip();
        if (waterline && (!entering || A.coverValue >= 0.5f)) {
            p.paint(float(run.from), float(run.row - 1), float(run.to - run.from), 1, C.line[1]);
            p.paint(float(run.from), float(run.row - 2), float(run.to - run.from), 1, C.line[0]);
        }
    };
    if (!waterline) {
        drawRun({0, std::int32_t(W), std::int32_t(H)});
    } else {
        const float steps = A.steps, phase = float(body.seed % 97);
        Run run{sx, sx, 0};
        for (std::int32_t q = sx; q < sx + sw; ++q) {
            const float wave = 1.3f * std::sin(0.21f * float(q) + 1.1f * steps + phase) +
                               0.7f * std::sin(0.09f * float(q) - 0.8f * steps);
            const std::int32_t row = m + std::int32_t(std::lround(wave));
            if (q > sx && row != run.row) {
                drawRun(run);
                run.from = q;
            }
            run.row = row;
            run.to = q + 1;
        }
        if (sw > 0) drawRun(run);
    }
    p.piece(ring, ringX, float(m), Painter::Front, ringAlpha);

    if (entering && C.burst && A.steps < 2 && P) {
        const float size = std::max(float(std::max(sw, sh)) * 1.2f / 130, 0.34f);
        if (const CoverPieces::Burst* b = nearestBurst(*P, size))
            p.piece(A.steps < 1 ? b->first : b->second, float(sx + (sw - 1) / 2), float(bottom),
                    Painter::Whole, 255);
    }
    return p.count;
}

} // namespace kr
