// Cooldowns, gauges and paintings: a clock-face shade with the time left or
// a charge and a closing flash; a bar or ring meter in segments that glides
// to its value and leaves a fading ghost of a loss; a large picture with a
// motion map, cropped to cover its box and gliding between views.
#include "render/device.hpp"
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kr::ui {

namespace {

// Seconds and charges are held here before they become whole numbers, so
// that data far off the scale cannot reach an overflowing conversion.
constexpr double kFaceLimit = 999999;

// Starts fast and slows to a stop: t = 0.5 gives 0.875. The clamp lets callers pass times before
// the start or after the end.
double easeOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return 1 - (1 - t) * (1 - t) * (1 - t);
}

// Speed and acceleration are zero at both ends, so a move starts and stops softly; the midpoint
// 0.5 maps to 0.5.
double smoother(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * t * (t * (6 * t - 15) + 10);
}

// The alpha is the top byte. Clamping the factor keeps the product within 255, so it cannot
// overflow that byte.
Color alphaScaled(Color c, double factor) {
    const double a = double(c >> 24) * std::clamp(factor, 0.0, 1.0);
    return (c & 0x00FFFFFFu) | (Color(std::lround(a)) << 24);
}

constexpr float kDegrees = 57.2958f;

} // namespace

Color View::markColor(const Element& e, const Style& style) const {
    Color c = style.markColor;
    if (const std::string* text = e.attributes.find("color")) parseColor(*text, c);
    return c;
}

// Time left wins over charge; the charge is looked at only once `until` has passed or is absent.
// `until` is in seconds on the same clock as now_.
View::CooldownFace View::cooldownFace(const Element& e) const {
    CooldownFace face;
    const double left = e.strictNumber("until", 0) - now_;
    const double charge = e.strictNumber("charge", 100);
    char buf[32];
    if (left > 0) {
        face.left = left;
        // The shaded share is the time left over the total: 3 of 12 seconds gives 0.25. The floor
        // of 0.05 avoids a division by zero; with no total the face stays fully shaded until the
        // last 0.05 seconds.
        face.part = float(std::min(left / std::max(e.strictNumber("total", 0), 0.05), 1.0));
        const double held = std::min(left, kFaceLimit);
        if (left < 10 && e.has("tenths")) {
            // Tenths are cut off, not rounded: 9.87 shows as 9 and 8.
            const long whole = long(held), tenth = long(held * 10) % 10;
            std::snprintf(buf, sizeof buf, "%ld%c%ld", whole, decimalSeparator_, tenth);
        } else {
            // Whole seconds round up, so 12.1 shows 13 and the last part of a second still shows 1
            // rather than 0.
            std::snprintf(buf, sizeof buf, "%ld", long(std::ceil(held)));
        }
        face.text = buf;
    } else if (charge < 100) {
        // A charge of 75 shades 0.25 and reads "75%". Only the shade is clamped at 0; a negative
        // charge still shows as negative.
        face.part = float(1 - std::clamp(charge, 0.0, 100.0) / 100);
        std::snprintf(buf, sizeof buf, "%ld%%", long(std::max(charge, -kFaceLimit)));
        face.text = buf;
    }
    return face;
}

// Changes the element: each call with a shaded face arms the closing flash, and the first call
// without one starts it. Calling it for every drawn frame keeps the flash in time.
View::CooldownFace View::stepCooldown(Element& e) {
    CooldownFace face = cooldownFace(e);
    if (face.part > 0) {
        e.cooldown.flash = true;
        e.cooldown.end = now_ + face.left;
        return face;
    }
    if (!e.cooldown.flash) return face;
    // When the cooldown is cut short, the stored end still lies ahead; pulling it back to now_
    // starts the flash at once instead of at a negative progress.
    e.cooldown.end = std::min(e.cooldown.end, now_);
    // Seconds since the end as a share of 420 ms: 0.21 s gives 0.5.
    const double p = (now_ - e.cooldown.end) * 1000 / 420;
    if (p >= 1 || reduceMotion_)
        e.cooldown.flash = false;
    else
        face.flash = p;
    return face;
}

void View::drawCooldown(render::Device& device, Element& e, const Style& style) {
    const Rect R = contentRect(e);
    const float cx = R.x + R.width / 2, cy = R.y + R.height / 2;
    const float radius = std::min(R.width, R.height) / 2;
    const Color mark = markColor(e, style);
    const CooldownFace face = stepCooldown(e);
    if (face.part > 0) {
        // The shade runs from the hand to the full circle: a part of 0.25 puts the hand at 270
        // degrees, and it reaches 360 as the time runs out. The ring is as thick as its radius,
        // which fills the sector.
        const float hand = (1 - face.part) * 360;
        shapeAtlas.arc(device, cx, cy, radius, radius, hand, 360, style.scrollbarColor);
        const float k = scale_ == 1.0f ? 1.5f : float(roundHalfAway(1.5 * scale_));
        const float a = hand / kDegrees;
        // Angle 0 points up and grows clockwise, hence sine for x and minus cosine for y, as y
        // grows downwards: 90 degrees points right.
        canvasLine(device, cx, cy, cx + std::sin(a) * radius, cy - std::cos(a) * radius,
                   2 * std::max(k / 2, 0.5f), mark);
        if (const text::Font* f = fontOf(e)) {
            // Whole pixels for the text origin.
            const float x = std::floor(cx - f->width(face.text) / 2);
            const float y = std::floor(cy - float(f->lineHeight) / 2);
            if (style.textOutline)
                f->drawOutlined(device, x, y, face.text, style.color, 0xFF000000u);
            else
                f->draw(device, x, y, face.text, style.color);
        }
        return;
    }
    if (face.flash < 0) return;
    const double p = face.flash;
    // The closing ring grows outwards by up to 5 scaled units while it thins to no less than one
    // pixel and fades out.
    const float ring = radius + float(easeOut(p)) * scaled(5);
    const float thick = std::max(float(1 - p) * scaled(3), 1.0f);
    shapeAtlas.arc(device, cx, cy, ring, thick, 0, 360, alphaScaled(mark, 1 - p));
}

