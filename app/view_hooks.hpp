// kr::app::ViewHooks, the application object's script side: the world
// events of the link, the contexts of the world, language, scene, sky and
// tag functions and of the effects, the tone the map is graded toward, and
// the interface hooks that draw game objects, name items and mark the
// explored map. The contexts are remade with each host and go before it. A
// part of View, made with it and reaching its host, scene and world link.
#pragma once

#include "assets/sprites.hpp"
#include "gameapi/scene_functions.hpp"
#include "render/device.hpp"
#include "ui/view.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kr::script {
class WorldEvents;
class EffectFunctions;
struct WorldContext;
struct LanguageContext;
} // namespace kr::script

namespace kr::app {

class View;

class ViewHooks {
  public:
    explicit ViewHooks(View& view);
    ~ViewHooks();
    ViewHooks(const ViewHooks&) = delete;
    ViewHooks& operator=(const ViewHooks&) = delete;

    // Online runs, at load: the link's listeners raise module events through
    // the host of the loaded interface (attached as it is made).
    void listenToLink();
    // A new host: the world events raise through it.
    void attachHost();
    // Before the host goes: the contexts that reference it, and the effects
    // over the game API.
    void dropScriptSide();
    // The effects' functions over the game API just made.
    void makeEffects();
    // The landed script functions over their contexts, remade with each host.
    void offerSceneSide(); // kr.fx scene functions, kr.sky, kr.world.tag/clearTexts
    void offerWorld();     // online runs
    void offerLanguage();
    void hookClipboard();
    void hookGameObjects();
    // 1 when the loaded data is the server's, 0 when not, -1 not known yet.
    std::int32_t dataMatch() const;
    void drawThingInSlot(render::Device& target, const ui::Thing& thing, const ui::Rect& rect);
    std::string itemTooltip(unsigned id, unsigned count) const;
    void drawMarks(std::vector<ui::CanvasShape>& list) const;
    // The screen flash over the map, under the interface.
    void paintFlash(render::Device& target);
    // The option reduceMotion as the scene functions see it.
    void setReduceMotion(bool on) { sceneSite_.reduceMotion = on; }
    // The shown tone eased toward the scripts' target over `seconds`.
    const script::Tone& easeTone(double seconds);

    script::WorldEvents* worldEvents() const { return worldEvents_.get(); } // online runs
    script::EffectFunctions* effects() const { return effects_.get(); }
    const script::SceneSite& sceneSite() const { return sceneSite_; }

  private:
    // A creature of a slot in the cover effect it wears, behind and over it.
    bool drawWornCover(render::Device& target, const assets::ObjectInfo& type,
                       const ui::Thing& thing, std::uint32_t phase, render::Color tint,
                       const ui::Rect& rect);

    View& view_;
    std::vector<std::uint16_t> slotCovers = {0};       // the one worn cover, reused each slot
    std::unique_ptr<script::WorldEvents> worldEvents_; // made at load
    std::unique_ptr<script::WorldContext> worldContext;
    std::unique_ptr<script::LanguageContext> languageContext;
    std::unique_ptr<script::EffectFunctions> effects_; // over the game API, goes before it
    script::SceneSite sceneSite_;                      // its tone is the target of the grade
    script::Tone toneShown;
};

} // namespace kr::app
