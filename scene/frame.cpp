// One frame of the map scene: the rectangle and its clip, the position the
// frame is seen from, screen shake, which floors show and how the
// floors above the camera fade, the floor loop from the deepest floor up,
// the heat shimmer, the placing of floating texts and the light stamps.
#include "scene/map_scene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kr {

namespace {

// Seconds a floor takes to go all the way from hidden to opaque; a frame 0.07 s after the last one
// moves the alpha by 0.1.
constexpr double kFadeSeconds = 0.7;
constexpr double kTextMemory = 3.0;

// Rounds a tile distance to whole 32nds of a tile, so 0.05 becomes 2/32 = 0.0625.
double roundTo32nd(double v) { return std::round(v * 32) / 32; }

// NaN is caught first because std::clamp would hand it back unchanged. Infinities end at the
// limits, and flooring leaves whole pixels.
float heldInRect(float v, float lowest) {
    return std::isnan(v) ? 0.0f : std::floor(std::clamp(v, lowest, MapScene::kLargestRect));
}

} // namespace

void MapScene::draw(render::Device& device) {
    drawRect(device, 0, 0, float(device.width()), float(device.height()));
}

MapScene::Geometry MapScene::geometry(int floor) const {
    Geometry g;
    g.floor = floor;
    g.s = 32.0 * scale;
    const double cx = view_.shownX(), cy = view_.shownY();
    // Floors above the camera have smaller numbers and so a positive lift: each one is drawn one
    // tile further up and left. Seen from floor 7, floor 5 is shifted by two tiles.
    const double lift = double(view_.floor - floor) * g.s;
    // The origin is what a tile's scaled position is reduced by to get its device position. At
    // scale 1, with shownX 100 and an 800 pixel rectangle at 0, it is 3216 - 400 = 2816, so tile
    // 100 covers 384 to 416, centred on 400. Both parts are floored to keep tiles on whole pixels.
    g.originX = std::floor((cx + 0.5 + shakeX_) * g.s) - std::floor(rect_[2] / 2) + lift - rect_[0];
    g.originY = std::floor((cy + 0.5 + shakeY_) * g.s) - std::floor(rect_[3] / 2) + lift - rect_[1];
    g.x0 = int(std::floor((g.originX + rect_[0]) / g.s));
    // The eight extra columns go past the right edge, as the extra rows do at the bottom;
    // drawLight takes the same 8 off again, so the two must change together.
    g.x1 = int(std::floor((g.originX + rect_[0] + rect_[2]) / g.s)) + 8;
    g.y0 = int(std::floor((g.originY + rect_[1]) / g.s));
    g.y1 = int(std::floor((g.originY + rect_[1] + rect_[3]) / g.s)) + 8;
    return g;
}

void MapScene::setRect(float x, float y, float width, float height) {
    rect_ = {heldInRect(x, -kLargestRect), heldInRect(y, -kLargestRect), heldInRect(width, 0),
             heldInRect(height, 0)};
}

