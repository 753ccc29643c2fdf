// Reading cover definitions and pieces sets from script tables, and the
// answer of a cover at a tile: steps since arrival, the sampled curve, the
// strengths of the cover and its surroundings, the push and the wetness.
#include "scene/covers.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace kr {

namespace {

using kw::Plain;

// Infinity and NaN count as no number here, so the clamps and casts further down work on finite
// values.
bool isNumber(const Plain* v) { return v && v->kind == Plain::Number && std::isfinite(v->number); }

// The items of a field (none when absent or not a table).
std::span<const Plain> itemsOf(const Plain* v) {
    // The span points into the table's own storage, so it is valid only while that table lives
    // unchanged.
    if (v && v->kind == Plain::Table) return v->items;
    return {};
}

// Anything but a finite number reads as 0 and still takes its place, so later items keep their
// positions. The clamp stays inside the float range, as casting a larger double would be
// undefined.
float numberOf(const Plain& item) {
    if (!isNumber(&item)) return 0;
    const double n = std::clamp(item.number, -3.0e38, 3.0e38);
    return float(n);
}

// Truncation goes toward zero, so -0.5 becomes 0 rather than a negative value. Within a million
// either way a float holds each integer exactly, so the detour through float loses nothing.
std::int32_t integerOf(const Plain& item) {
    return std::int32_t(std::trunc(std::clamp(numberOf(item), -1.0e6f, 1.0e6f)));
}

void numbers(const Plain* v, std::vector<float>& out) {
    out.clear();
    for (const Plain& item : itemsOf(v)) out.push_back(numberOf(item));
}

// Items beyond `most` are dropped without an error; callers that must refuse a long list check its
// size themselves.
void integers(const Plain* v, std::vector<std::int32_t>& out, std::size_t most = SIZE_MAX) {
    out.clear();
    for (const Plain& item : itemsOf(v)) {
        if (out.size() == most) break;
        out.push_back(integerOf(item));
    }
}

double numberOr(const Plain* v, double fallback) { return isNumber(v) ? v->number : fallback; }

// Three numbers or more make a colour: red, green, blue 0..255 and an
// optional alpha 0..1.
void readColor(const Plain* v, render::Color& c) {
    std::span<const Plain> items = itemsOf(v);
    // A missing or short colour leaves `c` untouched, which is how the defaults in the record
    // survive.
    if (items.size() < 3) return;
    auto byte = [](double x) { return std::uint32_t(std::lround(std::clamp(x, 0.0, 255.0))); };
    // The alpha is scaled before rounding: 0.5 gives 127.5 and so 128.
    const std::uint32_t a = items.size() > 3 ? byte(double(numberOf(items[3])) * 255) : 255;
    c = byte(numberOf(items[0])) | byte(numberOf(items[1])) << 8 | byte(numberOf(items[2])) << 16 |
        a << 24;
}

// A curve: each item of three numbers or more is a step; shorter ones are
// passed over.
bool readCurve(const Plain& v, std::vector<Cover::Step>& out, std::string& error) {
    out.clear();
    for (const Plain& item : itemsOf(&v)) {
        std::span<const Plain> n = itemsOf(&item);
        // A skipped item takes up no step, so the items after it move one step earlier.
        if (n.size() < 3) continue;
        if (out.size() == kMostCurveSteps) return error = "a curve has at most 4096 steps", false;
        // A missing fourth number stores phase -1, which makes coverAnswer use the steps since
        // arrival instead.
        out.push_back(
            {std::clamp(numberOf(n[0]), 0.0f, 1.0f), std::clamp(numberOf(n[1]), -96.0f, 96.0f),
             std::clamp(numberOf(n[2]), -96.0f, 96.0f), n.size() > 3 ? numberOf(n[3]) : -1});
    }
    return true;
}

// With exactly n characters, all of them digits, pictureValue can subtract '0' and divide by 9 and
// stay within 0..1.
bool digitPicture(const Plain& item, std::size_t n) {
    if (item.kind != Plain::Text || item.text.size() != n) return false;
    return std::all_of(item.text.begin(), item.text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool readPictures(const Plain& t, const char* key, std::size_t n, std::vector<std::string>& out,
                  std::string& error) {
    out.clear();
    std::span<const Plain> items = itemsOf(t.find(key));
    // The count is tested first, so the product stays small. At radius 24 a picture has 49 x 49 =
    // 2401 digits, and the digit limit then allows 436 pictures.
    if (items.size() > kMostCoverPictures || items.size() * n > kMostCoverDigits)
        return error = std::string(key) + " has too many pictures", false;
    for (const Plain& item : items) {
        if (!digitPicture(item, n))
            return error = std::string(key) + " has one digit for each tile in every picture",
                   false;
        out.push_back(item.text);
    }
    return true;
}

// Numbers and texts leave the flag at its default, so a 0 or 1 in the table has no effect.
void readFlag(const Plain* v, bool& flag) {
    if (v && v->kind == Plain::Boolean) flag = v->boolean;
}

bool readSteps(const Plain& t, Cover& c, std::string& error) {
    numbers(t.find("pull"), c.pull);
    if (c.pull.size() > kMostCurveSteps) return error = "pull has at most 4096 numbers", false;
    const Plain* body = t.find("body");
    if (body && !readCurve(*body, c.body, error)) return false;
    // This also catches an absent body, since the record being filled starts with an empty curve.
    // Later code relies on it: curveAt falls back to this curve.
    if (c.body.empty())
        return error = "body is the curve: { inside, aside, up } for each picture", false;
    std::span<const Plain> curves = itemsOf(t.find("curves"));
    if (curves.size() > kMostCurves) return error = "curves has at most 256 curves", false;
    // Each curve keeps its index even when it comes out empty, because curveOf refers to curves by
    // position.
    c.curves.resize(curves.size());
    for (std::size_t i = 0; i < curves.size(); ++i)
        if (!readCurve(curves[i], c.curves[i], error)) return false;
    // A list shorter than the square is accepted; the remaining tiles use the body curve.
    integers(t.find("curveOf"), c.curveOf, c.tiles());
    return true;
}

} // namespace

// Everything is read into a local record that replaces this one at the very end, so a failure at
// any step leaves the old values in place.
bool Cover::read(const Plain& t, std::string& error) {
    if (t.kind != Plain::Table) return error = "a table is expected", false;
    Cover c;
    // The table gives milliseconds and the record holds seconds. The lower bound keeps the tick
    // above zero, as coverAnswer divides by it.
    c.tick = std::clamp(numberOr(t.find("tick"), 75), 10.0, 1000.0) / 1000;
    if (const Plain* r = t.find("radius"); isNumber(r)) {
        // The fraction is cut before the range test, so 24.9 passes as 24 and -0.5 as 0.
        const double v = std::trunc(r->number);
        if (v < 0 || v > 24) return error = "radius goes from 0 to 24", false;
        c.radius = std::int32_t(v);
    }
    // The radius must be settled before this, since the sizes of arrives, the pictures and curveOf
    // all follow from it.
    const std::size_t n = c.tiles();
    std::span<const Plain> arrives = itemsOf(t.find("arrives"));
    if (arrives.size() != n)
        return error = "arrives has one number for each tile of the square", false;
    integers(t.find("arrives"), c.arrives);
    if (!readPictures(t, "cover", n, c.cover, error) ||
        !readPictures(t, "around", n, c.around, error) || !readSteps(t, c, error))
        return false;
    c.wet = std::int32_t(std::trunc(std::clamp(numberOr(t.find("wet"), 5), 0.0, 100.0)));
    readFlag(t.find("burst"), c.burst);
    readFlag(t.find("settles"), c.settles);
    readFlag(t.find("stays"), c.stays);
    if (const Plain* p = t.find("pieces"); p && p->kind == Plain::Text) c.pieces = p->text;
    // The two edge colours are taken as a pair; with a single entry both defaults stay.
    if (std::span<const Plain> lines = itemsOf(t.find("line")); lines.size() >= 2) {
        readColor(&lines[0], c.line[0]);
        readColor(&lines[1], c.line[1]);
    }
    readColor(t.find("veil"), c.veil);
    if (std::span<const Plain> d = itemsOf(t.find("direction")); d.size() >= 2) {
        // Kept within +-100 so that a push (at most 96 pixels along the
        // direction) stays a finite offset whatever the file says.
        for (int k = 0; k < 2; ++k) c.direction[k] = std::clamp(numberOf(d[k]), -100.0f, 100.0f);
    }
    *this = std::move(c);
    return true;
}

namespace {

bool readPieceList(const Plain& t, CoverPieces& p, std::string& error) {
    std::vector<std::int32_t> v;
    std::span<const Plain> items = itemsOf(t.find("pieces"));
    if (items.size() > kMostPieces) return error = "a set has at most 4096 pieces", false;
    for (const Plain& item : items) {
        integers(&item, v);
        // Numbers after the sixth are ignored.
        if (v.size() < 6) return error = "a piece is { x, y, width, height, dx, dy }", false;
        p.pieces.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
    }
    integers(t.find("order"), p.order);
    if (p.order.size() > kMostPieces) return error = "order has at most 4096 keys", false;
    return true;
}

float scaleOf(const Plain& item) { return float(numberOr(item.find("scale"), 1)); }

// Each item is { key, piece }. Pairs whose piece index is outside the set are dropped: with 10
// pieces, { 3, 9 } is kept and { 3, 10 } is not. For a repeated key the last valid pair wins.
void readPairs(const Plain* v, std::size_t count, std::map<std::int32_t, std::int32_t>& out) {
    std::vector<std::int32_t> pair;
    for (const Plain& item : itemsOf(v)) {
        integers(&item, pair, 2);
        if (pair.size() == 2 && pair[1] >= 0 && std::size_t(pair[1]) < count)
            out[pair[0]] = pair[1];
    }
}

bool readRings(const Plain& t, CoverPieces& p, std::string& error) {
    // The pieces must have been read already, because the indices in bursts and rings are checked
    // against their number.
    const std::size_t count = p.pieces.size();
    std::span<const Plain> bursts = itemsOf(t.find("bursts"));
    std::span<const Plain> rings = itemsOf(t.find("rings"));
    if (bursts.size() > kMostRings || rings.size() > kMostRings)
        return error = "a set has at most 256 bursts and 256 rings", false;
    std::vector<std::int32_t> v;
    for (const Plain& item : bursts) {
        integers(item.find("pictures"), v, 2);
        auto valid = [&](std::int32_t i) { return i >= 0 && std::size_t(i) < count; };
        // A burst needs both of its pictures, or it is left out without an error.
        if (v.size() == 2 && valid(v[0]) && valid(v[1]))
            p.bursts.push_back({scaleOf(item), v[0], v[1]});
    }
    // A ring is kept even if both its maps end up empty. The drawing picks a ring by scale alone
    // and then finds no piece for it.
    for (const Plain& item : rings) {
        CoverPieces::Ring r;
        r.scale = scaleOf(item);
        readPairs(item.find("full"), count, r.full);
        readPairs(item.find("foam"), count, r.foam);
        p.rings.push_back(std::move(r));
    }
    return true;
}

} // namespace

bool CoverPieces::read(const Plain& t, std::string& error) {
    const Plain* image = t.find("image");
    if (!image || image->kind != Plain::Text)
        return error = "image is the picture the pieces are in", false;
    CoverPieces p;
    p.image = image->text;
    if (!readPieceList(t, p, error) || !readRings(t, p, error)) return false;
    // The drawing divides a body's width by the hole, hence the least value of 1.
    p.hole = std::max(float(std::clamp(numberOr(t.find("hole"), 104), -1.0e6, 1.0e6)), 1.0f);
    p.slack = float(std::clamp(numberOr(t.find("slack"), 0), -1.0e6, 1.0e6));
    p.most = float(std::clamp(numberOr(t.find("most"), 100), -1.0e6, 1.0e6));
    *this = std::move(p);
    return true;
}

// Outside the list the strength counts as 0, so the first picture fades in over the step before it
// and the last fades out over the step after. With digit 9 in the first picture, steps -0.25 give
// 0 + (1 - 0) x 0.75 = 0.75.
float pictureValue(const std::vector<std::string>& pictures, std::size_t i, double steps) {
    // Written as a negation so that NaN is turned away too.
    if (!(steps >= -1) || steps >= double(pictures.size())) return 0;
    const double j = std::floor(steps);
    auto value = [&](double at) -> float {
        // The range is tested on the double, before the cast to an index.
        if (at < 0 || at >= double(pictures.size())) return 0;
        const std::string& p = pictures[std::size_t(at)];
        return i < p.size() ? float(p[i] - '0') / 9 : 0;
    };
    const float a = value(j), b = value(j + 1);
    return a + (b - a) * float(steps - j);
}

namespace {

// Step k of a tile's curve, counted from arrival. Past the end it is a resting step with no depth
// or push. Negative steps read `pull` from its end: with three numbers, k = -1 takes the last, -3
// the first, and -4 gives no push.
Cover::Step sample(const Cover& c, const std::vector<Cover::Step>& curve, std::int64_t k) {
    if (k >= 0) return k < std::int64_t(curve.size()) ? curve[std::size_t(k)] : Cover::Step{};
    const std::int64_t at = std::int64_t(c.pull.size()) + k;
    return {0, at >= 0 ? c.pull[std::size_t(at)] : 0, 0, -1};
}

// An index that is negative, out of range or names an empty curve leads to the body curve, so the
// result has at least one step for any cover that was read. The reference lives as long as the
// cover.
const std::vector<Cover::Step>& curveAt(const Cover& c, std::size_t i) {
    if (i < c.curveOf.size()) {
        const std::int32_t k = c.curveOf[i];
        if (k >= 0 && std::size_t(k) < c.curves.size() && !c.curves[std::size_t(k)].empty())
            return c.curves[std::size_t(k)];
    }
    return c.body;
}

float lerp(float p, float q, float f) { return p + (q - p) * f; }

} // namespace

// Two clocks run here: `e` counts steps since the effect began and selects the digit pictures,
// while `o` counts steps since the cover reached this tile and selects the curve step. An answer
// returned early has a null cover.
CoverAnswer coverAnswer(const Cover& c, int a, int b, double seconds, bool moves) {
    CoverAnswer out;
    if (std::abs(a) > c.radius || std::abs(b) > c.radius || !(seconds >= 0)) return out;
    // Tiles lie row by row from the corner (-radius, -radius): with radius 1, offset (1, -1) is 0
    // x 3 + 2 = 2.
    const std::size_t i =
        std::size_t(b + c.radius) * std::size_t(2 * c.radius + 1) + std::size_t(a + c.radius);
    if (i >= c.arrives.size() || c.arrives[i] < 0) return out;
    const double e = seconds / c.tick;
    // The cap keeps the later cast to an integer in range however long the effect has run.
    const float o = float(std::min(e - c.arrives[i], 1.0e9));
    // One step more than pull has numbers, because the first number is eased in from zero during
    // that step.
    if (o < -(float(c.pull.size()) + 1)) return out;
    const std::vector<Cover::Step>& K = curveAt(c, i);
    const auto n = std::int64_t(K.size());
    const auto j = std::int64_t(std::floor(o));
    // Floor rather than truncation keeps f within 0..1 before arrival as well: o = -0.25 gives j =
    // -1 and f = 0.75.
    const float f = o - float(j);
    const Cover::Step s0 = sample(c, K, j), s1 = sample(c, K, j + 1);
    // From here the answer counts as present even before arrival, so a creature can be pulled
    // while `arrived` is still false.
    out.cover = &c;
    out.steps = o;
    out.arrived = o >= 0;
    out.over = o >= float(n + c.wet);
    // A step's own phase advances by the fraction and is not blended toward the next step's phase,
    // so phases may jump between steps.
    out.phase = j >= 0 && j < n && s0.phase >= 0 ? s0.phase + f : o;
    out.coverValue = pictureValue(c.cover, i, e);
    out.aroundValue = pictureValue(c.around, i, e);
    out.inside = o >= 0 ? lerp(s0.inside, s1.inside, f) : 0;
    // Where the cover is thin the body may not sink much deeper than its strength: at 0.2 the
    // depth is at most 0.32. From 0.5 on the curve alone decides.
    if (out.coverValue < 0.5f) out.inside = std::min(out.inside, out.coverValue + 0.12f);
    if (moves) {
        const float s = lerp(s0.aside, s1.aside, f), u = lerp(s0.up, s1.up, f);
        out.dx = s * c.direction[0];
        // The lift is subtracted because screen y grows downward.
        out.dy = s * c.direction[1] - u;
    }
    // Wetness stays 1 until the curve's last step, then falls over `wet` steps. With 8 steps and
    // wet 5 it is 1 at o = 7, 0.5 at 9.5 and 0 at 12, one step before `over` is set at 13. The max
    // avoids dividing by zero when wet is 0.
    if (o >= 0)
        out.fade = std::clamp(1 - (o - float(n) + 1) / float(std::max(c.wet, 1)), 0.0f, 1.0f);
    return out;
}

} // namespace kr
