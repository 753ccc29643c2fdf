// The application's side of the script functions: the contexts of the world,
// language, robot hands, scene, sky and tag functions and the offers over
// them, kr.robot.capture, the data match, the clipboard, and the interface
// hooks that draw game objects, name items and mark the explored map.
#include "app/game_objects_hooks.hpp"
#include "app/view.hpp"
#include "app/window.hpp"
#include "gameapi/data_functions.hpp"
#include "gameapi/effect_functions.hpp"
#include "gameapi/game_api.hpp"
#include "gameapi/language_functions.hpp"
#include "gameapi/pad_functions.hpp"
#include "gameapi/tables.hpp"
#include "gameapi/world_events.hpp"
#include "gameapi/world_functions.hpp"
#include "script/host.hpp"

namespace kr::app {

namespace {

constexpr render::Color kWhite = 0x00FFFFFF;

} // namespace

// The contexts hold the host by reference: they go before it, and the game
// API's effects before the game API.
void View::dropScriptSide() {
    effects.reset();
    robotFlow.dropHands();
    languageContext.reset();
    worldContext.reset();
    if (worldEvents) worldEvents->attach(nullptr);
}

void View::offerSceneSide() {
    sceneSite.scene = scene.get();
    sceneSite.reduceMotion = reduceMotion;
    sceneSite.ownId = [this]() -> std::uint32_t { return online ? link.ownId() : 0; };
    sceneSite.clearTexts = [this] {
        if (online) link.clearTexts();
        overlay.clearTexts();
    };
    script::offerTagFunctions(*host, sceneSite);
    script::offerSceneFunctions(*host, sceneSite);
    script::offerSkyFunctions(*host, sceneSite);
}

void View::offerWorld() {
    worldContext.reset(new script::WorldContext{*host, link, scene.get(), look, 0});
    script::offerWorld(*worldContext);
}

void View::offerLanguage() {
    language.reset(dataLoaded ? &data : nullptr);
    language.set(langOption);
    ui.setDecimalSeparator(language.code() == "en" ? '.' : ',');
    ui.hooks.translate = [this](const std::string& text) { return language.translate(text); };
    ui.retranslate();
    languageContext.reset(new script::LanguageContext{*host});
    script::LanguageContext& c = *languageContext;
    c.translate = [this](const std::string& text) { return language.translate(text); };
    c.code = [this] { return language.code(); };
    c.change = [this](const std::string& code) { changeLanguage(code); };
    c.settings = &host->settings;
    // Robot runs read a clock from noon that follows the frames.
    if (robot) c.robotSeconds = [this] { return now; };
    c.pointer = [this](script::Call& call) { mapFlow.mapPointer(call); };
    script::offerLanguage(c);
}

std::int32_t View::dataMatch() const {
    if (!online || !link.manifestSeen()) return -1;
    const std::uint64_t own = link.settings().dataId;
    return own != 0 && own == link.serverDataId() ? 1 : 0;
}

void View::hookClipboard() {
    ui.hooks.readClipboard = [](std::string& text) { return clipboardText(text); };
    ui.hooks.writeClipboard = [](const std::string& text) { setClipboardText(text); };
}

void View::hookGameObjects() {
    if (assetsLoaded)
        ui.drawHooks.drawThing = [this](render::Device& target, const ui::Thing& thing,
                                        const ui::Rect& rect) {
            drawThingInSlot(target, thing, rect);
        };
    if (dataLoaded)
        ui.hooks.itemText = [this](unsigned id, unsigned count) { return itemTooltip(id, count); };
}

void View::drawThingInSlot(render::Device& target, const ui::Thing& thing, const ui::Rect& r) {
    const bool creature = thing.kind == ui::Thing::Kind::Creature;
    const assets::ObjectInfo* info = sprites.table().find(
        creature ? assets::ObjectKind::Creatures : assets::ObjectKind::Items, thing.id);
    if (!info) return;
    const auto phase = static_cast<std::uint32_t>(thingPhase(*info, thing));
    const render::Color tint = kWhite | render::Color(thing.alpha) << 24;
    if (creature) {
        if (thing.worn != 0 && scene && drawWornCover(target, *info, thing, phase, tint, r)) return;
        sprites.drawThing(target, *info, std::uint32_t(thing.direction & 3), phase,
                          {thing.colors, thing.addons}, r.x, r.y, r.width, r.height, thing.crop,
                          tint, thing.times);
        return;
    }
    const std::uint32_t sprite =
        info->spriteIndex(std::uint32_t(std::max(thing.count, 1)), 0, 0, 0, phase, 0);
    if (thing.crop)
        sprites.drawSpriteFitted(target, *info, sprite, r.x, r.y, r.width, r.height, tint,
                                 thing.times);
    else
        sprites.drawFitted(target, *info, sprite, r.x, r.y, r.width, r.height, tint);
}

bool View::drawWornCover(render::Device& target, const assets::ObjectInfo& type,
                         const ui::Thing& thing, std::uint32_t phase, render::Color tint,
                         const ui::Rect& r) {
    const auto direction = std::uint32_t(thing.direction & 3);
    ThingPlace place{&type, direction, phase, thing.addons, 0, 0, 1, thing.clock, thing.alpha};
    if (!sprites.measure(type, direction, phase, r.x, r.y, r.width, r.height, thing.crop,
                         thing.times, place.x, place.y, place.scale))
        return false;
    slotCovers[0] = thing.worn;
    drawCoversBehind(scene->looks, target, sprites, slotCovers, place);
    sprites.drawLayers(target, type, direction, phase, {thing.colors, thing.addons}, place.x,
                       place.y, place.scale, tint);
    drawCoversOver(scene->looks, target, sprites, slotCovers, place);
    return true;
}

std::string View::itemTooltip(unsigned id, unsigned count) const {
    const kw::data::Table* table = data.table("item");
    kw::Plain record;
    if (!table || !table->find(std::to_string(id), record)) return {};
    const kw::Plain* name = record.find("name");
    const kw::Plain* description = record.find("description");
    if (!name || name->kind != kw::Plain::Text) return {};
    return itemTooltipText(name->text,
                           description && description->kind == kw::Plain::Text
                               ? std::string_view(description->text)
                               : std::string_view(),
                           count);
}

void View::drawMarks(std::vector<ui::CanvasShape>& list) const {
    if (!minimap || !scene) return;
    const MapScene::Position at = scene->position();
    replaceMarks(list, minimap->marks(), at.x, at.y, at.floor);
}

void View::paintFlash(render::Device& target) {
    if (!effects) return;
    script::EffectFunctions::paintFlash(target, effects->flashLevel(now), float(target.width()),
                                        float(target.height()));
}

} // namespace kr::app
