// The world link's short-lived visuals: effects on tiles (a repeated request
// lengthens a playing effect by whole cycles), missiles, floating texts and
// numbers, strikes with their hits and numbers, and speech over speakers;
// each list held to a bound, their expiry at the start of each tick and the
// world source's reads.
#include "net/world_link.hpp"
#include "world/floating_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>

namespace kr::net {

namespace {

using kr::world::TileEffect;

constexpr double effectAfterlife = 4.0; // seconds a tile effect stays after its end
constexpr double quickGapLimit = 1.5;   // requests closer than this follow each other
// Added to a quick request's gap so that the effect's end lies a little beyond the moment the next
// request is due.
constexpr double quickMargin = 0.12;
constexpr double rejoinLimit = 0.35; // an ended effect asked again this soon plays on
// Counted in cycles: without it, a span a rounding error above a whole count would gain an extra
// cycle.
constexpr double cycleSlack = 0.000000001;
constexpr std::size_t speechesPerSpeaker = 10;

// The outer bytes swap and green stays in place: 0x82D6FF becomes 0xFFFFD682.
constexpr std::uint32_t rgb(std::uint32_t hex) { // 0xRRGGBB to red in the low byte, opaque
    return (hex >> 16 & 0xFF) | (hex & 0xFF00) | (hex & 0xFF) << 16 | 0xFF000000u;
}
constexpr std::uint32_t conditionColor = rgb(0x82D6FF), creatureColor = rgb(0xFF9654);
constexpr std::uint32_t npcColor = rgb(0x8FDCFF), speechColor = rgb(0xFFECA8);

// The server's words for temporary fight conditions in creature lines.
constexpr std::string_view conditionPrefix = "BLEED ";
constexpr std::string_view conditionSuffix = " BREAK";
constexpr std::array<std::string_view, 11> conditionLabels = {
    "STUNNED",  "POISONED", "BURNING",  "FROZEN", "SLOWED",  "ROOTED",
    "SILENCED", "BLINDED",  "CONFUSED", "FEARED", "WEAKENED"};

// Latest start among the records of that effect; the first among equals.
TileEffect* latestOf(std::vector<TileEffect>* list, std::uint16_t effect) {
    // The result points into the list, so it must be used before anything is added to that tile. A
    // null list gives null.
    TileEffect* best = nullptr;
    if (!list) return best;
    for (TileEffect& e : *list)
        if (e.effect == effect && (!best || e.start > best->start)) best = &e;
    return best;
}

// Rounds a span up to full cycles of c, which must be above zero: a span of 1.0 with c = 0.4 is
// 2.5 cycles, so 3 are taken and 1.2 comes back.
double wholeCycles(double span, double c) { return c * std::ceil(span / c - cycleSlack); }

// 3 to 18 bytes of A-Z, digits and blanks with at least one letter.
bool isShortLabel(std::string_view s) {
    if (s.size() < 3 || s.size() > 18) return false;
    bool letter = false;
    for (char ch : s) {
        bool upper = ch >= 'A' && ch <= 'Z';
        if (!upper && !(ch >= '0' && ch <= '9') && ch != ' ') return false;
        letter = letter || upper;
    }
    return letter;
}

// Reading time by bytes, at least three seconds: up to 50 bytes take 3.0, 100 bytes take 6.0.
double lineSeconds(std::string_view message) {
    return std::max(0.06 * static_cast<double>(message.size()), 3.0);
}

// Adds a record unless the tile effects hold their limit.
void addBounded(kr::world::TileEffects& effects, const wire::Position& p, const TileEffect& e) {
    // At the limit the newcomer is dropped and the playing effects stay.
    if (effects.size() < visualLimit) effects.add(p.x, p.y, p.floor, e);
}

} // namespace

// Local time of a server tick that lies ticksBefore behind the last one received. The min keeps
// the unsigned subtraction from wrapping: a count larger than the last tick gives tick 0.
double WorldLink::serverTimeBefore(std::uint64_t ticksBefore) const {
    std::uint64_t tick = lastServerTick_ - std::min(lastServerTick_, ticksBefore);
    return clock_.toLocal(clock_.serverSeconds(tick), now_);
}

void WorldLink::handle(const wire::Effect& m) {
    ++counters_.effects;
    double t = serverTimeBefore(0);
    // Zero when no length lookup is set. Without a length there are no cycles to extend, so each
    // request then becomes its own record with until left at 0.
    double c = effectLength ? effectLength(m.effect) : 0.0;
    const wire::Position& p = m.position;
    TileEffect fresh{m.effect, t, m.variant, 0.0, t};
    if (!(c > 0)) return addBounded(visuals_.effects, p, fresh);
    TileEffect* last = latestOf(visuals_.effects.at(p.x, p.y, p.floor), m.effect);
    fresh.until = t + c;
    if (last) {
        // The end of the earlier record; one stored without an end is taken to last a single
        // cycle.
        double d = last->until > 0 ? last->until : last->start + c;
        double gap = t - last->refreshed;
        // Quick requests come further apart than one cycle but within quickGapLimit, so one cycle
        // each would leave pauses between them. The last gap serves as the forecast for the next.
        bool quick = gap > c && gap <= quickGapLimit;
        if (d > t) {
            double want = t + (quick ? gap + quickMargin : c);
            // Cycles are counted from the original start, so the animation ends on a full cycle,
            // and the max with d keeps the end from moving back. With c = 1, a start at 10 and a
            // request at 10.4, the wanted end is 11.4; the span of 1.4 rounds to 2 and the effect
            // plays until 12.
            last->until = last->start + wholeCycles(std::max(want, d) - last->start, c);
            last->refreshed = t;
            return;
        }
        // The earlier effect ended just now, so a new record starts, long enough to reach the next
        // request. With c = 0.5, a start at 0 and a request at 0.8, the gap is 0.8 and the end 0.3
        // ago; 0.92 rounds up to 1.0, so it plays until 1.8.
        if (quick && t - d <= rejoinLimit) fresh.until = t + wholeCycles(gap + quickMargin, c);
    }
    addBounded(visuals_.effects, p, fresh);
}

void WorldLink::handle(const wire::Missile& m) {
    ++counters_.missiles;
    if (visuals_.missiles.size() >= visualLimit) return;
    double dx = double(m.to.x) - double(m.from.x), dy = double(m.to.y) - double(m.from.y);
    kr::world::Missile& f = visuals_.missiles.emplace_back();
    f.fromX = m.from.x, f.fromY = m.from.y, f.fromFloor = m.from.floor;
    f.toX = m.to.x, f.toY = m.to.y, f.toFloor = m.to.floor;
    f.missile = m.missile;
    f.start = serverTimeBefore(0);
    // Time grows with the square root of the distance, so far shots fly faster: 4 tiles take 0.3
    // seconds, 16 take 0.6. The minimum of 0.6 tiles keeps a shot within one tile visible. Floors
    // do not count.
    f.duration = 0.15 * std::sqrt(std::max(std::hypot(dx, dy), 0.6));
    f.fadeClass = m.variant;
}

void WorldLink::handle(const wire::EffectAttach& m) {
    std::vector<std::uint16_t>* list = &visuals_.selfEffects;
    if (m.entity != ownId_) {
        auto it = entities_.find(m.entity);
        if (it == entities_.end()) return;
        list = &it->second.effects;
    }
    // Removing first serves both cases: with bit 0 clear this is the detach, and with it set a
    // repeated attach leaves no duplicate and still fits in a full list.
    std::erase(*list, m.effect);
    if ((m.flags & 0x01) && list->size() < attachedEffectLimit) list->push_back(m.effect);
}

// A text starts with the frame's time (or the strike's), a second's life and
// its kind read from it; a number of kind 0 on the player's side is kind 1.
void WorldLink::addText(kr::world::FloatingText t, bool playersSide) {
    if (visuals_.texts.size() >= visualLimit) return;
    t.duration = 1.0;
    t.classify();
    if (t.kind == 0 && playersSide) t.kind = 1;
    kr::world::addFloatingText(visuals_.texts, std::move(t), visuals_.averages);
}

// The player's own tile, or a tile where a creature the player owns stands.
bool WorldLink::playersTile(int x, int y, int floor) const {
    if (x == ownX_ && y == ownY_ && floor == ownFloor_) return true;
    // With no own id yet, the comparison below would match creatures whose owner is 0.
    if (ownId_ == 0) return false;
    auto ids = tileIndex_.find(tileKeyOf(x, y, floor));
    if (ids == tileIndex_.end()) return false;
    return std::any_of(ids->second.begin(), ids->second.end(), [&](std::uint32_t id) {
        const Entity* e = entity(id);
        return e && e->owner == ownId_;
    });
}

void WorldLink::handle(const wire::FloatingText& m) {
    ++counters_.numbers;
    kr::world::FloatingText t;
    t.x = m.position.x, t.y = m.position.y, t.z = m.position.floor;
    t.text = cutText(m.text, nameLimit);
    t.paletteColor = m.color;
    t.start = serverTimeBefore(0);
    // Worked out before the call, since t is moved there and the order in which arguments are set
    // up is unspecified.
    bool playersSide = playersTile(t.x, t.y, t.z);
    addText(std::move(t), playersSide);
}

void WorldLink::handle(const wire::Strike& m) {
    ++counters_.strikes;
    const Entity* caster = entity(m.caster);
    bool mine = m.caster == ownId_ || (ownId_ != 0 && caster && caster->owner == ownId_);
    auto damaging = std::count_if(m.hits.begin(), m.hits.end(), [](auto& h) { return h.damage; });
    // A blow of the player's side with several damaging hits shows no number per target here when
    // joining is on; onBlow still gets every hit. Damages of 12, 0 and 7 count as two and are
    // joined.
    bool joined = textOptions_.joinNumbers && mine && damaging > 1;
    Blow blow;
    blow.caster = m.caster, blow.move = m.move;
    blow.x = m.origin.x, blow.y = m.origin.y, blow.floor = m.origin.floor;
    blow.facing = m.facing, blow.color = m.color;
    // A count too large for the signed field is passed on as -1.
    blow.ticksBefore = m.ticksBefore > INT32_MAX ? -1 : static_cast<std::int32_t>(m.ticksBefore);
    double start = serverTimeBefore(m.ticksBefore);
    for (const wire::Hit& h : m.hits) {
        ++counters_.hits;
        bool fell = h.flags & 0x01;
        blow.hits.push_back({h.target, h.damage, h.kind, h.healthAfter, fell});
        auto it = entities_.find(h.target);
        // A hit on an entity not held stays in the blow but has no health to update and no place
        // for a number.
        if (it == entities_.end()) continue;
        Entity& target = it->second;
        // Set before the test below, so hits without damage and joined ones update the health too.
        target.health = fell ? 0 : h.healthAfter;
        if (h.damage == 0 || joined) continue;
        kr::world::FloatingText t;
        t.x = target.x, t.y = target.y, t.z = target.floor;
        char digits[24];
        // to_chars writes no terminator; the returned end pointer bounds the text.
        t.text.assign(digits, std::to_chars(digits, digits + sizeof digits, h.damage).ptr);
        t.paletteColor = m.color;
        t.start = start;
        addText(std::move(t), ownId_ != 0 && target.owner == ownId_);
    }
    // Called after the loop, so the callback finds the targets' health already updated.
    if (onBlow) onBlow(blow);
}

bool WorldLink::isConditionLine(std::string_view text) {
    // The blank in front counts: "GUARD UP" matches, "SETUP" does not. The labels below must equal
    // the whole text.
    if (text.ends_with(" UP") || text.ends_with(conditionSuffix)) return true;
    if (text.starts_with(conditionPrefix)) return true;
    return std::find(conditionLabels.begin(), conditionLabels.end(), text) != conditionLabels.end();
}

void WorldLink::onHeard(const Line& line) {
    if (!line.hasPosition || !textOptions_.showSpeech) return;
    std::vector<kr::world::Speech>& list = visuals_.speeches;
    // A full list drops the new line, even when its speaker has older ones that could make room.
    if (list.size() >= speechLimit) return;
    std::string_view text = cutText(line.text, speechLineLimit);
    kr::world::Speech s;
    s.x = line.x, s.y = line.y, s.z = line.floor;
    s.speaker = cutText(line.speaker, nameLimit);
    s.start = now_;
    s.duration = lineSeconds(text);
    // Kind 7 is shown without the speaker's name; a short label gets a fixed 1.4 seconds in place
    // of the reading time.
    if (line.kind == 7) {
        s.line = text;
        s.color = creatureColor;
        if (isShortLabel(text)) {
            s.duration = 1.4;
            s.label = 1;
            if (isConditionLine(text)) s.color = conditionColor;
        }
    } else {
        const char* separator = line.kind == 1 ? "... " : line.kind == 2 ? "! " : ": ";
        s.line = s.speaker;
        // A line without a speaker gets no separator, so it does not begin with punctuation.
        if (!s.line.empty()) s.line += separator;
        s.line += text;
        if (line.kind == 2) s.duration *= 2;
        s.color = line.kind == 6 ? npcColor : speechColor;
    }
    // Speakers are told apart by their cut name, so lines without a name share one allowance.
    // Lines are appended in order, which makes the first match the speaker's oldest.
    auto same = [&](const kr::world::Speech& o) { return o.speaker == s.speaker; };
    if (static_cast<std::size_t>(std::count_if(list.begin(), list.end(), same)) >
        speechesPerSpeaker)
        list.erase(std::find_if(list.begin(), list.end(), same));
    list.push_back(std::move(s));
}

void WorldLink::pruneVisuals() {
    double now = now_;
    visuals_.effects.dropIf(
        [now](const TileEffect& e) { return now - std::max(e.start, e.until) > effectAfterlife; });
    std::erase_if(visuals_.missiles, [now](auto& m) { return now > m.start + m.duration; });
    std::erase_if(visuals_.texts, [now](auto& t) { return now - t.start > t.duration; });
    std::erase_if(visuals_.speeches, [now](auto& s) { return now > s.start + s.duration; });
}

void WorldLink::effectsAt(int x, int y, int floor, std::vector<TileEffect>& out) {
    // Appends to out without clearing it; a tile without effects adds nothing.
    if (const auto* list = visuals_.effects.at(x, y, floor))
        out.insert(out.end(), list->begin(), list->end());
}

void WorldLink::effectsIn(int floor, int x0, int y0, int x1, int y1,
                          std::vector<kr::world::PlacedEffect>& out) {
    visuals_.effects.collect(floor, x0, y0, x1, y1, out);
}

} // namespace kr::net