void MapScene::drawRect(render::Device& device, float rx, float ry, float width, float height) {
    setRect(rx, ry, width, height);
    // A rectangle that fills the device needs no clip. The same flag decides the pop at the end,
    // which keeps push and pop paired.
    const bool clip = rect_[0] != 0 || rect_[1] != 0 || rect_[2] != float(device.width()) ||
                      rect_[3] != float(device.height());
    if (clip) device.pushClip(rect_[0], rect_[1], rect_[2], rect_[3]);
    counters_.effects = counters_.ownedEffects = counters_.hiddenEffects = 0;
    counters_.tiles = counters_.things = counters_.creatures = 0;
    plateList_.clear();
    textPlacements_.clear();
    // The viewpoint is settled once here, and geometry, the fade and the light all read view_, so
    // the whole frame agrees on one position.
    view_ = viewpointSet_ ? viewpoint_ : camera();
    // The floor indexes floorAlpha_ below, so it is clamped before anything uses it.
    view_.floor = std::clamp(view_.floor, 0, world::kFloors - 1);
    const int z = view_.floor;
    // The order matters: geometry reads the shake, and the fade needs the first visible floor.
    computeShake();
    firstFloor_ = firstVisibleFloor();
    fadeUpperFloors(firstFloor_);
    updateSky(device);
    using world::kGroundFloor, world::kUndergroundReach;
    // The loop starts at the ground floor for a camera on or above it; underground it starts
    // kUndergroundReach floors deeper, but no deeper than the deepest floor.
    const int top =
        z <= kGroundFloor ? kGroundFloor : std::min(z + kUndergroundReach, world::kDeepestFloor);
    const int bottom =
        z <= kGroundFloor ? 0 : std::max(z - kUndergroundReach, world::kFirstUnderground);
    lowestFloor_ = highestFloor_ = top;
    for (int f = top; f >= bottom; --f) {
        const float alpha = f >= z ? 1.0f : floorAlpha_[f];
        // All floors fade by the same step, so alpha does not rise on the way up; once one floor
        // is invisible, those above it are too.
        if (f < z && alpha <= 0) break;
        highestFloor_ = f;
        record(DrawCall::Floor, f, 0, 0, std::uint32_t(std::lround(alpha * 255)));
        if (alpha < 1) device.pushLayer(0, 0, alpha);
        drawFloor(device, f);
        if (alpha < 1) device.popLayer();
    }
    // Light comes after the floors and before the weather, plates, texts and speech, which
    // therefore keep their full brightness.
    drawLight(device);
    if (weather_.tiles.id != 0) {
        record(DrawCall::Weather, z, 0, 0, 0);
        device.drawWeather(weather_);
    }
    drawPlates(device);
    drawTexts(device);
    drawSpeech(device);
    if (clip) device.popClip();
}

void MapScene::computeShake() {
    shakeX_ = shakeY_ = 0;
    // Written as negated comparisons so that a NaN also ends here, and so that the division below
    // has a positive divisor.
    if (!(shakeUntil > now_) || !(shakeSeconds > 0)) return;
    // k is the share of the shake still to run, and squaring it makes the shake die away smoothly.
    // With half the time left and a strength of 8 the reach is 0.25 * 8 / 32 = 0.0625 tile.
    const double k = (shakeUntil - now_) / shakeSeconds;
    const double a = k * k * shakeStrength / 32;
    shakeX_ = roundTo32nd(std::sin(now_ * 40 * 1.31) * a);
    shakeY_ = roundTo32nd(std::sin(now_ * 40 * 1.77 + 1) * a * 0.7);
}

