// Drawing attached effects on their things: the effect sprites, the outline
// of cycling colours made of sprite bands at the eight neighbouring pixel
// offsets, the electric bolts that run along the sprite's contour, and the
// rim and veil laid over the sprite or its top or bottom part.
#include "scene/looks.hpp"

#include "assets/sprite_geometry.hpp"

#include <cmath>

namespace kr {

namespace {

using assets::ObjectInfo;
using assets::SpriteRect;
using render::Color;

// Seconds per frame of an attached effect's sprite.
constexpr double kEffectFrame = 0.075;

std::uint32_t channel(Color c, int i) { return c >> (8 * i) & 0xFF; }

// Blends all four bytes, alpha included. t must lie within 0 to 1, or a channel could leave its
// byte and spill into the next; both callers keep to this.
Color mix(Color a, Color b, double t) {
    Color out = 0;
    for (int i = 0; i < 4; ++i) {
        const double v =
            double(channel(a, i)) + (double(channel(b, i)) - double(channel(a, i))) * t;
        out |= Color(std::lround(v)) << (8 * i);
    }
    return out;
}

Color withAlpha(Color c, std::uint32_t a) { return (c & 0x00FFFFFF) | (a & 0xFF) << 24; }

double frac(double v) { return v - std::floor(v); }

// Answers null for a number past the table as well as for an empty sprite, so callers need a
// single test.
const SpriteRect* rectOf(const assets::Sprites& sprites, std::uint64_t n) {
    const std::vector<SpriteRect>& rects = sprites.rects();
    return n < rects.size() && !rects[n].empty() ? &rects[n] : nullptr;
}

// Calls f(sprite) for pattern row 0 and every addon row the thing shows.
template <typename F>
void eachRow(const ThingPlace& t, F f) {
    const ObjectInfo& o = *t.type;
    // Bit i - 1 of the addons switches on row i, and eight bits allow rows up to 8. Addons 2
    // therefore gives rows 0 and 2.
    for (std::uint32_t i = 0; i < o.patternY && i <= 8; ++i)
        if (i == 0 || (t.addons & (1u << (i - 1)))) f(patternSprite(o, t.facing, t.phase, i));
}

// The effect sprite of effect number e on the thing; true when drawn.
bool drawEffectSprite(render::Device& device, assets::Sprites& sprites, std::uint16_t e,
                      const ThingPlace& t) {
    const ObjectInfo* fx = sprites.table().find(assets::ObjectKind::Effects, e);
    if (!fx) return false;
    // A phase count of 0 is raised to 1, as fmod by zero would give NaN.
    const std::uint32_t phases = std::max<std::uint32_t>(fx->phases, 1);
    // The frame follows the scene clock, not the moment the effect was attached: at 1 s, 13 frames
    // have passed, which is frame 5 of 8.
    const auto frame =
        std::uint64_t(std::fmod(std::trunc(std::max(t.now, 0.0) / kEffectFrame), phases));
    const std::uint64_t n =
        fx->firstSprite + frame * fx->layers * fx->patternX * fx->patternY * fx->patternZ;
    if (n > UINT32_MAX) return false;
    // The thing's corner already includes its displacement, so it is added back before the
    // effect's own is taken off.
    const assets::Shift d = assets::displacement(*t.type, t.facing);
    const float x = t.x + float(d.x - fx->displaceX) * t.scale;
    const float y = t.y + float(d.y - fx->displaceY) * t.scale;
    return sprites.draw(device, *fx, std::uint32_t(n), x, y, t.scale,
                        withAlpha(0xFFFFFF, t.opacity));
}

// The outline colour at sprite row `row` (the row counted in its box): the
// colours climb one every 22 rows and move one every 1.5 s.
Color outlineColor(const std::vector<Color>& colors, double row, double now) {
    if (colors.empty()) return 0;
    const double n = double(colors.size());
    // Position on the colour ring, from 0 up to n. With three colours, row 11 at time 0 gives 0.5,
    // halfway between the first two.
    const double pos = frac((row / 22 - now / 1.5) / n) * n;
    const double at = std::floor(pos);
    // The modulo covers rounding that lifts the position to n itself, which would index past the
    // end.
    const std::size_t i = std::size_t(at) % colors.size();
    return mix(colors[i], colors[(i + 1) % colors.size()], pos - at);
}

// The rows [j, j2) of a sprite of height h as fractions that bandRows turns
// back into exactly those rows.
float rowFrom(std::uint32_t j, std::uint32_t h) { return (float(j) + 0.25f) / float(h); }
// The quarter row of slack on both ends keeps float rounding from tipping an edge into the next
// row: rows 4 to 8 of 32 become 4.25/32 and 7.75/32.
float rowTo(std::uint32_t j, std::uint32_t h) { return (float(j) - 0.25f) / float(h); }

void drawOutline(render::Device& device, assets::Sprites& sprites, const ThingPlace& t,
                 const std::vector<Color>& colors) {
    // The outline is slightly weaker than the thing: 242 at full opacity.
    const std::uint32_t o = std::uint32_t(t.opacity) * 242 / 255;
    eachRow(t, [&](std::uint64_t n) {
        const SpriteRect* r = rectOf(sprites, n);
        if (!r || r->height == 0) return;
        const std::uint32_t h = r->height;
        for (std::uint32_t j = 0; j < h; j += 4) {
            const std::uint32_t j2 = std::min(j + 4, h);
            // Rows are counted from the sprite's full box, not its trimmed part, so the colours of
            // the body and its addons line up. Each band's bottom colour equals the next band's
            // top, which leaves no seams.
            Color top = outlineColor(colors, double(r->offsetY) + j, t.now);
            Color bottom = outlineColor(colors, double(r->offsetY) + j2, t.now);
            top = withAlpha(top, (top >> 24) * o / 255);
            bottom = withAlpha(bottom, (bottom >> 24) * o / 255);
            const std::array<Color, 4> corners{top, top, bottom, bottom};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy)
                        sprites.drawBand(device, *t.type, std::uint32_t(n),
                                         t.x + float(dx) * t.scale, t.y + float(dy) * t.scale,
                                         t.scale, corners, false, rowFrom(j, h), rowTo(j2, h));
        }
    });
}

// Two values of the bolts' noise for one cell of six contour points.
double boltNoise(std::uint32_t a, std::uint32_t b) {
    // Mixes the two seeds into a repeatable value from 0 to 1.
    std::uint32_t u = a ^ b;
    u ^= u >> 15;
    u *= 739982445u;
    return double(((u >> 12) ^ u) & 0xFFFF) / 65535;
}

// Where the sprite's trimmed box begins on the device and how large one sprite pixel is there.
struct BoltFrame {
    double x0, y0, w;
    std::uint8_t opacity;
};

void boltPoint(render::Device& device, const BoltFrame& f, double col, double row) {
    const float w = float(f.w);
    const float y = float(std::floor(row * f.w + f.y0));
    const float x = float(std::floor(col * f.w + f.x0));
    // A wide, dimmer glow goes down first, then the bright core one sprite pixel wide on top of
    // it.
    device.fillRect(x - w, y, 3 * w, w,
                    withAlpha(0xFFD640, std::uint32_t(std::trunc(f.opacity * 0.85))));
    device.fillRect(x, y, w, w, withAlpha(0xFFFCE0, f.opacity));
}

// Sparks chasing each other around the sprite's contour: the right edges of
// its rows top to bottom, then the left edges bottom to top.
void drawBolts(render::Device& device, assets::Sprites& sprites, const ThingPlace& t) {
    const std::uint64_t n = patternSprite(*t.type, t.facing, t.phase, 0);
    const SpriteRect* r = rectOf(sprites, n);
    const assets::SpriteExtents* e = r ? sprites.extents(std::uint32_t(n)) : nullptr;
    if (!e) return;
    std::size_t rows = 0;
    // Rows without pixels add no points; the others give two each, one for the right edge and one
    // for the left.
    for (std::size_t k = 0; k < e->rowFirst.size() && k < e->rowEnd.size(); ++k)
        rows += e->rowFirst[k] < e->rowEnd[k];
    const std::size_t count = rows * 2;
    if (count < 8) return;
    const ObjectInfo& o = *t.type;
    const double w = double(t.scale) / double(o.scale());
    // The thing's corner is its lower right one, so the full size is taken off before the trimmed
    // box's offset is added.
    const BoltFrame f{t.x - double(o.width) * 32 * t.scale + r->offsetX * w,
                      t.y - double(o.height) * 32 * t.scale + r->offsetY * w, w, t.opacity};
    const double dn = double(count);
    // The noise is reseeded six times a second, which makes the bolts flicker. Going through a
    // 64-bit integer avoids converting a double too large for 32 bits.
    const auto T = std::uint32_t(std::int64_t(std::trunc(t.now * 6)));
    for (std::uint32_t p = 0; p < 2; ++p) {
        // The second bolt runs the other way round the contour, at 0.7 of the speed and from a
        // different start.
        const double shift = p == 0 ? t.now * 38 : dn * 0.37 - t.now * 38 * 0.7;
        std::size_t q = 0;
        auto point = [&](std::size_t k, double col, int direction) {
            const double g = std::fmod(double(q++) + shift + 4 * dn, dn);
            const double cell = std::floor(g / 6);
            const std::uint32_t a = T * 0x85ebca77u;
            const std::uint32_t b =
                p * 0xd1b76c81u - std::uint32_t(std::int64_t(cell)) * 1640531535u;
            // Taking the constant off b once more gives the seed of the next cell, so the blend
            // below joins neighbouring cells without a jump.
            const double v0 = boltNoise(a, b), v1 = boltNoise(a, b - 1640531535u);
            // Cubing keeps the bolt close to the contour with rare spikes: a value of 0.4 moves it
            // 0 pixels, 0.5 moves it 1 and 1 moves it 5.
            const double v = v0 + (v1 - v0) * (g / 6 - cell);
            boltPoint(device, f, col + std::round(5 * v * v * v) * direction, double(k));
        };
        for (std::size_t k = 0; k < e->rowFirst.size() && k < e->rowEnd.size(); ++k)
            if (e->rowFirst[k] < e->rowEnd[k]) point(k, e->rowEnd[k], 1);
        // Walks upwards so that q, which keeps counting from the first loop, goes on round the
        // contour. Both edges are drawn one pixel outside the sprite.
        for (std::size_t k = std::min(e->rowFirst.size(), e->rowEnd.size()); k-- > 0;)
            if (e->rowFirst[k] < e->rowEnd[k]) point(k, e->rowFirst[k] - 1, -1);
    }
}

} // namespace