std::int32_t View::gaugeSegments(const Element& e) {
    return clampToInt32(e.strictNumber("segments", 1), 1, 60, 1);
}

// Holds the glide in e.gauge and restarts it when the target changes, so a read also advances
// state. Both results are shares from 0 to 1.
View::GaugeShown View::gaugeValues(Element& e) {
    Element::GaugeState& g = e.gauge;
    const double c = std::clamp(
        e.strictNumber("value", 0) / std::max(e.strictNumber("max", 100), 1e-6), 0.0, 1.0);
    // The value glides for 300 ms. The ghost waits 350 ms, since easeOut() clamps negative times
    // to 0, then closes in over 420 ms.
    auto at = [&](double ms, double& ghost) {
        const double shown = g.from + (g.to - g.from) * easeOut(ms / 300);
        ghost = g.ghostFrom + (g.to - g.ghostFrom) * easeOut((ms - 350) / 420);
        return shown;
    };
    // The first value, or any value under reduced motion, is shown at once; equal ends leave no
    // ghost.
    if (!g.started || reduceMotion_) {
        g.started = true;
        g.from = g.to = g.ghostFrom = float(c);
        g.start = now_;
    } else if (float(c) != g.to) {
        double ghost = 0;
        // Where the old glide stands has to be computed before its ends and start are replaced, so
        // the new one continues without a jump. On a loss the ghost starts from the higher of the
        // old ghost and the shown value: falling from 0.8 to 0.5 leaves it at 0.8. On a gain it
        // starts at the shown value.
        const double shown = at((now_ - g.start) * 1000, ghost);
        g.ghostFrom = float(c < shown ? std::max(ghost, shown) : shown);
        g.from = float(shown);
        g.to = float(c);
        g.start = now_;
    }
    double ghost = 0;
    const double shown = at((now_ - g.start) * 1000, ghost);
    // While the value rises the ghost lags behind it; taking the larger hides that.
    return {float(shown), float(std::max(ghost, shown))};
}

void View::drawGauge(render::Device& device, Element& e, const Style& style) {
    const GaugeShown v = gaugeValues(e);
    const Rect R = contentRect(e);
    const std::int32_t n = gaugeSegments(e);
    const bool ghost = e.has("ghost") && v.ghost > v.value + 0.002f;
    const Color mark = markColor(e, style);
    const float s = scale_;
    auto px = [&](double length) {
        return s == 1.0f ? float(length) : float(roundHalfAway(length * s));
    };
    if (e.flag("bar")) {
        const float gap = n >= 2 ? px(e.strictNumber("gap", 3)) : 0;
        // The gaps lie only between segments: a width of 103 with 4 segments and gaps of 3 gives
        // (103 - 9) / 4 = 23.5 each.
        const float sw = (R.width - float(n - 1) * gap) / float(n);
        const float r = std::min(R.height / 2, style.radius);
        auto box = [&](float x, float w, Color c) {
            // A narrow fill gets a smaller radius, so its corners never exceed half its width.
            const float radius = std::min(std::floor(w / 2), r);
            shapeAtlas.roundBox(device, x, R.y, w, R.height, radius, c, c, 0, kAllCorners);
        };
        for (std::int32_t i = 0; i < n; ++i) {
            const float start = R.x + float(i) * (sw + gap);
            // Both edges are rounded, not the width, so errors don't add up along the bar: with
            // segments of 23.5 and gaps of 3 from 0, the starts are 0, 27, 53 and 80 and the last
            // still ends at 103.
            const float x0 = float(roundHalfAway(start)), x1 = float(roundHalfAway(start + sw));
            const float ws = x1 - x0;
            shapeAtlas.roundBox(device, x0, R.y, ws, R.height, r, style.scrollbarColor,
                                style.scrollbarColor, 0, kAllCorners);
            // The ghost goes over the track and under the value, so only the lost part remains
            // visible.
            if (ghost) {
                const float w = float(
                    roundHalfAway(ws * std::clamp(float(n) * v.ghost - float(i), 0.0f, 1.0f)));
                if (w >= 1) box(x0, w, style.thumbColor);
            }
            // Each segment takes its share of the value: 0.625 over 4 segments is 2.5, filling
            // two, half of the third and none of the fourth.
            const float w =
                float(roundHalfAway(ws * std::clamp(float(n) * v.value - float(i), 0.0f, 1.0f)));
            if (w >= 1) box(x0, w, mark);
        }
        return;
    }
    const float cx = R.x + R.width / 2, cy = R.y + R.height / 2;
    const float t = std::min(R.width, R.height) / 2;
    const float thick = px(e.strictNumber("thick", 4));
    const float p = 360.0f / float(n);
    // Turns the gap from a length on the rim into degrees: 3 on a radius of 30 is about 5.7. The
    // cap of a third of a segment keeps the segments visible on small rings.
    const float u =
        n >= 2 && t > 0 ? std::min(px(e.strictNumber("gap", 3)) / t * kDegrees, p / 3) : 0;
    for (std::int32_t i = 0; i < n; ++i) {
        // Half the gap goes to each side: with 4 segments and a gap of 6 degrees the first starts
        // at 3 and spans 84.
        const float a = float(i) * p + u / 2, span = p - u;
        shapeAtlas.arc(device, cx, cy, t, thick, a, a + span, style.scrollbarColor);
        const float g = std::clamp(float(n) * v.ghost - float(i), 0.0f, 1.0f);
        if (ghost && g > 0.002f)
            shapeAtlas.arc(device, cx, cy, t, thick, a, a + span * g, style.thumbColor);
        const float f = std::clamp(float(n) * v.value - float(i), 0.0f, 1.0f);
        if (f > 0.002f) shapeAtlas.arc(device, cx, cy, t, thick, a, a + span * f, mark);
    }
}

