// What is written over the world: name plates with health bars that drain,
// plate marks and world tags, floating numbers and words that pop, rise,
// drift and fade by their kind, and the speech of creatures grouped over
// each speaker.
#include "base/fnv.hpp"
#include "scene/map_scene.hpp"
#include "text/font.hpp"
#include "text/text_block.hpp"

#include <algorithm>
#include <cmath>

namespace kr {

namespace {

using render::Color;

// Three passes draw over the world, all timed by the scene clock now_. Plates go from plateList_
// through shownHealth, which remembers each creature's bar between frames, to drawBar and
// drawPlateMarks. Floating texts go from their placements through textLook, which works out motion
// and size, and textColors, which needs that look, to the font. Speech is first chained into
// groups by groupSpeech in reused scratch vectors, then wrapped, measured and drawn group by
// group.
constexpr Color kBlack = 0xFF000000;
constexpr Color kGrey = 0xFF606060;
constexpr double kHealthMemory = 5;  // seconds an unseen bar is remembered
constexpr double kHold = 0.38;       // seconds a lost part of the bar holds
constexpr double kDrain = 90;        // health points a second it drains
constexpr double kMergePulse = 0.22; // seconds a merged number pulses
// One above the largest 32-bit value, so the own plate's memory cannot collide with a 32-bit id.
constexpr std::uint64_t kSelfKey = 1ull << 32;

// Replaces the old alpha; only the low 8 bits of a count, so 256 would wrap to 0.
Color withAlpha(Color c, std::uint32_t a) { return (c & 0x00FFFFFF) | (a & 0xFF) << 24; }
std::uint32_t ch(Color c, int i) { return c >> (8 * i) & 0xFF; }

// The order of tests matters: covered wins over all, and the npc colour holds only at full health.
// An npc at 99 falls through to the health steps, where 61 and 60 already differ.
Color nameColor(const MapScene::Plate& p) {
    if (p.covered) return kGrey;
    const std::int32_t h = p.health;
    if (p.npc && h >= 100) return 0xFFFFCC66;
    return h > 60 ? 0xFF78CF4F : h > 30 ? 0xFF4CC2E6 : h > 12 ? 0xFF3A86E8 : 0xFF5A47E0;
}

Color lightened(Color c) {
    Color out = 0xD9000000;
    for (int i = 0; i < 3; ++i)
        out |= Color(std::trunc(std::min(double(ch(c, i)) * 0.55 + 114.75, 255.0))) << (8 * i);
    return out;
}

// One row of the floating text styles; two values are normal and big.
struct TextStyle {
    // popTime, riseEnd, flashTime and fadeStart are measured in k, the text's progress, not in
    // seconds. riseEnd and fadeStart must stay below 1, since textLook divides by what is left
    // after them.
    float startScale[2], popTime[2], rise[2], lateRise, riseEnd, driftFactor[2], wobble[2];
    float flash[2], flashTime[2], fadeStart;
    bool fadeIn;
};
// The row is the text's kind; textLook sends kinds above 4 to the last row.
constexpr TextStyle kStyles[5] = {
    {{1.9f, 2.6f},
     {0.16f, 0.22f},
     {30, 38},
     10,
     0.45f,
     {1, 0.5f},
     {0, 3},
     {0.75f, 1},
     {0.1f, 0.2f},
     0.7f,
     false},
    {{1.55f, 1.9f},
     {0.14f, 0.14f},
     {18, 18},
     6,
     0.35f,
     {0.45f, 0.45f},
     {3.5f, 5},
     {0.6f, 0.6f},
     {0.1f, 0.1f},
     0.7f,
     false},
    {{0.45f, 0.45f},
     {0.24f, 0.24f},
     {34, 34},
     8,
     0.55f,
     {0, 0},
     {0, 0},
     {0.35f, 0.35f},
     {0.1f, 0.1f},
     0.7f,
     true},
    {{0.55f, 0.55f},
     {0.26f, 0.26f},
     {40, 40},
     10,
     0.6f,
     {0, 0},
     {0, 0},
     {0.5f, 0.5f},
     {0.15f, 0.15f},
     0.72f,
     true},
    {{1.6f, 1.6f},
     {0.18f, 0.18f},
     {24, 24},
     8,
     0.5f,
     {0, 0},
     {0, 0},
     {0.4f, 0.4f},
     {0.1f, 0.1f},
     0.7f,
     false},
};
constexpr int kTextSizes[] = {12, 14, 16, 18, 20, 24, 32, 44};

int nearestSize(double target) {
    int best = kTextSizes[0];
    for (int s : kTextSizes)
        if (std::abs(s - target) < std::abs(best - target)) best = s;
    return best;
}

} // namespace

// Turns progress k into offsets, scale, alpha, flash and glow relative to the placement. The scale
// ends up only in the choice of font size.
MapScene::TextLook MapScene::textLook(const TextPlacement& p, double time) {
    const world::FloatingText& t = *p.text;
    const TextStyle& st = kStyles[std::min<int>(t.kind, 4)];
    const int b = t.big ? 1 : 0;
    const float k = p.k;
    TextLook out;
    // A cubic ease-out: riseK falls from 1 to 0 by riseEnd, then lateRise is added evenly. For a
    // normal text of kind 0 at k 0.225, riseK is 0.5 and the text is 0.875 * 30 = 26.25 pixels up;
    // at k 1 it is 40 up.
    const float riseK = 1 - std::min(k / st.riseEnd, 1.0f);
    out.dy = -(1 - riseK * riseK * riseK) * st.rise[b] -
             std::max((k - st.riseEnd) / (1 - st.riseEnd), 0.0f) * st.lateRise;
    // The drift slows towards its end at k 0.8; at 0.4 three quarters are done. Styles without
    // drift get no sway either.
    const float driftK = 1 - std::min(k / 0.8f, 1.0f);
    out.dx = (1 - driftK * driftK) * p.drift * p.side * st.driftFactor[b] +
             (st.driftFactor[b] > 0 ? p.sway : 0.0f);
    const double ms = time * 1000;
    if (st.wobble[b] > 0 && k < 0.35f) {
        // The wobble shrinks to nothing at k 0.35, so the text does not jump when this branch
        // stops.
        const float w = (1 - k / 0.35f) * st.wobble[b];
        out.dx += float(std::sin(ms * 0.075)) * w;
        out.dy += float(std::cos(ms * 0.093)) * w * 0.5f;
    }
    out.scale = 1;
    const float s0 = st.startScale[b], pop = st.popTime[b];
    if (k < pop) {
        // q runs from -1 to 0, taking the scale from s0 to 1 with an overshoot past 1 on the way.
        // A larger bb overshoots more. It ends at exactly 1, the scale used after the pop.
        const float q = k / pop - 1, bb = s0 > 1 ? 2.4f : 1.9f;
        out.scale = s0 + (1 - s0) * (1 + (bb + 1) * q * q * q + bb * q * q);
    }
    out.alpha = st.fadeIn ? std::min(k / 0.08f, 1.0f) : 1.0f;
    if (k > st.fadeStart) {
        // g runs from 0 to 1 over the rest of the life. With fadeStart 0.7, k 0.85 gives g 0.5,
        // alpha times 0.75 and a scale about 4 % smaller.
        const float g = (k - st.fadeStart) / (1 - st.fadeStart);
        out.alpha *= 1 - g * g;
        out.scale *= 1 - 0.15f * g * g;
    }
    out.white = std::max(1 - k / st.flashTime[b], 0.0f) * st.flash[b];
    const double merged = (time - t.mergedAt) / kMergePulse;
    // A negative mergedAt means no merge. The pulse starts at its strongest and fades with the
    // square; max keeps it from weakening a brighter opening flash.
    if (t.mergedAt >= 0 && merged >= 0 && merged < 1) {
        const float g = float(1 - merged);
        out.white = std::max(out.white, 0.6f * g * g);
        out.scale += 0.35f * g * g;
    }
    out.glow = t.big || t.kind == 1 || t.kind == 3;
    // Kind 3 is tested before big, so it pulses between 0.25 and 0.65 at either size.
    float G = t.kind == 3 ? 0.45f + 0.2f * float(std::sin(ms * 0.012)) : t.big ? 0.85f : 0.65f;
    if (k < pop) G *= 1 + 0.6f * (1 - k / pop);
    out.glowStrength = G;
    const float N = t.big ? (t.kind == 1 ? 1.25f : 1.4f) : 1.0f;
    // Sizes come from the fixed list, so growth goes in steps: a big text of kind 0 at scale 1
    // asks for 22.4 and gets 24, and a normal one gets 16.
    out.size = nearestSize(double(N) * 16 * double(out.scale));
    return out;
}

void MapScene::textColors(const world::FloatingText& t, const TextLook& l, Color& fill,
                          Color& outline) {
    // A zero alpha byte marks a colour as not given, and the palette entry is used; kinds 2 and 3
    // override both.
    fill = (t.color >> 24) != 0 ? t.color : paletteColor(t.paletteColor);
    if (t.kind == 2) fill = 0xFF9AF56C;
    if (t.kind == 3) fill = 0xFF5CD4FF;
    outline = t.kind == 1 ? 0xFF06001A : t.kind == 2 ? 0xFF0F2504 : t.kind == 3 ? 0xFF001A2A : 0;
    // Zero means no fixed outline, so 16 % of the fill is taken. This must come before the white
    // flash is mixed in, or the outline would brighten along with the text.
    if (outline == 0)
        for (int i = 0; i < 3; ++i)
            outline |= Color(std::trunc(double(ch(fill, i)) * 0.16)) << (8 * i);
    const double white = std::clamp(double(l.white), 0.0, 1.0);
    Color lit = 0;
    for (int i = 0; i < 3; ++i)
        lit |= Color(std::trunc(ch(fill, i) + (255 - ch(fill, i)) * white)) << (8 * i);
    // Clamped before the conversion, because a negative or too large value has no defined unsigned
    // result.
    const std::uint32_t a = std::uint32_t(std::trunc(std::clamp(double(l.alpha), 0.0, 1.0) * 255));
    fill = withAlpha(lit, a);
    outline = withAlpha(outline, a);
}

void MapScene::drawTexts(render::Device& device) {
    // plateFont is the fallback for every size, so without it nothing is drawn even if numberFont
    // is set.
    if (!plateFont) return;
    for (const TextPlacement& p : textPlacements_) {
        const world::FloatingText& t = *p.text;
        const TextLook l = textLook(p, now_);
        Color fill, outline;
        textColors(t, l, fill, outline);
        const text::Font* font = numberFont ? numberFont(l.size) : nullptr;
        if (!font) font = plateFont;
        const float tx = std::floor(l.dx + p.x - font->width(t.text) / 2);
        const float ty = std::floor(p.stack + p.y + l.dy - float(font->lineHeight) / 2);
        if (l.glow) {
            const Color base = t.kind == 1 ? 0xFF4433FF : fill;
            // The glow also follows the text's alpha, so both fade together: strength 0.65 at full
            // alpha gives 58 of 255.
            const Color glow = withAlpha(
                base, std::uint32_t(std::trunc(
                          std::clamp(double(l.glowStrength) * 0.35 * l.alpha, 0.0, 1.0) * 255)));
            // Four copies, each shifted by 2 pixels, must be drawn before the text so that they
            // lie beneath it.
            font->draw(device, tx - 2, ty, t.text, glow);
            font->draw(device, tx + 2, ty, t.text, glow);
            font->draw(device, tx, ty - 2, t.text, glow);
            font->draw(device, tx, ty + 2, t.text, glow);
        }
        font->drawOutlined(device, tx, ty, t.text, fill, outline);
    }
}

// Returns the health the bar still shows, which lags behind a loss, and updates the creature's
// memory. Every call counts as a sighting, as it moves seen to now_.
float MapScene::shownHealth(const Plate& p) {
    HealthShown& e = healthMemory_[p.self ? kSelfKey : p.id];
    const std::int32_t h = p.health;
    // Kept because seen is overwritten below, and the drain needs the time of the last call.
    const double seenBefore = e.seen;
    // A seen of 0 marks a new entry, which starts at the present health with nothing to drain.
    if (e.seen == 0) e.shown = float(e.last = h);
    if (h < e.last) {
        // A second loss during a drain keeps the higher value still shown and starts the hold
        // again.
        e.shown = std::max(float(e.last), e.shown);
        e.holdUntil = now_ + kHold;
    } else if (h > e.last) {
        // Healing shows at once and drops any lost part still draining.
        e.shown = float(h);
    }
    // Drains only for the time since the hold ended or the last call, whichever is later, so the
    // speed does not depend on the frame rate. A fall from 80 to 50 at second 10 holds until 10.38
    // and is drained at about 10.71.
    if (now_ > e.holdUntil && seenBefore > 0)
        e.shown = std::max(e.shown - float((now_ - std::max(e.holdUntil, seenBefore)) * kDrain),
                           float(h));
    e.last = h;
    e.seen = now_;
    return e.shown;
}

void MapScene::drawBar(render::Device& device, float barX, float barY, std::int32_t h, float shown,
                       Color colour) {
    ++counters_.bars;
    const float by = std::floor(barY);
    // The frame is 40 by 6 pixels with its four corners left out, around an inner field of 38 by
    // 4.
    device.fillRect(barX + 1, by, 38, 1, 0xE6000000);
    device.fillRect(barX + 1, by + 5, 38, 1, 0xE6000000);
    device.fillRect(barX, by + 1, 1, 4, 0xE6000000);
    device.fillRect(barX + 39, by + 1, 1, 4, 0xE6000000);
    device.fillRect(barX + 1, by + 1, 38, 4, 0xFF221B1A);
    // Health 50 fills 19 of 38 pixels; health 1 would round to 0, so whatever is above zero keeps
    // at least one pixel.
    const float filled = h <= 0 ? 0 : std::max(std::round(float(h) * 38 / 100), 1.0f);
    const float ghost = std::round(std::clamp(shown, 0.0f, 100.0f) * 38 / 100);
    // The strip between present and shown health: at 50 with 80 still shown it covers pixels 19 to
    // 30. It comes before the return below, so an emptied bar still shows its loss.
    if (ghost > filled) device.fillRect(barX + 1 + filled, by + 1, ghost - filled, 4, 0xD8CFE4FF);
    if (filled <= 0) return;
    device.fillRect(barX + 1, by + 1, filled, 4, colour);
    device.fillRect(barX + 1, by + 1, filled, 1, lightened(colour));
    device.fillRect(barX + 1, by + 4, filled, 1, 0x50000000);
}

void MapScene::drawPlateMarks(render::Device& device, const Plate& p, float nameX, float nameY,
                              float w) {
    // Without a picture hook the marks and pictures are skipped; tag texts still show.
    const float L = float(plateFont->lineHeight), cx = nameX + w / 2;
    // base is the top of what is stacked above the name so far; each row is placed from it.
    float base = nameY;
    // Draws the named picture where at(width, height) puts it. It returns null if there is none,
    // so callers make room only for what was drawn.
    auto picture = [&](std::string_view name, auto at) {
        if (const assets::UiImage* im = pictureByName ? pictureByName(name) : nullptr) {
            const auto [px, py] = at(float(im->width), float(im->height));
            assets::drawUiImage(device, *im, px, py, float(im->width), float(im->height),
                                0xFFFFFFFF);
            return im;
        }
        return static_cast<const assets::UiImage*>(nullptr);
    };
    for (std::int32_t i = 0; i < p.icon; ++i)
        if (const assets::UiImage* im = picture("marca/estrela", [&](float pw, float ph) {
                return std::pair{std::floor(cx - float(p.icon) * pw / 2 + float(i) * pw),
                                 nameY - ph};
            }))
            base = nameY - float(im->height);
    if (const std::uint32_t m = p.marks & 15; m >= 1 && m <= 6) {
        const char name[] = {'m', 'a', 'r', 'c', 'a', '/', 'c',
                             'a', 'v', 'e', 'i', 'r', 'a', char('0' + m)};
        // The array has no closing zero, so its length must be passed along.
        picture({name, sizeof name}, [&](float pw, float ph) {
            return std::pair{std::floor(cx - pw / 2), base - 1 - ph};
        });
    }
    if (p.marked)
        picture("marca/glint", [&](float pw, float ph) {
            return std::pair{nameX - 1 - pw, std::floor((L - ph) / 2 + nameY)};
        });
    if (!p.tags) return;
    for (const WorldTag& tag : *p.tags) {
        if (tag.text.empty() && tag.picture.empty()) continue;
        // Half the width of the tag's text, or of the name if it has none; the tag's picture goes
        // 3 pixels left of that.
        float half = w / 2;
        if (!tag.text.empty()) {
            base -= L;
            const float tw = plateFont->width(tag.text);
            plateFont->drawOutlined(device, std::floor(cx - tw / 2), base, tag.text, tag.color,
                                    kBlack);
            half = tw / 2;
        } else {
            base = nameY;
        }
        if (!tag.picture.empty())
            picture(tag.picture, [&](float pw, float ph) {
                return std::pair{std::floor(cx - half - pw - 3), std::floor((L - ph) / 2 + base)};
            });
    }
    // These pictures line up to the right of the name; ax moves on only past a picture that was
    // found.
    float ax = std::floor(nameX + w) + 2;
    for (const WorldTag& tag : *p.tags)
        if (!tag.after.empty())
            if (const assets::UiImage* im = picture(tag.after, [&](float, float ph) {
                    return std::pair{ax, std::floor((L - ph) / 2 + nameY)};
                }))
                ax += float(im->width) + 2;
}

void MapScene::drawPlates(render::Device& device) {
    // Reset before the early return, so a frame without plates does not keep old counts.
    counters_.names = counters_.bars = 0;
    if (!plateFont || plateList_.empty()) return;
    const float L = float(plateFont->lineHeight);
    const float right = rect_[0] + rect_[2], bottom = rect_[1] + rect_[3];
    // Done before the plates, so a creature back after more than 5 seconds starts at its present
    // health instead of draining from an old one.
    std::erase_if(healthMemory_,
                  [&](const auto& e) { return e.second.seen < now_ - kHealthMemory; });
    for (const Plate& p : plateList_) {
        if (plateOnlyMine && !p.self) continue;
        const Color name = nameColor(p);
        const Color barColour = p.covered || plateBarColor == 0 ? name
                                : plateBarColor == 1            ? 0xFF00BC00
                                                                : 0xFF0A0ABF;
        const bool bar = plateBars && (!p.self || plateOwnBar);
        if (!plateNames && !bar) continue;
        const float w = plateFont->width(p.name);
        const float nameX =
            std::clamp(std::floor(p.x - w / 2), rect_[0], std::max(rect_[0], right - w));
        float nameY = std::floor(p.y);
        const float barX =
            std::clamp(std::floor(p.x - 20), rect_[0], std::max(rect_[0], right - 40));
        float barY = nameY + L + 2;
        // The gap from name to bar once the plate is pinned to an edge; at scale 2 it is 24
        // pixels, and 96 for the own plate.
        const float off = 12 * float(scale) * (p.self ? 2 * float(scale) : 1);
        bool pinned = false;
        if (nameY < rect_[1]) nameY = rect_[1], barY = rect_[1] + off, pinned = true;
        if (barY + 6 > bottom) barY = bottom - 6, nameY = barY - off, pinned = true;
        // Called even when no bar is drawn, so the memory stays current; the own plate's bar is
        // left out while pinned.
        const float shown = shownHealth(p);
        if (bar && !(p.self && pinned)) drawBar(device, barX, barY, p.health, shown, barColour);
        if (!plateNames) continue;
        ++counters_.names;
        plateFont->drawOutlined(device, nameX, nameY, p.name, name, kBlack);
        drawPlateMarks(device, p, nameX, nameY, w);
    }
}

namespace {

// Marks both the end of a chain in speechNext_ and an empty slot in speechTable_.
constexpr std::uint32_t kNoLine = 0xFFFFFFFF;

bool sameGroup(const world::Speech& a, const world::Speech& b) {
    return a.x == b.x && a.y == b.y && a.label == b.label && a.speaker == b.speaker;
}

// May use only fields that sameGroup compares, or equal lines could land in different groups. The
// cast of y stops a negative value from spreading its sign over x's half.
std::uint64_t groupHash(const world::Speech& s) {
    const std::uint64_t place = std::uint64_t(std::uint32_t(s.x)) << 32 | std::uint32_t(s.y);
    return kw::fnv1a(s.speaker, kw::fnv1aKey(place) ^ s.label);
}

} // namespace

// Groups the lines of one floor by place, label and speaker in one pass: an
// open-addressed table of groups in reused scratch finds a line's group.
// Groups come in the order they first appear, lines in the list's order.
void MapScene::groupSpeech(const std::vector<world::Speech>& list, int floor) {
    speechHeads_.clear();
    speechTails_.clear();
    speechNext_.assign(list.size(), kNoLine);
    // A power of two, so the mask works as a remainder, and at least twice the lines, so each
    // search meets an empty slot. 20 lines give 64.
    std::size_t size = 16;
    while (size < list.size() * 2) size *= 2;
    speechTable_.assign(size, kNoLine);
    for (std::uint32_t i = 0; i < list.size(); ++i) {
        if (list[i].z != floor) continue;
        for (std::size_t h = groupHash(list[i]) & (size - 1);; h = (h + 1) & (size - 1)) {
            const std::uint32_t g = speechTable_[h];
            if (g == kNoLine) {
                speechTable_[h] = std::uint32_t(speechHeads_.size());
                speechHeads_.push_back(i);
                speechTails_.push_back(i);
                break;
            }
            if (sameGroup(list[speechHeads_[g]], list[i])) {
                // Hanging the line on the group's tail keeps the list's order without walking the
                // chain.
                speechNext_[speechTails_[g]] = i;
                speechTails_[g] = i;
                break;
            }
        }
    }
}

// Each line keeps its wrapped block between frames; a group is stacked over
// its speaker, every line fading out on its own.
void MapScene::drawSpeech(render::Device& device) {
    const text::Font* font = speechFont ? speechFont : plateFont;
    const std::vector<world::Speech>* speeches = font ? source_.speeches() : nullptr;
    const float Wd = std::min(275.0f, rect_[2] - 16);
    // Written as a negation so that a NaN width also ends here.
    if (!speeches || !(Wd >= 1)) return;
    const float L = float(font->lineHeight), s = 32.0f * float(scale);
    const double cx = view_.shownX(), cy = view_.shownY();
    // The world pixel that lies at screen position 0. At scale 1, with the view at x 0, 640 wide
    // and centred on tile 100, ox is 2896 and the middle of that tile lands at 320.
    const double ox = std::floor((cx + 0.5) * s) - std::floor(rect_[2] / 2) - rect_[0];
    const double oy = std::floor((cy + 0.5) * s) - std::floor(rect_[3] / 2) - rect_[1];
    const ui::WrapOptions wrap{Wd, 1, 0, 0};
    const std::vector<world::Speech>& list = *speeches;
    groupSpeech(list, view_.floor);
    if (speechBlocks_.size() < list.size()) speechBlocks_.resize(list.size());
    for (const std::uint32_t first : speechHeads_) {
        const world::Speech& head = list[first];
        const float ax = float(head.x * s - ox + s / 2), ay = float(head.y * s - oy + s / 2);
        // One tile of margin, but two at the bottom, because the text stands above its speaker and
        // can still be in view.
        if (ax < rect_[0] - s || ax > rect_[0] + rect_[2] + s || ay < rect_[1] - s ||
            ay > rect_[1] + rect_[3] + 2 * s)
            continue;
        // All lines are wrapped and counted first, since the top edge depends on the group's whole
        // height.
        std::size_t lines = 0;
        for (std::uint32_t j = first; j != kNoLine; j = speechNext_[j]) {
            speechBlocks_[j].update(*font, list[j].line, wrap, {}, true);
            lines += speechBlocks_[j].block().lines.size();
        }
        const float total = float(lines) * L;
        const float left = std::clamp(ax - s / 2 + 15 * float(scale) - Wd / 2, rect_[0] + 4,
                                      std::max(rect_[0] + 4, rect_[0] + rect_[2] - Wd - 4));
        // A label ends inside the tile, other speech above it. At scale 1 with the tile's top at
        // 100 and a total of 36, a label starts at 79 and speech at 48.
        float top = head.label ? ay - s / 2 + 15 * float(scale) - total
                               : ay - s / 2 - 2 * float(scale) - 14 - total;
        top =
            std::clamp(top, rect_[1] + 4, std::max(rect_[1] + 4, rect_[1] + rect_[3] - total - 4));
        for (std::uint32_t j = first; j != kNoLine; j = speechNext_[j]) {
            const world::Speech& sp = list[j];
            const ui::TextBlock& block = speechBlocks_[j].block();
            // Fades over the last 0.4 seconds: with 0.1 left the alpha is about a quarter. A faded
            // line still takes up its height while it is in the list.
            const double left01 = std::clamp((sp.start + sp.duration - now_) / 0.4, 0.0, 1.0);
            ui::drawTextBlock(device, *font, std::floor(left), std::floor(top), Wd, block,
                              block.lines,
                              withAlpha(sp.color, std::uint32_t(std::trunc(left01 * 255))),
                              ui::kAlignCentre, true);
            top += float(block.lines.size()) * L;
        }
    }
}

} // namespace kr