std::uint64_t patternSprite(const ObjectInfo& o, std::uint32_t facing, std::uint32_t phase,
                            std::uint32_t row) {
    // Worked in 64 bits so the product cannot wrap early; patternX and phases must not be 0. With
    // one layer, X 4, Y 3, Z 1, phase 2, row 1 and facing 3 it is (6 + 1) * 4 + 3 = 31 past the
    // first sprite.
    const std::uint64_t X = o.patternX, Y = o.patternY, Z = o.patternZ;
    return o.firstSprite + std::uint64_t(o.layers) *
                               ((std::uint64_t(phase % o.phases) * Z * Y + row) * X + facing % X);
}

int drawCoversBehind(const Looks& looks, render::Device& device, assets::Sprites& sprites,
                     const std::vector<std::uint16_t>& effects, const ThingPlace& t) {
    if (effects.empty() || !t.type) return 0;
    int count = 0;
    const Look* outlined = nullptr;
    for (std::uint16_t e : effects) {
        auto it = looks.find(e);
        if (it == looks.end()) continue;
        const Look& l = it->second;
        // The last look with an outline wins, while each sprite marked as under is drawn at once,
        // so the outline lies over all of them.
        if (!l.outline.empty()) outlined = &l;
        if (l.under && l.effect != 0) count += drawEffectSprite(device, sprites, l.effect, t);
    }
    if (!outlined) return count;
    drawOutline(device, sprites, t, outlined->outline);
    if (outlined->bolts) drawBolts(device, sprites, t);
    return count + 1;
}