int MapScene::firstVisibleFloor() {
    const int x = view_.x, y = view_.y, z = view_.floor;
    int lowest = z <= world::kGroundFloor
                     ? 0
                     : std::max(z - world::kUndergroundReach, world::kFirstUnderground);
    // Setting 1 shows all floors in reach and 2 hides everything above the camera; other values
    // search for a cover.
    if (upperFloors == 1) return lowest;
    if (upperFloors == 2) return z;
    const bool m = hasMarker(x, y, z);
    static constexpr int kOffsets[5][2] = {{0, 0}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (const auto& o : kOffsets) {
        const int px = x + o[0], py = y + o[1];
        // The camera's own tile is tested in any case; a neighbour counts only if it has a tile
        // and no marker.
        if ((o[0] || o[1]) && (!tile(px, py, z) || hasMarker(px, py, z))) continue;
        for (int j = z - 1; j >= lowest; --j) {
            // Two tiles can hide the spot on floor j: the one straight above, and the one shifted
            // by z - j, which the lift in geometry draws at the same place on the screen.
            if (covers(px, py, j, true, m) || covers(px + (z - j), py + (z - j), j, false, m)) {
                // The floor below the cover becomes the new limit, so later offsets can only
                // tighten it. From floor 7 a cover on 5 gives 6, and the next offset tests floor 6
                // alone.
                lowest = j + 1;
                break;
            }
        }
    }
    return lowest;
}

void MapScene::fadeUpperFloors(int first) {
    const int x = view_.x, y = view_.y, z = view_.floor;
    // A negative lastFade_, a change of floor or a jump of three tiles or more since the last
    // frame sets the alphas at once, as a slow fade would belong to the place just left.
    const bool snap =
        lastFade_ < 0 || z != fadeFloor_ || std::abs(x - fadeX_) >= 3 || std::abs(y - fadeY_) >= 3;
    // A clock that went backwards gives a step of 0 rather than a negative one.
    const float step = float(std::max(now_ - lastFade_, 0.0) / kFadeSeconds);
    for (int i = 0; i < world::kFloors; ++i) {
        const float target = i >= first ? 1.0f : 0.0f;
        float& a = floorAlpha_[i];
        if (snap)
            a = target;
        else if (a < target)
            a = std::min(a + step, target);
        else
            a = std::max(a - step, target);
    }
    lastFade_ = now_;
    fadeX_ = x;
    fadeY_ = y;
    fadeFloor_ = z;
}

// Heat shimmer over the camera floor: at most four sources, the newest kept.
void MapScene::heatPass(render::Device& device, const Geometry& g) {
    if (heat_.empty() || reduceMotion) return;
    render::Device::Heat& h = heatScratch_;
    h = render::Device::Heat{};
    double starts[4] = {};
    int held = 0;
    // World positions are wrapped to 8192 pixels before they become floats, which would lose fine
    // steps at large values. The waves get the same wrapped origin, so they stay in line with it.
    const double wrapX = std::fmod(g.originX / scale, 8192.0),
                 wrapY = std::fmod(g.originY / scale, 8192.0);
    float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
    for (const world::PlacedEffect& pe : floorEffects_) {
        auto it = heat_.find(pe.effect.effect);
        if (it == heat_.end()) continue;
        const Heat& hs = it->second;
        // Age in ticks after the wait; zero or less means the shimmer has not begun.
        const double v = (now_ - pe.effect.start) / hs.tick - hs.wait;
        if (!(v > 0)) continue;
        const double rest = hs.open + hs.stay + hs.fade - v;
        if (!(rest > 0)) continue;
        // The strength rises quickly and then levels off: halfway through the opening it is
        // already 1 - 0.5^1.7, about 0.69 of the reach.
        const double strength = (1 - std::pow(1 - std::min(1.0, v / hs.open), 1.7)) * hs.reach;
        const double fadeOut = std::min(1.0, rest / hs.fade);
        if (!(strength > 0) || !(fadeOut > 0)) continue;
        int slot = held;
        if (held == 4) {
            // With four held, the one that started first gives up its slot, unless the candidate
            // is older still.
            slot = int(std::min_element(starts, starts + 4) - starts);
            if (starts[slot] > pe.effect.start) continue;
        } else {
            ++held;
        }
        starts[slot] = pe.effect.start;
        h.waves[slot] = {float(pe.x * 32 + 16 - g.originX / scale + wrapX),
                         float(pe.y * 32 + 16 - g.originY / scale + wrapY), float(strength),
                         float(fadeOut)};
        const double half = (strength + 12) * scale;
        const double mx = (pe.x * 32 + 16) * scale - g.originX,
                     my = (pe.y * 32 + 16) * scale - g.originY;
        left = std::min(left, float(mx - half));
        top = std::min(top, float(my - half));
        right = std::max(right, float(mx + half));
        bottom = std::max(bottom, float(my + half));
    }
    if (held == 0) return;
    // The area is cut to the map rectangle; if nothing is left, no pass is recorded or drawn.
    left = std::max(left, rect_[0]);
    top = std::max(top, rect_[1]);
    right = std::min(right, rect_[0] + rect_[2]);
    bottom = std::min(bottom, rect_[1] + rect_[3]);
    if (!(right - left > 0) || !(bottom - top > 0)) return;
    h.x = left;
    h.y = top;
    h.w = right - left;
    h.h = bottom - top;
    h.worldX = float(wrapX);
    h.worldY = float(wrapY);
    h.scale = float(scale);
    h.seconds = float(std::fmod(now_, 3600.0));
    record(DrawCall::HeatPass, g.floor, 0, 0, std::uint32_t(held));
    device.drawHeat(h);
}

// Floating texts of the camera floor: each keeps a side, drift, sway and
// stack from its first frame; texts close in time on one tile alternate
// sides and stack up.
void MapScene::placeTexts(const Geometry& g) {
    const std::vector<world::FloatingText>* texts = source_.texts();
    if (texts) {
        for (const world::FloatingText& t : *texts) {
            if (t.z != g.floor) continue;
            // k runs from 0 to 1 over the text's life; the 0.1 s floor keeps a zero duration from
            // dividing by zero.
            const double k = (now_ - t.start) / std::max(t.duration, 0.1);
            if (!(k >= 0 && k < 1)) continue;
            // Floor, y and x share one number, with 20 bits each for y and x. The masks stop the
            // sign bits of a negative coordinate from spilling into its neighbours.
            const std::uint64_t tileKey =
                (std::uint64_t(t.z) << 20 | (std::uint64_t(t.y) & 0xFFFFF)) << 20 |
                (std::uint64_t(t.x) & 0xFFFFF);
            const std::uint64_t identity =
                tileKey * 0x9E3779B97F4A7C15ull ^ std::bit_cast<std::uint64_t>(t.start);
            auto [st, fresh] = textStates_.tryEmplace(identity);
            if (fresh) {
                // The look comes from a hash of the identity, not from a random source, so it is
                // repeatable: drift 8 to 16, sway -5 to 5 and either side.
                const std::uint64_t r = (identity ^ (identity >> 33)) * 0xFF51AFD7ED558CCDull;
                const std::uint32_t h = std::uint32_t(r ^ (r >> 33));
                st.drift = float(h % 9 + 8);
                st.sway = float(int((h >> 8) % 11) - 5);
                st.side = (h >> 16) & 1 ? 1.0f : -1.0f;
                st.stack = 0;
                TileTextState& ts = tileTexts_.tryEmplace(tileKey).first;
                const double gap = t.start - ts.last;
                // Within 3 s of the tile's last text the side flips and the stack carries on. A
                // gap under 0.25 s also adds height: 0.1 s adds 12 - 4.8 = 7.2, up to a total of
                // 12.
                if (ts.last >= 0 && gap >= 0 && gap < kTextMemory) {
                    st.side = -ts.side;
                    st.stack =
                        std::min(12.0f, ts.stack + (gap < 0.25 ? float(12 - gap * 48) : 0.0f));
                }
                ts = TileTextState{t.start, st.side, st.stack};
            }
            st.lastSeen = now_;
            // The placement points into the source's own list, so it holds only while that list
            // stays unchanged.
            textPlacements_.push_back({float(t.x * g.s - g.originX + 24 * scale),
                                       float(t.y * g.s - g.originY + 8 * scale), &t, float(k),
                                       st.side, st.drift, st.sway, st.stack, st.lastSeen});
        }
    }
    textStates_.eraseIf([&](const auto& e) { return now_ - e.second.lastSeen > kTextMemory; });
    // A tile's text state matters only to texts that start within 3 s of its
    // last one; kept a while longer for texts first seen late, then dropped.
    tileTexts_.eraseIf([&](const auto& e) { return now_ - e.second.last > kTextMemory + 10; });
}

void MapScene::lightCircle(int cellX, int cellY, int radius, render::Color colour) {
    ++counters_.lights;
    const float channel[3] = {float(colour & 0xFF) / 255, float(colour >> 8 & 0xFF) / 255,
                              float(colour >> 16 & 0xFF) / 255};
    for (int dy = -radius; dy <= radius; ++dy) {
        const int cy = cellY + dy;
        // Cells outside the grid are skipped one by one, so a light centred off the edge still
        // reaches in.
        if (cy < 0 || cy >= lightHeight_) continue;
        for (int dx = -radius; dx <= radius; ++dx) {
            const int cx = cellX + dx;
            if (cx < 0 || cx >= lightWidth_) continue;
            // Brightness falls evenly with distance. With radius 2 it is 1 at the centre, 0.6 one
            // cell away and 0.2 two cells away; the corners fall below zero and are skipped.
            const float k = 1 - std::sqrt(float(dx * dx + dy * dy)) / (float(radius) + 0.5f);
            if (k <= 0) continue;
            float* cell =
                &lightGrid_[(std::size_t(cy) * std::size_t(lightWidth_) + std::size_t(cx)) * 3];
            // Taking the larger value instead of a sum keeps overlapping lights from burning out,
            // never darkens the ambient level and makes the stamping order irrelevant.
            for (int c = 0; c < 3; ++c) cell[c] = std::max(cell[c], channel[c] * k);
        }
    }
}

} // namespace kr