// Returns the left, top, right and bottom of the shown part as fractions of the picture. The box
// must have a height above 0, which drawPainting() checks first.
std::array<float, 4> View::paintingCrop(Element& e, float pictureAspect) {
    Element::PaintingView& pv = e.paintingView;
    const float zoom = float(std::max(e.strictNumber("zoom", 1), 1.0));
    const float cx = float(std::clamp(e.strictNumber("cx", 0.5), 0.0, 1.0));
    const float cy = float(std::clamp(e.strictNumber("cy", 0.5), 0.0, 1.0));
    const double ms = std::max(e.strictNumber("ms", 1000), 1.0);
    auto present = [&](float from, float to) {
        return from + (to - from) * float(smoother((now_ - pv.start) * 1000 / ms));
    };
    if (!e.paintingReady || reduceMotion_) {
        e.paintingReady = true;
        pv.zoom = pv.targetZoom = zoom;
        pv.centerX = pv.targetX = cx;
        pv.centerY = pv.targetY = cy;
        pv.start = now_;
    } else if (zoom != pv.targetZoom || cx != pv.targetX || cy != pv.targetY) {
        // The present view becomes the start of the new glide. All three are read before pv.start
        // and their targets change, as present() depends on them.
        pv.zoom = present(pv.zoom, pv.targetZoom);
        pv.centerX = present(pv.centerX, pv.targetX);
        pv.centerY = present(pv.centerY, pv.targetY);
        pv.targetZoom = zoom;
        pv.targetX = cx;
        pv.targetY = cy;
        pv.start = now_;
    }
    const float Z = present(pv.zoom, pv.targetZoom);
    const float px = present(pv.centerX, pv.targetX), py = present(pv.centerY, pv.targetY);
    const float a = e.box.width / e.box.height, b = pictureAspect;
    // Cuts the longer side so that the picture covers the box undistorted, then divides by the
    // zoom. A box of aspect 2 with a picture of 1.5 shows the full width and 0.75 of the height;
    // zoom 2 halves both.
    const float F = std::min(a / b, 1.0f) / Z, G = std::min(b / a, 1.0f) / Z;
    // Keeps the crop inside the picture when the center is near an edge. A zoom of at least 1
    // keeps both sizes at 1 or less, so the upper limits don't fall below 0.
    const float left = std::clamp(px - F / 2, 0.0f, 1 - F),
                top = std::clamp(py - G / 2, 0.0f, 1 - G);
    return {left, top, left + F, top + G};
}

void View::drawPainting(render::Device& device, Element& e) {
    // Written as negated tests so that a NaN size is turned away as well.
    if (!assets.painting || !(e.box.width > 0) || !(e.box.height > 0)) return;
    const assets::UiImage* picture = assets.painting(e.attribute("src"));
    const assets::UiImage* motion = assets.painting(e.attribute("motion"));
    if (!picture || !motion || picture->width <= 0 || picture->height <= 0) return;
    const std::array<float, 4> crop =
        paintingCrop(e, float(picture->width) / float(picture->height));
    // The time wraps every hour because a float loses its fine steps as the clock grows.
    render::Device::Painting p{picture->texture,
                               motion->texture,
                               e.box.x,
                               e.box.y,
                               e.box.width,
                               e.box.height,
                               crop[0],
                               crop[1],
                               crop[2],
                               crop[3],
                               float(std::fmod(now_, 3600.0)),
                               reduceMotion_ ? 0.0f : 1.0f};
    device.drawPainting(p);
}

} // namespace kr::ui
