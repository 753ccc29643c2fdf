// kr.sky.kinds, set, tone, flash, mark, wet and shares, and kr.world.tag
// and kr.world.clearTexts; the easing of the shown tone toward its target.
#include "gameapi/plain_fields.hpp"
#include "gameapi/scene_functions.hpp"
#include "ui/style.hpp"

#include <cmath>

namespace kr::script {
namespace {

using kw::Plain;
using kw::script::Call;
using kw::script::Value;
namespace f = fields;
using fields::plainArg;

// Reads what scripts say about weather, ground kinds and tags and passes it to the map scene. The
// tone takes another way: a script call sets only the target in the site, easeTone moves the shown
// tone toward it from drawing to drawing, and postTone gives the post pass a copy with small
// remains set to neutral. Ground kinds travel as numbers 1 to 5, by place in the name list, and an
// unknown name counts as MapScene::None. The scene may be absent, so it is tested for at the time
// of a call.
std::uint8_t kindOf(std::string_view name) {
    static constexpr std::string_view kNames[] = {"snow", "sand", "water", "tree", "lava"};
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (kNames[i] == name) return std::uint8_t(i + 1);
    return MapScene::None;
}

// Calls take(number, kind) for each entry { number, "kind" } of the key's list.
template <class Take>
void eachKind(const Plain& t, std::string_view key, Take take) {
    const Plain* list = t.kind == Plain::Table ? t.find(key) : nullptr;
    if (!list) return;
    for (const Plain& e : list->items) {
        // An entry of another shape is skipped without an error, and the rest still count. { 12,
        // "snow" } calls take with 12 and 1; the caller checks the range of the number.
        if (e.items.size() != 2 || !e.fields.empty() || e.items[0].kind != Plain::Number ||
            e.items[1].kind != Plain::Text)
            continue;
        take(kw::script::toInteger(e.items[0].number, INT32_MIN, INT32_MAX, 0),
             kindOf(e.items[1].text));
    }
}

void kinds(Host& host, SceneSite& site, Call& c) {
    Plain p;
    if (!plainArg(host, c, 1, "kr.sky.kinds: ", p)) return;
    // 256 places let a number from 1 to 255 index directly; place 0 stays unused. Both lists are
    // built from zero on each call, and a later entry for the same number replaces an earlier one.
    std::vector<std::uint8_t> groundKinds(256, 0), itemKinds(256, 0);
    std::unordered_map<std::uint16_t, std::uint8_t> ids;
    eachKind(p, "ground", [&](std::int64_t n, std::uint8_t k) {
        if (n >= 1 && n <= 255) groundKinds[std::size_t(n)] = k;
    });
    eachKind(p, "item", [&](std::int64_t n, std::uint8_t k) {
        if (n >= 1 && n <= 255) itemKinds[std::size_t(n)] = k;
    });
    eachKind(p, "ids", [&](std::int64_t n, std::uint8_t k) {
        if (n >= 1 && n <= 65535) ids[std::uint16_t(n)] = k;
    });
    if (site.scene)
        site.scene->setSkyKinds(std::move(groundKinds), std::move(itemKinds), std::move(ids));
}

void set(Host& host, SceneSite& site, Call& c) {
    Plain p;
    if (!plainArg(host, c, 1, "kr.sky.set: ", p)) return;
    // Starts fresh on each call, so a key the script leaves out does not keep its present
    // strength.
    MapScene::Sky s;
    struct Key {
        const char* name;
        float MapScene::Sky::*field;
    };
    static constexpr Key kKeys[] = {
        {"rain", &MapScene::Sky::rain},   {"snow", &MapScene::Sky::snow},
        {"sand", &MapScene::Sky::sand},   {"leaves", &MapScene::Sky::leaves},
        {"dark", &MapScene::Sky::dark},   {"fog", &MapScene::Sky::fog},
        {"wind", &MapScene::Sky::wind},   {"cave", &MapScene::Sky::cave},
        {"under", &MapScene::Sky::under}, {"motes", &MapScene::Sky::motes},
    };
    for (const Key& k : kKeys) s.*k.field = float(f::finite(p, k.name, 0, 1, 0));
    const Plain* anywhere = p.kind == Plain::Table ? p.find("anywhere") : nullptr;
    if (anywhere && anywhere->kind == Plain::Text) {
        s.snowAnywhere = anywhere->text == "snow" ? 1 : 0;
        s.sandAnywhere = anywhere->text == "sand" ? 1 : 0;
    }
    // Needs a real true: a number 1 or a text does not count.
    const bool instant = c.count() >= 2 && c.arg(2).kind == Value::Boolean && c.arg(2).boolean;
    if (site.scene) site.scene->setSky(s, instant);
}

// A list of exactly three items into out, each number held to lo..hi.
void triple(const Plain& t, std::string_view key, float lo, float hi, float (&out)[3]) {
    const Plain* p = t.kind == Plain::Table ? t.find(key) : nullptr;
    // With a wrong count out keeps its defaults, and a bad item keeps only its own: { 2.5, "x",
    // 0.5 } held to 0..2 turns 1, 1, 1 into 2, 1, 0.5.
    if (!p || p->items.size() != 3) return;
    for (int i = 0; i < 3; ++i) {
        const Plain& v = p->items[std::size_t(i)];
        if (v.kind == Plain::Number && std::isfinite(v.number))
            out[i] = std::clamp(float(v.number), lo, hi);
    }
}

void tone(Host& host, SceneSite& site, Call& c) {
    Plain p;
    // A call with nil skips the reading and so sets the neutral tone again.
    if (c.arg(1).kind != Value::Nil && !plainArg(host, c, 1, "kr.sky.tone: ", p)) return;
    Tone t;
    triple(p, "multiply", 0, 2, t.multiply);
    t.saturation = float(f::finite(p, "saturation", -1, 1, 0));
    t.curve = float(f::finite(p, "curve", 0, 1, 0));
    triple(p, "mist", 0, 1, t.mist);
    t.mistAmount = float(f::finite(p, "mistAmount", 0, 1, 0));
    t.lift = float(f::finite(p, "lift", 0, 1, 0));
    t.darker = float(f::finite(p, "darker", 0, 1, 0));
    t.vignette = float(f::finite(p, "vignette", 0, 1, 0));
    const Plain* glow = p.kind == Plain::Table ? p.find("spareGlow") : nullptr;
    t.spareGlow = glow && glow->kind == Plain::Boolean && glow->boolean;
    // Replaces the whole target, so keys left out go back to neutral; this needs no scene.
    site.tone = t;
}

void mark(Host& host, SceneSite& site, Call& c) {
    if (!site.scene) return;
    MapScene& s = *site.scene;
    Plain p;
    std::string error;
    if (c.arg(1).kind == Value::Table) host.engine().toPlain(c.arg(1), p, error);
    // A missing coordinate falls back to the camera's, one by one: with x alone given, y and floor
    // are the camera's.
    auto coordinate = [&](std::string_view key, std::int32_t camera) {
        const double* n = f::number(p, key);
        return n ? std::int32_t(kw::script::toInteger(*n, INT32_MIN, INT32_MAX, 0)) : camera;
    };
    const MapScene::Position at = s.camera();
    s.skyMark(coordinate("x", at.x), coordinate("y", at.y), coordinate("z", at.floor));
}

void shares(Host& host, SceneSite& site, Call& c) {
    static constexpr const char* kNames[] = {"snow", "sand", "water", "tree", "lava"};
    Plain out = Plain::makeTable();
    // The names stand in the order of kindShares, counted from 0 here where kindOf counts from 1.
    // Without a scene the shares are 0 and open is true.
    for (std::size_t i = 0; i < 5; ++i)
        out.set(kNames[i], Plain::fromNumber(site.scene ? site.scene->kindShares()[i] : 0));
    out.set("open", Plain::fromBool(site.scene ? site.scene->skyOpen() : true));
    c.push(host.engine().toValue(out));
}

void tag(Host& host, SceneSite& site, Call& c, std::int32_t module) {
    // Creature ids are unsigned 32-bit, as the other scene functions take them.
    auto key = std::uint32_t(kw::script::toInteger(c.number(1, 0), 0, kw::script::kUint32Max, 0));
    // 0 is refused here because from the next line on it stands for the player's own creature:
    // with an own id of 77, a tag for 77 is stored under 0. An own id of 0, meaning none, can then
    // match no key.
    if (key == 0 || !site.scene) return;
    if (site.ownId && key == site.ownId()) key = 0;
    if (c.arg(2).kind == Value::Nil) return site.scene->removeWorldTag(key, module);
    Plain p;
    if (!plainArg(host, c, 2, "kr.world.tag: ", p)) return;
    MapScene::WorldTag t;
    t.module = module;
    t.text = f::text(p, "text");
    t.picture = f::text(p, "image");
    t.after = f::text(p, "after");
    render::Color colour = 0;
    if (ui::parseHexColor(f::text(p, "color"), colour)) t.color = colour;
    site.scene->setWorldTag(key, std::move(t));
}

// One value eased toward its target; a non-finite value takes the target.
void ease(float& shown, float target, float k) {
    shown = std::isfinite(shown) ? shown + (target - shown) * k : target;
}

} // namespace

void easeTone(Tone& shown, const Tone& target, double seconds) {
    const double dt = std::isfinite(seconds) ? seconds : 0;
    // The share of the remaining way covered in one drawing: 1/60 s gives 0.011, half a second or
    // more gives the most, 0.33. A negative time gives 0, so finite values stay where they are.
    const float k = float(std::clamp(2 * dt, 0.0, 1.0) * 0.33);
    for (int i = 0; i < 3; ++i) {
        ease(shown.multiply[i], target.multiply[i], k);
        ease(shown.mist[i], target.mist[i], k);
    }
    ease(shown.saturation, target.saturation, k);
    ease(shown.curve, target.curve, k);
    ease(shown.mistAmount, target.mistAmount, k);
    ease(shown.lift, target.lift, k);
    ease(shown.darker, target.darker, k);
    ease(shown.vignette, target.vignette, k);
    shown.spareGlow = target.spareGlow;
}

Tone postTone(const Tone& shown) {
    Tone t = shown;
    auto snap = [](float& v, float neutral) {
        // Easing covers a share of the way each time and may stop just short of neutral; this
        // closes the gap, so 1.0015 becomes 1 while 1.003 stays. The test is negated so that NaN
        // becomes neutral too.
        if (!(std::abs(v - neutral) >= 0.002f)) v = neutral;
    };
    for (int i = 0; i < 3; ++i) {
        snap(t.multiply[i], 1);
        snap(t.mist[i], 0);
    }
    for (float* v : {&t.saturation, &t.curve, &t.mistAmount, &t.lift, &t.darker, &t.vignette})
        snap(*v, 0);
    return t;
}

void offerSkyFunctions(Host& host, SceneSite& site) {
    auto plain = [&](const char* name, void (*fn)(Host&, SceneSite&, Call&)) {
        host.offer("sky", name, [&host, &site, fn](Call& c) { fn(host, site, c); });
    };
    plain("kinds", kinds);
    plain("set", set);
    plain("tone", tone);
    host.offer("sky", "flash", [&site](Call& c) {
        if (!site.scene) return;
        const Value v = c.arg(1);
        // Anything but a number, and NaN, reaches the scene as 0, so the call still takes place.
        site.scene->skyFlash(v.kind == Value::Number && !std::isnan(v.number) ? v.number : 0);
    });
    plain("mark", mark);
    host.offer("sky", "wet", [&site](Call& c) {
        const Value v = c.arg(1);
        if (site.scene)
            site.scene->skyWet(v.kind == Value::Number && !std::isnan(v.number) ? v.number : 0);
    });
    host.offer("sky", "shares", [&host, &site](Call& c) { shares(host, site, c); });
}

void offerTagFunctions(Host& host, SceneSite& site) {
    // Offered with the module's number since a tag belongs to the module that set it; the unload
    // callback of offerSceneFunctions releases by that number.
    host.offerForModule("world", "tag", [&host, &site](Call& c, std::int32_t module) {
        tag(host, site, c, module);
    });
    host.offer("world", "clearTexts", [&site](Call&) {
        if (site.clearTexts) site.clearTexts();
    });
}

} // namespace kr::script
