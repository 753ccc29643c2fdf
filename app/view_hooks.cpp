// The application's side of the script functions: the link's world events,
// the contexts of the world, language, scene, sky and tag functions and the
// offers over them, the effects, the data match, the clipboard, the grade's
// tone, and the interface hooks that draw game objects, name items and mark
// the explored map.
#include "app/view_hooks.hpp"

#include "app/game_objects_hooks.hpp"
#include "app/view.hpp"
#include "app/window.hpp"
#include "gameapi/data_functions.hpp"
#include "gameapi/effect_functions.hpp"
#include "gameapi/game_api.hpp"
#include "gameapi/language_functions.hpp"
#include "gameapi/tables.hpp"
#include "gameapi/world_events.hpp"
#include "gameapi/world_functions.hpp"
#include "script/host.hpp"

namespace kr::app {

namespace {

// Connects the link, scene and data of View with the scripts by building contexts and closures
// over them. Closures that need View read it when they run, so they see the state of that moment.
// On a host change View calls dropScriptSide while the old host still lives, then attachHost, and
// the offers fill new contexts. sceneSite_ and toneShown stay in this object through the change.
// The drawing and tooltip half needs no host: it reads the sprites, scene and item data directly.
constexpr render::Color kWhite = 0x00FFFFFF;

} // namespace

ViewHooks::ViewHooks(View& view) : view_(view) {}

ViewHooks::~ViewHooks() = default;

// The scene's step hooks and the link's effect lengths are tied here too.
void ViewHooks::listenToLink() {
    // At load the link opens before the interface, so the host pointer is still null here;
    // attachHost hands it over once makeHost has one.
    worldEvents_ =
        std::make_unique<script::WorldEvents>(view_.host.get(), view_.link, view_.scene.get());
    worldEvents_->install();
    // The player's look is --look until the server gives one; entering the
    // world again keeps the server's.
    worldEvents_->lookChanged = [this](std::uint16_t own) {
        // Kept in View as well, because offerWorld seeds each new context from it; a look that
        // comes before there is a context is not lost.
        view_.look = own;
        view_.scene->editWalker([&](auto& w) {
            w.outfit = {view_.link.ownLook().colors, view_.link.ownLook().addons};
        });
        if (worldContext) worldContext->look = own;
    };
    // A return after a drop places the camera on the player again.
    view_.link.onResumed = [this, told = std::move(view_.link.onResumed)](double outage) {
        told(outage);
        view_.worldShown = false;
    };
}

void ViewHooks::attachHost() {
    if (worldEvents_) worldEvents_->attach(view_.host.get());
}

void ViewHooks::makeEffects() {
    // Dereferences the game API, so makeGameApi calls this only after creating it.
    effects_ = std::make_unique<script::EffectFunctions>(*view_.gameApi);
    if (view_.dataLoaded) effects_->readEffectNames(view_.data);
}

const script::Tone& ViewHooks::easeTone(double seconds) {
    // toneShown carries over from call to call and dropScriptSide leaves it alone, so a new host
    // goes on from the tone on screen instead of jumping.
    script::easeTone(toneShown, sceneSite_.tone, seconds);
    return toneShown;
}

// The contexts hold the host by reference: they go before it, and the game
// API's effects before the game API.
void ViewHooks::dropScriptSide() {
    effects_.reset();
    view_.robotFlow.dropHands();
    languageContext.reset();
    worldContext.reset();
    // The event object itself stays; only its host pointer is cleared, before makeHost frees the
    // host.
    if (worldEvents_) worldEvents_->attach(nullptr);
}

void ViewHooks::offerSceneSide() {
    sceneSite_.scene = view_.scene.get();
    sceneSite_.reduceMotion = view_.reduceMotion;
    sceneSite_.ownId = [this]() -> std::uint32_t { return view_.online ? view_.link.ownId() : 0; };
    sceneSite_.clearTexts = [this] {
        if (view_.online) view_.link.clearTexts();
        view_.overlay.clearTexts();
    };
    script::offerTagFunctions(*view_.host, sceneSite_);
    script::offerSceneFunctions(*view_.host, sceneSite_);
    script::offerSkyFunctions(*view_.host, sceneSite_);
}

void ViewHooks::offerWorld() {
    // The look is passed as it is now; lookChanged writes later changes into this context.
    worldContext.reset(
        new script::WorldContext{*view_.host, view_.link, view_.scene.get(), view_.look, 0});
    script::offerWorld(*worldContext);
}

void ViewHooks::offerLanguage() {
    // The table comes first, then the language, and only then the separator, which asks for the
    // code that resulted. Without a data pack the table is null.
    view_.language.reset(view_.dataLoaded ? &view_.data : nullptr);
    view_.language.set(view_.langOption);
    view_.ui.setDecimalSeparator(view_.language.code() == "en" ? '.' : ',');
    view_.ui.hooks.translate = [this](const std::string& text) {
        return view_.language.translate(text);
    };
    // Has to follow the new hook, so that texts already in the interface go through it.
    view_.ui.retranslate();
    languageContext.reset(new script::LanguageContext{*view_.host});
    script::LanguageContext& c = *languageContext;
    c.translate = [this](const std::string& text) { return view_.language.translate(text); };
    c.code = [this] { return view_.language.code(); };
    c.change = [this](const std::string& code) { view_.changeLanguage(code); };
    c.settings = &view_.host->settings;
    // Robot runs read a clock from noon that follows the frames.
    if (view_.robot) c.robotSeconds = [this] { return view_.now; };
    c.pointer = [this](script::Call& call) { view_.mapFlow.mapPointer(call); };
    script::offerLanguage(c);
}

std::int32_t ViewHooks::dataMatch() const {
    if (!view_.online || !view_.link.manifestSeen()) return -1;
    // openOnline sets this id only when a data pack is loaded. An id of 0 counts as a mismatch, so
    // 0 against 0 gives 0, not 1.
    const std::uint64_t own = view_.link.settings().dataId;
    return own != 0 && own == view_.link.serverDataId() ? 1 : 0;
}

void ViewHooks::hookClipboard() {
    view_.ui.hooks.readClipboard = [](std::string& text) { return clipboardText(text); };
    view_.ui.hooks.writeClipboard = [](const std::string& text) { setClipboardText(text); };
}

void ViewHooks::hookGameObjects() {
    if (view_.assetsLoaded)
        view_.ui.drawHooks.drawThing = [this](render::Device& target, const ui::Thing& thing,
                                              const ui::Rect& rect) {
            drawThingInSlot(target, thing, rect);
        };
    if (view_.dataLoaded)
        view_.ui.hooks.itemText = [this](unsigned id, unsigned count) {
            return itemTooltip(id, count);
        };
}

void ViewHooks::drawThingInSlot(render::Device& target, const ui::Thing& thing, const ui::Rect& r) {
    const bool creature = thing.kind == ui::Thing::Kind::Creature;
    const assets::ObjectInfo* info = view_.sprites.table().find(
        creature ? assets::ObjectKind::Creatures : assets::ObjectKind::Items, thing.id);
    if (!info) return;
    const auto phase = static_cast<std::uint32_t>(thingPhase(*info, thing));
    // kWhite has an empty top byte for the alpha: 128 gives 0x80FFFFFF.
    const render::Color tint = kWhite | render::Color(thing.alpha) << 24;
    if (creature) {
        // A false answer means nothing was drawn yet, so the plain creature below takes over.
        if (thing.worn != 0 && view_.scene && drawWornCover(target, *info, thing, phase, tint, r))
            return;
        view_.sprites.drawThing(target, *info, std::uint32_t(thing.direction & 3), phase,
                                {thing.colors, thing.addons}, r.x, r.y, r.width, r.height,
                                thing.crop, tint, thing.times);
        return;
    }
    // A count of 0 or less picks the sprite of a single item.
    const std::uint32_t sprite =
        info->spriteIndex(std::uint32_t(std::max(thing.count, 1)), 0, 0, 0, phase, 0);
    if (thing.crop)
        view_.sprites.drawSpriteFitted(target, *info, sprite, r.x, r.y, r.width, r.height, tint,
                                       thing.times);
    else
        view_.sprites.drawFitted(target, *info, sprite, r.x, r.y, r.width, r.height, tint);
}

bool ViewHooks::drawWornCover(render::Device& target, const assets::ObjectInfo& type,
                              const ui::Thing& thing, std::uint32_t phase, render::Color tint,
                              const ui::Rect& r) {
    const auto direction = std::uint32_t(thing.direction & 3);
    ThingPlace place{&type, direction, phase, thing.addons, 0, 0, 1, thing.clock, thing.alpha};
    // measure fills in the position and scale for the slot; leaving before the first draw lets the
    // caller fall back.
    if (!view_.sprites.measure(type, direction, phase, r.x, r.y, r.width, r.height, thing.crop,
                               thing.times, place.x, place.y, place.scale))
        return false;
    slotCovers[0] = thing.worn;
    // Painter's order: the cover's back, the creature, the cover's front. All three use the one
    // place, so they stay aligned.
    drawCoversBehind(view_.scene->looks(), target, view_.sprites, slotCovers, place);
    view_.sprites.drawLayers(target, type, direction, phase, {thing.colors, thing.addons}, place.x,
                             place.y, place.scale, tint);
    drawCoversOver(view_.scene->looks(), target, view_.sprites, slotCovers, place);
    return true;
}

std::string ViewHooks::itemTooltip(unsigned id, unsigned count) const {
    const kw::data::Table* table = view_.data.table("item");
    kw::Plain record;
    // A missing table, an unknown id or a name that is not text gives an empty string; a missing
    // description only leaves that part empty.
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

void ViewHooks::drawMarks(std::vector<ui::CanvasShape>& list) const {
    if (!view_.minimap || !view_.scene) return;
    const MapScene::Position at = view_.scene->position();
    replaceMarks(list, view_.minimap->marks(), at.x, at.y, at.floor);
}

void ViewHooks::paintFlash(render::Device& target) {
    // There are no effects before makeEffects and after dropScriptSide.
    if (!effects_) return;
    script::EffectFunctions::paintFlash(target, effects_->flashLevel(view_.now),
                                        float(target.width()), float(target.height()));
}

} // namespace kr::app
