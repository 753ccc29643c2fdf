// kr.fx.look, layer, thrown, ground, beside, cover, coverPieces, coverHold,
// heat, shake and body: script tables read into the map scene's looks,
// layers, pictures, cover definitions, heats, shake and body motions.
#include "gameapi/scene_functions.hpp"

#include "gameapi/plain_fields.hpp"
#include "ui/style.hpp"

#include <cmath>

namespace kr::script {
namespace {

using kw::Plain;
using kw::script::Call;
using kw::script::Value;
namespace f = fields;
using fields::plainArg;

// Turns the script calls of kr.fx into changes of the map scene. offerSceneFunctions registers the
// handlers; a handler reads its arguments, holds numbers to their ranges, builds the scene's own
// structure and hands it over. The handlers share the site, whose scene pointer is read anew at
// each call, so a scene may come and go while the functions stay registered. Ground and beside
// pictures are stored under the calling module's number, by which the unload callback releases
// them. Host and site are held by reference and must outlive the registered functions.
constexpr const char* kLayerUsage =
    "kr.fx.layer(\"under\" | \"solid\" | \"volume\" | \"over\" | \"turn\", { effects })";

// A list of effect or missile numbers: a table whose list items are all
// numbers 1..65535 (truncated); named fields are ignored.
bool idList(Host& host, const Call& c, int i, std::vector<std::uint16_t>& out) {
    const Value v = c.arg(i);
    Plain p;
    std::string error;
    if (v.kind != Value::Table || !host.engine().toPlain(v, p, error)) return false;
    // Cleared only once the conversion has worked; after that a bad item leaves the list half
    // filled, so a caller may use it only on true. An empty table gives true and an empty list.
    out.clear();
    for (const Plain& item : p.items) {
        if (item.kind != Plain::Number) return false;
        // The limits lie one beyond the accepted range at each end, so a number outside is still
        // told apart: 70000 comes back as 65536 or as the fallback 0, and both are refused.
        const std::int64_t n = kw::script::toInteger(item.number, 0, 65536, 0);
        if (n < 1 || n > 65535) return false;
        out.push_back(std::uint16_t(n));
    }
    return true;
}

// The colours of a colour key: one text or a list of texts; what does not
// parse is skipped.
std::vector<render::Color> colours(const Plain& t, std::string_view key) {
    std::vector<render::Color> out;
    const Plain* p = t.find(key);
    if (!p) return out;
    // Appends in the order of the list, which readLook relies on when it takes the first and last
    // colour.
    auto take = [&](const Plain& v) {
        render::Color c = 0;
        if (v.kind == Plain::Text && ui::parseHexColor(v.text, c)) out.push_back(c);
    };
    if (p->kind == Plain::Text) take(*p);
    if (p->kind == Plain::Table)
        for (const Plain& item : p->items) take(item);
    return out;
}

Look readLook(const Plain& t) {
    Look l;
    l.unset = false;
    l.outline = colours(t, "outline");
    if (l.outline.size() > kMostOutlineColors) l.outline.resize(kMostOutlineColors);
    const std::vector<render::Color> rim = colours(t, "rim");
    // One colour serves as both ends; of red, green and blue, red and blue are taken and green is
    // ignored.
    if (!rim.empty()) l.rimFrom = rim.front(), l.rimTo = rim.back();
    const std::vector<render::Color> veil = colours(t, "veil");
    if (!veil.empty()) l.veil = veil.front();
    l.speed = float(f::clamped(t, "speed", 0, 60, 4));
    const std::string part = f::text(t, "part");
    l.part = part == "top" ? 1 : part == "bottom" ? 2 : 0;
    l.shake = f::flag(t, "shake");
    l.spark = f::flag(t, "spark");
    l.effect = std::uint16_t(f::clamped(t, "effect", 0, 65535, 0));
    l.under = f::flag(t, "under");
    l.light = std::uint8_t(f::clamped(t, "light", 0, 10, 0));
    l.lightColor = std::uint8_t(f::clamped(t, "lightColor", 0, 215, 215));
    l.bolts = f::flag(t, "bolts");
    return l;
}

// The strip keys of a ground item or a beside table.
MapScene::Picture readStrip(const Plain& t) {
    MapScene::Picture p;
    p.name = f::text(t, "image");
    p.frames = std::int32_t(f::finite(t, "frames", 0, 256, 1));
    p.frameMs = std::int32_t(f::finite(t, "ms", 10, 10000, 100));
    p.offsetX = float(f::finite(t, "x", -512, 512, 0));
    p.offsetY = float(f::finite(t, "y", -512, 512, 0));
    const double* once = f::number(t, "once");
    // A start time is taken as given, with no range; -1 stands for none, or for one that is not
    // finite.
    p.start = once && std::isfinite(*once) ? *once : -1;
    return p;
}

// A ground item's position: a table pos with x, y and z (a value that is no
// number counts 0).
bool groundPos(const Plain& item, MapScene::GroundPicture& g) {
    const Plain* pos = item.kind == Plain::Table ? item.find("pos") : nullptr;
    if (!pos || pos->kind != Plain::Table) return false;
    const Plain* xyz[3] = {pos->find("x"), pos->find("y"), pos->find("z")};
    std::int32_t* out[3] = {&g.x, &g.y, &g.floor};
    for (int i = 0; i < 3; ++i) {
        // A missing coordinate refuses the whole item, while one of the wrong kind counts 0. On
        // false, g may be partly written, and ground drops it with the rest.
        if (!xyz[i]) return false;
        const double n = xyz[i]->kind == Plain::Number ? xyz[i]->number : 0;
        *out[i] = std::int32_t(kw::script::toInteger(n, INT32_MIN, INT32_MAX, 0));
    }
    return true;
}

void look(Host& host, SceneSite& site, Call& c) {
    const std::int64_t effect = f::argInteger(c, 1, 1, 65535);
    // Checked before the scene is looked at, so a wrong id fails the call even while no world is
    // shown.
    if (effect < 1 || effect > 65535) return c.fail("kr.fx.look(id, what)");
    if (!site.scene) return;
    std::string error;
    if (c.arg(2).kind == Value::Nil) {
        site.scene->setLook(std::uint16_t(effect), nullptr, error);
        return;
    }
    Plain p;
    if (!plainArg(host, c, 2, "kr.fx.look: ", p)) return;
    if (p.kind != Plain::Table) return c.fail("kr.fx.look: ");
    const Look l = readLook(p);
    if (!site.scene->setLook(std::uint16_t(effect), &l, error)) c.fail("kr.fx.look: " + error);
}

void layer(Host& host, SceneSite& site, Call& c) {
    static constexpr std::pair<std::string_view, std::uint8_t> kNames[] = {
        {"under", 1}, {"solid", 2}, {"volume", 3}, {"over", 4}, {"turn", 0}};
    const std::string name = c.text(1);
    const auto* it = std::find_if(std::begin(kNames), std::end(kNames),
                                  [&](const auto& n) { return n.first == name; });
    std::vector<std::uint16_t> ids;
    // An unknown name and a bad list give the same usage text. Both are tested before the loop
    // below, so one bad number means that no layer changes.
    if (it == std::end(kNames) || !idList(host, c, 2, ids)) return c.fail(kLayerUsage);
    if (!site.scene) return;
    for (std::uint16_t id : ids) site.scene->setLayer(id, it->second);
}

void thrown(Host& host, SceneSite& site, Call& c) {
    std::vector<std::uint16_t> ids;
    if (!idList(host, c, 1, ids)) return c.fail("kr.fx.thrown({ missiles })");
    if (!site.scene) return;
    site.scene->addThrown(ids);
}

void ground(Host& host, SceneSite& site, Call& c, std::int32_t module) {
    Plain p;
    if (!plainArg(host, c, 1, "kr.fx.ground: ", p)) return;
    std::vector<MapScene::GroundPicture> list;
    list.reserve(p.items.size());
    for (const Plain& item : p.items) {
        MapScene::GroundPicture g;
        // One item without its position ends the call here, before the scene is touched, so the
        // module's earlier pictures stay as they are.
        if (!groundPos(item, g)) return c.fail("kr.fx.ground: each one has its pos");
        g.picture = readStrip(item);
        g.picture.light = std::uint8_t(f::clamped(item, "light", 0, 8, 0));
        g.picture.over = f::flag(item, "over");
        list.push_back(std::move(g));
    }
    if (!site.scene) return;
    site.scene->setGroundPictures(module, std::move(list));
}

void beside(Host& host, SceneSite& site, Call& c, std::int32_t module) {
    if (!site.scene) return;
    if (c.arg(1).kind == Value::Nil) return site.scene->setBesidePicture(module, nullptr);
    Plain p;
    if (!plainArg(host, c, 1, "kr.fx.beside: ", p)) return;
    MapScene::BesidePicture b;
    b.picture = readStrip(p);
    b.targetX = b.picture.offsetX;
    b.targetY = b.picture.offsetY;
    // A picture in place of a shown one glides on from where that one is.
    const auto& pictures = site.scene->besidePictures();
    const auto earlier = pictures.find(module);
    // Only a first entry with an image name counts as shown. With one standing at x 40 and a new x
    // of 100, the new picture starts at 40 and has 100 as its target; with none it starts at 100.
    // The place is read before setBesidePicture, which may change the entry this iterator points
    // to.
    if (earlier != pictures.end() && !earlier->second.empty() &&
        !earlier->second.front().picture.name.empty()) {
        b.currentX = earlier->second.front().currentX;
        b.currentY = earlier->second.front().currentY;
    } else {
        b.currentX = b.targetX;
        b.currentY = b.targetY;
    }
    site.scene->setBesidePicture(module, &b);
}

void cover(Host& host, SceneSite& site, Call& c) {
    const std::int64_t effect = f::argInteger(c, 1, 1, 65535);
    if (effect < 1 || effect > 65535) return c.fail("kr.fx.cover(effect, what)");
    if (!site.scene) return;
    std::string error;
    if (c.arg(2).kind == Value::Nil) {
        site.scene->setCover(std::uint16_t(effect), nullptr, error);
        return;
    }
    Plain p;
    if (!plainArg(host, c, 2, "kr.fx.cover: ", p)) return;
    if (!site.scene->setCover(std::uint16_t(effect), &p, error)) c.fail("kr.fx.cover: " + error);
}

void coverPieces(Host& host, SceneSite& site, Call& c) {
    Plain p;
    if (!plainArg(host, c, 2, "kr.fx.coverPieces: ", p)) return;
    std::string error;
    bool read = true;
    if (site.scene) {
        read = site.scene->setCoverPieces(c.text(1), p, error);
    } else {
        // With no scene, a temporary reads the table, so a script still hears of its mistakes;
        // what was read is then dropped.
        CoverPieces check;
        read = check.read(p, error);
    }
    if (!read) c.fail("kr.fx.coverPieces: " + error);
}

void heat(Host& host, SceneSite& site, Call& c) {
    const std::int64_t effect = f::argInteger(c, 1, 1, 65535);
    if (effect < 1 || effect > 65535) return c.fail("kr.fx.heat(effect, what)");
    if (!site.scene) return;
    if (c.arg(2).kind == Value::Nil) return site.scene->setHeat(std::uint16_t(effect), nullptr);
    Plain p;
    if (!plainArg(host, c, 2, "kr.fx.heat: ", p)) return;
    MapScene::Heat h;
    // Given in milliseconds and kept in seconds: 75 becomes 0.075.
    h.tick = double(float(f::clamped(p, "tick", 10, 1000, 75))) / 1000;
    h.reach = f::clamped(p, "reach", 0, 512, 0);
    h.wait = f::clamped(p, "wait", 0, 256, 0);
    h.open = f::clamped(p, "open", 1, 256, 1);
    h.stay = f::clamped(p, "stay", 0, 256, 0);
    h.fade = f::clamped(p, "fade", 1, 256, 1);
    site.scene->setHeat(std::uint16_t(effect), &h);
}

// A number argument held to lo..hi; absent, no number or NaN gives 0.
double argClamped(const Call& c, int i, double lo, double hi) {
    const double n = c.number(i, 0);
    // NaN needs its own test because std::clamp would hand it back unchanged; an infinity is held
    // to the nearer limit.
    return std::isnan(n) ? 0 : std::clamp(n, lo, hi);
}

void shake(SceneSite& site, Call& c) {
    if (!site.scene || site.reduceMotion) return;
    const double seconds = argClamped(c, 2, 0, 4000) / 1000;
    // A missing, negative or NaN second argument comes to 0 and ends the call, as a shake needs a
    // length.
    if (!(seconds > 0)) return;
    site.scene->shake(argClamped(c, 1, 0, 24), seconds);
}

void body(Host& host, SceneSite& site, Call& c) {
    const std::int64_t id = kw::script::toInteger(c.number(1, 0), 0, UINT32_MAX, 0);
    Plain p;
    std::string error;
    if (id == 0 || !host.engine().toPlain(c.arg(2), p, error))
        return c.fail("kr.fx.body(creature, { x, y, height, ms })");
    MapScene::BodyMotion m;
    m.offsetX = float(f::clamped(p, "x", -64, 64, 0));
    m.offsetY = float(f::clamped(p, "y", -64, 64, 0));
    m.height = float(std::max(f::clamped(p, "height", -96, 96, 0), 0.0));
    // Milliseconds to seconds, with negative values at 0: 1500 gives 1.5, and -200 gives 0.
    auto seconds = [&](std::string_view key, double most) {
        return std::max(f::clamped(p, key, -most, most, 0), 0.0) / 1000;
    };
    // A key ms wins over up, stay and down: its whole length goes into up, and the other two keys
    // are not read.
    if (p.kind == Plain::Table && p.find("ms")) {
        m.ms = true;
        m.up = seconds("ms", 5000);
    } else {
        m.up = seconds("up", 5000);
        m.stay = seconds("stay", 10000);
        m.down = seconds("down", 5000);
    }
    // A motion with no length is ignored and leaves the creature's present one alone. The negated
    // test also stops a NaN sum.
    if (!site.scene || !(m.up + m.stay + m.down > 0)) return;
    m.start = site.scene->now();
    site.scene->setBodyMotion(world::Bearer::creature(std::uint32_t(id)).key(), m);
}

} // namespace

void offerSceneFunctions(Host& host, SceneSite& site) {
    // fn is captured by value since this helper and its arguments are gone when a script calls;
    // host and site are the caller's objects.
    auto plain = [&](const char* name, void (*fn)(Host&, SceneSite&, Call&)) {
        host.offer("fx", name, [&host, &site, fn](Call& c) { fn(host, site, c); });
    };
    auto owned = [&](const char* name, void (*fn)(Host&, SceneSite&, Call&, std::int32_t)) {
        host.offerForModule("fx", name, [&host, &site, fn](Call& c, std::int32_t module) {
            fn(host, site, c, module);
        });
    };
    plain("look", look);
    plain("layer", layer);
    plain("thrown", thrown);
    owned("ground", ground);
    owned("beside", beside);
    plain("cover", cover);
    plain("coverPieces", coverPieces);
    host.offer("fx", "coverHold", [&site](Call& c) {
        if (site.scene) site.scene->holdCovers(c.boolean(1));
    });
    plain("heat", heat);
    host.offer("fx", "shake", [&site](Call& c) { shake(site, c); });
    plain("body", body);
    host.addCallback([&site](std::int32_t module) {
        if (site.scene) site.scene->releaseModule(module);
    });
}

} // namespace kr::script