namespace {

// The rim and veil of the tint look over the band of its part.
void drawTint(render::Device& device, assets::Sprites& sprites, const ThingPlace& t,
              const Look& l) {
    // The top part covers the upper 45 percent of the rows and the bottom part starts at 62
    // percent.
    const float from = l.part == 2 ? 0.62f : 0.0f, to = l.part == 1 ? 0.45f : 1.0f;
    const double angle = double(l.speed) * t.now;
    // A spark holds one value per whole step of the angle and then jumps: steps 1, 2 and 3 give
    // 0.618, 0.236 and 0.854. Otherwise the sine swings smoothly between 0 and 1.
    const double k = l.spark ? frac(std::floor(angle) * 0.618034) : std::sin(angle) * 0.5 + 0.5;
    Color rim = mix(l.rimFrom, l.rimTo, k);
    rim = withAlpha(rim, (rim >> 24) * t.opacity / 255);
    const Color veil = withAlpha(l.veil, (l.veil >> 24) * t.opacity / 255);
    // Shaking moves the rim by -1, 0 or 1 scaled pixel sideways and leaves the veil where it is.
    const float shift = l.shake ? float(std::round(std::sin(2 * angle))) * t.scale : 0.0f;
    eachRow(t, [&](std::uint64_t n) {
        if (n > UINT32_MAX) return;
        if (veil >> 24)
            sprites.drawBand(device, *t.type, std::uint32_t(n), t.x, t.y, t.scale,
                             {veil, veil, veil, veil}, false, from, to);
        if (rim >> 24)
            sprites.drawBand(device, *t.type, std::uint32_t(n), t.x + shift, t.y, t.scale,
                             {rim, rim, rim, rim}, true, from, to);
    });
}

} // namespace

int drawCoversOver(const Looks& looks, render::Device& device, assets::Sprites& sprites,
                   const std::vector<std::uint16_t>& effects, const ThingPlace& t) {
    if (effects.empty() || !t.type) return 0;
    int count = 0;
    const Look* tint = nullptr;
    for (std::uint16_t e : effects) {
        auto it = looks.find(e);
        // A look counts as a tint through the alpha of its veil or of rimFrom; rimTo alone does
        // not. The last such look wins.
        if (it != looks.end() && ((it->second.rimFrom >> 24) || (it->second.veil >> 24)))
            tint = &it->second;
    }
    if (tint) {
        drawTint(device, sprites, t, *tint);
        ++count;
    }
    for (std::uint16_t e : effects) {
        auto it = looks.find(e);
        const bool under = it != looks.end() && it->second.under;
        // An effect number without a look is drawn as its own sprite, a look with effect 0 draws
        // none, and those marked as under were already drawn by drawCoversBehind.
        const std::uint16_t shown = it != looks.end() ? it->second.effect : e;
        if (!under && shown != 0) count += drawEffectSprite(device, sprites, shown, t);
    }
    return count;
}

} // namespace kr
