// The effect functions of the game API over the world overlay, the effect
// names of the data pack and the screen flash.
#include "gameapi/effect_functions.hpp"

#include "base/script/engine.hpp"
#include "base/script/integer.hpp"
#include "net/world_link.hpp"
#include "ui/style.hpp"

#include <cmath>

namespace kr::script {
namespace {

// Ties a kind name that scripts pass to kr.fx.text to the palette number handed to the overlay.
struct TextKind {
    std::string_view name;
    std::uint8_t palette;
};
constexpr TextKind kKinds[] = {
    {"damage", 180}, {"heal", 30}, {"info", 215}, {"exp", 210}, {"energy", 35}};

constexpr const char* kKindText = "kr.fx.text: the kind is damage, heal, info, exp, energy, a "
                                  "colour from 0 to 215 or \"#rrggbb\"";

// A number field of a table argument, or the fallback.
double tableNumber(Host& host, const Value& v, std::string_view key, double fallback) {
    // A missing options table is no error, which lets attach and screen take theirs as optional.
    if (v.kind != Value::Table || v.ref.empty()) return fallback;
    const Value f = host.engine().getPath(v.ref, key);
    return f.kind == Value::Number ? f.number : fallback;
}

} // namespace

// Names are added to those already held: a repeated name takes the new number, and names absent
// from this pack stay. Without the table nothing changes.
std::size_t EffectFunctions::readEffectNames(const kw::data::Pack& pack) {
    const kw::data::Table* table = pack.table("effect");
    if (!table) return 0;
    std::size_t taken = 0;
    for (std::string_view name : table->names()) {
        kw::Plain p;
        if (!table->find(name, p) || p.kind != kw::Plain::Number) continue;
        // The negated range test also drops NaN. Fractions such as 12.5 are skipped rather than
        // rounded to a different effect.
        if (!(p.number >= 0 && p.number <= 65535) || p.number != std::floor(p.number)) continue;
        effectNames.insert_or_assign(std::string(name),
                                     std::uint16_t(kw::script::toInteger(p.number, 0, 65535, 0)));
        ++taken;
    }
    return taken;
}

// On success only out is written, on failure only error, so callers can put their function's name
// before the message.
bool EffectFunctions::effectNumber(const Value& v, std::uint16_t& out, std::string& error) const {
    if (v.kind == Value::Number) {
        const std::int64_t n = kw::script::toInteger(v.number, 0, 65536, 0);
        // The comma expression stores the number and then returns true. 0 and 65536 fall through
        // to the general error below, as do values that are neither number nor text.
        if (n >= 1 && n <= 65535) return out = std::uint16_t(n), true;
    } else if (v.kind == Value::Text) {
        auto it = effectNames.find(v.str);
        if (it != effectNames.end()) return out = it->second, true;
        error = "no effect is called '" + v.str +
                "' (the names come from the table \"effect\" of the data pack, --data)";
        return false;
    }
    error = "an effect is its number in the world pack";
    return false;
}

float EffectFunctions::flashLevel(double t) const {
    // The length is 0 until the first flash, and this return keeps it out of the division below.
    if (!(flashMillis > 0)) return 0;
    const double u = (t - flashStart) * 1000 / flashMillis;
    if (!(u >= 0 && u < 1)) return 0;
    const float peak = api_.reduceMotion ? 0.28f * 0.33333334f : 0.28f;
    // The level rises over the first fifth of the flash and falls over the rest, and both branches
    // meet at the peak. A flash of 120 ms has level 0.14 after 12 ms, 0.28 after 24 ms and 0.14
    // again after 72 ms.
    return u < 0.2 ? float(peak * u / 0.2) : float(peak * (1 - u) / 0.8);
}

// Adding a half rounds to the nearest step: the peak of 0.28 gives 71.4, which becomes 71.
std::uint8_t EffectFunctions::flashAlpha(float level) {
    return std::uint8_t(std::int64_t(level * 255 + 0.5f) & 0xFF);
}

void EffectFunctions::paintFlash(render::Device& device, float level, float width, float height) {
    if (!(level > 0)) return;
    constexpr render::Color kFlash = 0x00FFE8DC; // red 220, green 232, blue 255
    // Red sits in the lowest byte and alpha in the highest, left 0 in kFlash for this step. An
    // alpha of 71 gives 0x47FFE8DC.
    device.fillRect(0, 0, width, height, kFlash | render::Color(flashAlpha(level)) << 24);
}

// The range is checked after readPos has filled in the floor, which comes from the viewpoint, or
// is 7 without one, when the script gives no z.
bool EffectFunctions::tilePos(const Value& arg, int& x, int& y, int& z) {
    return api_.readPos(arg, x, y, z) && x >= 0 && x <= 65535 && y >= 0 && y <= 65535 && z >= 0 &&
           z <= 15;
}

void EffectFunctions::at(Call& c) {
    if (!api_.overlay) return c.fail("kr.fx.at: there is no world on screen");
    int x = 0, y = 0, z = 0;
    if (!tilePos(c.arg(1), x, y, z)) return c.fail("kr.fx.at(pos, effect)");
    std::uint16_t effect = 0;
    std::string error;
    if (!effectNumber(c.arg(2), effect, error)) return c.fail("kr.fx.at: " + error);
    api_.overlay->addEffect(x, y, z, effect);
}

void EffectFunctions::text(Call& c) {
    if (!api_.overlay) return c.fail("kr.fx.text: there is no world on screen");
    int x = 0, y = 0, z = 0;
    if (!tilePos(c.arg(1), x, y, z)) return c.fail("kr.fx.text(pos, text, kind)");
    const std::string shown = c.text(2);
    const Value kind = c.arg(3);
    // Exact colours leave early through addText, because addNumberText takes only a palette
    // number.
    if (kind.kind == Value::Text && kind.str.starts_with('#')) {
        render::Color colour = 0;
        if (!ui::parseHexColor(kind.str, colour))
            return c.fail("kr.fx.text: " + kind.str + " is not a colour");
        api_.overlay->addText(x, y, z, shown, colour);
        return;
    }
    // -1 means no colour found yet. Each branch below either replaces it or leaves it for the
    // shared failure, so an unknown name and the number 216 end with the same message.
    std::int64_t palette = -1;
    if (kind.kind == Value::Nil) {
        palette = 215;
    } else if (kind.kind == Value::Number) {
        palette = kw::script::toInteger(kind.number, -1, 216, -1);
        if (palette > 215) palette = -1;
    } else {
        const std::string name = kind.text();
        for (const TextKind& k : kKinds)
            if (k.name == name) palette = k.palette;
    }
    if (palette < 0) return c.fail(kKindText);
    api_.overlay->addNumberText(x, y, z, shown, std::uint8_t(palette));
}

void EffectFunctions::attach(Call& c, std::int32_t module) {
    if (!api_.overlay) return c.fail("kr.fx.attach: there is no world on screen");
    const Value who = c.arg(1);
    double id = 0;
    // The entity may be a bare id or a table with an id field. Other kinds leave id at 0, which
    // the check below refuses together with NaN.
    if (who.kind == Value::Number) id = who.number;
    if (who.kind == Value::Table) id = tableNumber(api_.host, who, "id", 0);
    if (!(id >= 1)) return c.fail("kr.fx.attach(entity, effect [, { ms }])");
    const auto entity = std::uint32_t(kw::script::toInteger(id, 1, 0xFFFFFFFF, 0));
    std::uint16_t effect = 0;
    std::string error;
    if (!effectNumber(c.arg(2), effect, error)) return c.fail("kr.fx.attach: " + error);
    const double ms = tableNumber(api_.host, c.arg(3), "ms", 0);
    const double seconds = ms > 0 ? ms / 1000 : 0; // NaN too: until detached
    // The player's own id maps to a bearer of its own. Without a link the own id is unknown, so
    // the effect goes to a creature.
    const bool own = api_.link && entity == api_.link->ownId();
    const world::Bearer bearer = own ? world::Bearer::player() : world::Bearer::creature(entity);
    // The overlay records the module as owner, which lets detach check it and GameApi's host
    // callback remove the effects through detachOwner. The returned id is what the script later
    // passes to detach.
    const std::int64_t made = api_.overlay->attach(bearer, effect, seconds, module);
    c.push(Value(double(made)));
}

void EffectFunctions::detach(Call& c, std::int32_t module) {
    if (!api_.overlay) return;
    const std::int64_t id = kw::script::toInteger(c.number(1, 0), INT32_MIN, INT32_MAX, 0);
    // Id 0 would match nothing, and owner 0 would mean every module's.
    const bool gone = id != 0 && module != 0 && api_.overlay->detach(id, module);
    c.push(Value::fromBool(gone));
}

void EffectFunctions::screen(Call& c) {
    if (c.text(1) != "flash") return c.fail("kr.fx.screen: the effects of the screen are: flash");
    const double length = tableNumber(api_.host, c.arg(2), "ms", 120);
    // A flash starts at most once in two seconds; an earlier call gets false and leaves the
    // running flash alone. The initial flashStart lies so far back that the first call passes.
    if (api_.now - flashStart < 2) return c.push(Value::fromBool(false));
    flashStart = api_.now;
    // NaN is handled first because clamp would pass it through and flashLevel would then show
    // nothing. A length of 10 becomes 60 and 1000 becomes 400, so a flash has ended well before
    // the next may start.
    flashMillis = std::isnan(length) ? 120 : std::clamp(length, 60.0, 400.0);
    c.push(Value::fromBool(true));
}

// The handlers capture this object, so it must outlive them. attach and detach are offered per
// module because they need the caller's number as the owner.
void EffectFunctions::offer() {
    Host& host = api_.host;
    host.offer("fx", "at", [this](Call& c) { at(c); });
    host.offer("fx", "text", [this](Call& c) { text(c); });
    host.offerForModule("fx", "attach", [this](Call& c, std::int32_t m) { attach(c, m); });
    host.offerForModule("fx", "detach", [this](Call& c, std::int32_t m) { detach(c, m); });
    host.offer("fx", "screen", [this](Call& c) { screen(c); });
}

} // namespace kr::script
