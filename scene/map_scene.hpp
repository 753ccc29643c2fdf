// kr::MapScene, the map view of the world: the camera and the walker's steps
// with prediction hooks, the scene's own cache of chunks and its tile and
// screen queries, door states, and the drawing of the floors around the
// camera (ground, items, creatures, effects, missiles) into a rectangle of
// the render device. It reads the world only through one world source (the
// overlay) and lives on the main thread.
//
// Binding to it: options go through `setView`/`setPlates` (records held to
// their ranges), the walker through `editWalker`, the viewpoint
// through `setViewpoint`, the sky through `setSky`, definitions through
// `setCover`, `setCoverPieces` and `setLook` (refused with a reason), the
// script tables through their setters beside `setWorldTag` and `setDoor`;
// hooks, fonts and `trace` are plain members set once. What the scene moves
// as it ticks and draws (camera, view state, sky, mask, light, plates,
// counters) is private, read through const accessors.
#pragma once

#include "assets/sprites.hpp"
#include "assets/ui_images.hpp"
#include "render/device.hpp"
#include "render/owned_texture.hpp"
#include "scene/bodies.hpp"
#include "scene/covers.hpp"
#include "scene/looks.hpp"
#include "scene/recycling_map.hpp"
#include "text/text_block.hpp"
#include "world/chunk.hpp"
#include "world/keys.hpp"
#include "world/lru.hpp"
#include "world/overlay.hpp"
#include "world/source.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kr::text {
class Font;
}

namespace kr {

// The colour of palette index c (held within 0..215, white the last): red (c / 36 mod 6) x 51
// in the low byte, green (c / 6 mod 6) x 51, blue (c mod 6) x 51, then alpha.
render::Color paletteColor(int c, std::uint8_t alpha = 255);

class MapScene {
  public:
    // A position with its step; the shown position is x - (x - fromX) x
    // (1 - progress), likewise for y.
    struct Position {
        std::int32_t x = 0, y = 0, floor = 7;
        double fromX = 0, fromY = 0;
        double progress = 1.0;
        double shownX() const { return x - (x - fromX) * (1 - progress); }
        double shownY() const { return y - (y - fromY) * (1 - progress); }
    };

    // Counters read by the robot and kr.map.state; the per-frame ones are
    // reset at the start of each draw.
    struct Counters {
        std::uint32_t steps = 0, refused = 0, held = 0, corrections = 0, floorChanges = 0;
        std::uint32_t tiles = 0, things = 0, creatures = 0, effects = 0;
        std::uint32_t ownedEffects = 0, hiddenEffects = 0;
        std::uint32_t names = 0, bars = 0, lights = 0, selfLit = 0, effectLights = 0;
        std::uint32_t phase = 0; // the walker's animation frame
    };

    struct DoorState {
        bool open = false, instant = false;
        double changed = 0; // scene time of the last change
        std::int32_t startFrame = 0, frame = 0;
    };

    // A body motion of kr.fx.body: a hop with an offset and a lift.
    struct BodyMotion {
        float offsetX = 0, offsetY = 0; // -64..64
        float height = 0;               // 0..96
        double start = 0;
        double up = 0, stay = 0, down = 0; // seconds
        bool ms = false;                   // one curve over the whole length
    };

    // A picture strip of kr.fx.ground or kr.fx.beside, answered by pictureOf.
    struct Picture {
        std::string name;
        std::int32_t frames = 0;        // 0 or less: width / height
        std::int32_t frameMs = 100;     // at least 10
        double start = -1;              // below 0: loops
        float offsetX = 0, offsetY = 0; // pixels of the unscaled tile
        bool over = false;
        std::uint8_t light = 0; // 0..8
    };
    struct GroundPicture {
        std::int32_t x = 0, y = 0, floor = 7;
        Picture picture;
    };
    struct BesidePicture {
        Picture picture;
        float targetX = 0, targetY = 0;   // offset from the walker, unscaled pixels
        float currentX = 0, currentY = 0; // smoothed towards the target
    };

    // Heat shimmer of an effect number (kr.fx.heat).
    struct Heat {
        double tick = 1, reach = 0, wait = 0, open = 1, stay = 0, fade = 1;
    };

    // Kinds of ground the sky reads: 0 none, 1 snow, 2 sand, 3 water, 4 tree, 5 lava.
    enum Kind : std::uint8_t { None = 0, Snow = 1, Sand = 2, Water = 3, Tree = 4, Lava = 5 };

    // The sky state of kr.sky.set.
    struct Sky {
        float rain = 0, snow = 0, sand = 0, leaves = 0, dark = 0;
        float fog = 0, wind = 0, cave = 0, under = 0, motes = 0;
        std::uint8_t snowAnywhere = 0, sandAnywhere = 0;
    };

    // A module's tag on a creature, read by the plates: a text with a
    // picture before it above the plate, and a picture after the plate.
    struct WorldTag {
        std::int32_t module = 0; // the module that set it
        std::string text;
        render::Color color = 0xFFFFCF5C; // light blue
        std::string picture, after;
    };

    // One creature of the floor being drawn.
    struct CreatureDraw {
        world::CreatureView view;
        std::int32_t tileX = 0, tileY = 0;
        std::int32_t drawX = 0, drawY = 0; // tile minus floor(offset + 0.001)
    };

    // One name plate, handed to the plate drawing. `self` marks the player's
    // own creature; creature ids say nothing about it (offline creatures all
    // have id 0).
    struct Plate {
        float x = 0, y = 0; // top centre above the sprite
        std::string_view name;
        std::int32_t health = 100;
        const std::vector<WorldTag>* tags = nullptr;
        std::uint8_t npc = 0;
        std::uint32_t id = 0;
        std::uint8_t covered = 0;
        std::uint32_t marks = 0;
        std::int32_t icon = 0; // 0..5
        std::uint8_t marked = 0;
        std::uint8_t self = 0;
    };

    // One floating text to draw.
    struct TextPlacement {
        float x = 0, y = 0;
        const world::FloatingText* text = nullptr;
        float k = 0, side = 1, drift = 0, sway = 0, stack = 0;
        double lastSeen = 0;
    };

    // What the drawing did, in order, when `trace` is set (tests and tools);
    // sprites are recorded once drawn, with what the device took of them.
    struct DrawCall {
        enum What : std::uint8_t {
            Floor,     // a floor begins; id = its opacity x 255
            Ground,    // ground pass
            Flat,      // flat items pass
            Thing,     // main pass item
            BigTop,    // a big item's upper part again
            Creature,  // id = the creature's look; x, y its draw tile
            Walker,    // id = the walker's look; x, y its draw tile; layer 1 after the tiles
            Redraw,    // a creature or the walker again, body only
            RedrawTop, // top items of a revisited tile
            Effect,    // id = the effect number, layer = its layer
            Top,       // top items of the tile
            Missile,   // id = the missile number
            Shadow,    // a thrown missile's shadow
            GroundPic, // ground picture (layer 1 when over)
            Square,    // a creature's timed square
            Highlight, // layer 0 before, 1 after; x, y the anchor in pixels
            Weather,   // weather pass (layer 1 the ground pass)
            HeatPass,
        };
        What what;
        std::uint8_t floor = 0;
        std::uint8_t layer = 0;
        std::int32_t x = 0, y = 0;
        std::uint32_t id = 0;
        std::uint32_t sprite = 0; // the sprite chosen; for bodies the phase
        // Sprite calls: whether the device queued any of the sprite, and the
        // rectangle it covers on the target (after the clip).
        bool drawn = false;
        render::Rect rect;
    };

    // How the view is drawn, as the options and scripts set it. `setView`
    // holds every field to its range.
    static constexpr std::uint8_t upperAutomatic = 0, upperAll = 1, upperNone = 2;
    struct ViewOptions {
        std::int32_t scale = 2;                          // screen pixels per sprite pixel, 1..4
        std::uint8_t upperFloors = upperAutomatic;       // floors above the camera: upper*
        std::uint8_t ambient = 255;                      // light where nothing shines: 0 dark..255
        std::uint8_t ambientColour = world::kWhiteLight; // its palette index, 0..215
        float ownEffects = 1.0f, otherEffects = 1.0f; // opacity of the player's / others' effects
        bool reduceMotion = false;                    // no heat shimmer, dimmer lightning
    };
    // The name plates. `setPlates` holds the bar colour to its range.
    static constexpr std::uint8_t barByHealth = 0, barGreen = 1, barRed = 2;
    struct PlateOptions {
        bool plates = true; // off: no plates at all
        bool plateNames = true, plateBars = true, plateOwnBar = true, plateOnlyMine = false;
        std::uint8_t plateBarColor = barByHealth; // bar*
    };

    // The walker as the application shows it. `editWalker` keeps a speed of
    // 0 at the default; the scene turns it as it steps.
    struct Walker {
        std::uint8_t direction = 2; // 0 north, 1 east, 2 south, 3 west
        std::uint16_t look = 0;     // 0: no walker, a free camera
        std::uint16_t speed = 220;
        assets::Outfit outfit;
        std::string name = "Viajante";
    };

    MapScene(assets::Sprites& sprites, world::Source& source);
    MapScene(const MapScene&) = delete;
    MapScene& operator=(const MapScene&) = delete;

    // Options.
    void setView(const ViewOptions& options);
    ViewOptions view() const;
    void setPlates(const PlateOptions& options);
    PlateOptions plateOptions() const;
    // Changes some options in place: edit(options) on a copy, then set.
    template <class Edit>
    void editView(Edit edit) {
        ViewOptions o = view();
        edit(o);
        setView(o);
    }
    template <class Edit>
    void editPlates(Edit edit) {
        PlateOptions o = plateOptions();
        edit(o);
        setPlates(o);
    }
    // Shakes the view from the scene's present time for `seconds`, by up to
    // `strength` / 32 tiles, fading out; ignored unless both are finite and
    // the length is above 0, and while a stronger shake still runs.
    void shake(double strength, double seconds);
    // Replaces the module's tag on the creature in place, or appends it.
    void setWorldTag(std::uint32_t id, WorldTag tag);
    void removeWorldTag(std::uint32_t id, std::int32_t module);
    // Drops what belongs to an unloading module: its ground pictures, its
    // beside picture and its tags.
    void releaseModule(std::int32_t module);
    // The layer an effect is drawn in: 1 under, 2 solid, 3 volume, 4 over;
    // 0 puts it back in its own.
    void setLayer(std::uint16_t effect, std::uint8_t layer);
    // Missiles drawn thrown, in an arc over a shadow; added, never removed.
    void addThrown(std::span<const std::uint16_t> missiles);
    // The module's ground pictures in place of its earlier ones; none
    // erases them.
    void setGroundPictures(std::int32_t module, std::vector<GroundPicture> pictures);
    // The module's beside picture in place of its earlier one; null erases it.
    void setBesidePicture(std::int32_t module, const BesidePicture* picture);
    // The heat shimmer of an effect number; null erases it.
    void setHeat(std::uint16_t effect, const Heat* heat);
    // A body motion of the bearer (by its key), in place of an earlier one.
    void setBodyMotion(std::uint64_t bearer, const BodyMotion& motion);
    // The tables as the script functions left them, read as they stand each
    // frame.
    using Layers = std::unordered_map<std::uint16_t, std::uint8_t>;
    using DoorStates = std::unordered_map<std::uint64_t, DoorState, world::KeyHash>;
    using BodyMotions = std::unordered_map<std::uint64_t, BodyMotion, world::KeyHash>;
    template <class Item>
    using ByModule = std::unordered_map<int, std::vector<Item>>;
    // By creature id, 0 for the player's own creature; one tag per module in
    // the order the modules first tagged it, never an empty list.
    using WorldTags = std::unordered_map<std::uint32_t, std::vector<WorldTag>>;
    const Layers& layers() const { return layers_; }
    const std::unordered_set<std::uint16_t>& thrown() const { return thrown_; }
    const std::unordered_set<std::uint16_t>& doorIds() const { return doorIds_; }
    const DoorStates& doors() const { return doors_; }
    const BodyMotions& bodies() const { return bodies_; }
    const ByModule<GroundPicture>& groundPictures() const { return groundPictures_; }
    const ByModule<BesidePicture>& besidePictures() const { return besidePictures_; }
    const std::unordered_map<std::uint16_t, Heat>& heat() const { return heat_; }
    const WorldTags& worldTags() const { return worldTags_; }
    // While held, covers still sink bodies but push them no more.
    void holdCovers(bool held) { coverHold = held ? 1 : 0; }

    // Camera and walking.
    void setCamera(int x, int y, int floor, std::uint16_t look, std::uint16_t speed);
    void tick(double now, double seconds, int dx, int dy);
    void follow(int x, int y, int floor);
    void jumpTo(int x, int y, int floor);
    void changeFloor(int delta);
    Position position() const;
    // The camera, whatever the viewpoint.
    Position camera() const { return {x_, y_, z_, fromX_, fromY_, progress_}; }
    const Walker& walker() const { return walker_; }
    // Changes the walker in place: edit(walker), then its ranges held.
    template <class Edit>
    void editWalker(Edit edit) {
        edit(walker_);
        holdWalker();
    }
    // While set, frames are drawn from the viewpoint in place of the camera;
    // the camera (and the walker on it) stays where it is.
    void setViewpoint(const Position& at);
    void clearViewpoint() { viewpointSet_ = false; }
    bool viewpointSet() const { return viewpointSet_; }
    // The floor-change kind by item number (1 down, 2 up), 0 or past the end
    // for none.
    void setFloorChanges(std::vector<std::uint8_t> kinds) { floorChanges_ = std::move(kinds); }
    const std::vector<std::uint8_t>& floorChanges() const { return floorChanges_; }
    // The length of the step under way, and the scene time of the last tick.
    double stepSeconds() const { return stepSeconds_; }
    bool pendingChange() const { return pendingChange_; }
    double now() const { return now_; }

    // View state, set as each frame begins: the screen rectangle (x, y,
    // width, height) that the screen queries use, the first floor shown,
    // each floor's opacity, the floors drawn and this frame's shake in tiles.
    std::span<const float, 4> rect() const { return rect_; }
    // Places the rectangle as drawRect does, for queries before a frame:
    // whole pixels, x and y within kLargestRect of the screen's origin and
    // each side 0 to kLargestRect (a NaN is 0).
    void setRect(float x, float y, float width, float height);
    // The largest side of a GL frame on common drivers. Past it the frame's
    // tile numbers would leave int and its tile loops take ages.
    static constexpr float kLargestRect = 16384;
    std::int32_t firstFloor() const { return firstFloor_; }
    // For queries before a frame; the next frame computes it anew.
    void setFirstFloor(std::int32_t floor) { firstFloor_ = floor; }
    std::span<const float, world::kFloors> floorAlpha() const { return floorAlpha_; }
    std::int32_t lowestFloor() const { return lowestFloor_; }
    std::int32_t highestFloor() const { return highestFloor_; }
    double shakeX() const { return shakeX_; }
    double shakeY() const { return shakeY_; }
    double effectSeconds(std::uint16_t effect) const;

    // Chunk cache and tile queries.
    const world::Chunk* chunk(int cx, int cy, int floor);
    const world::Chunk::Tile* tile(int x, int y, int floor,
                                   const world::Chunk** chunkOut = nullptr);
    bool walkable(int x, int y, int floor, std::uint16_t& groundSpeed);
    std::uint8_t floorChangeAt(int x, int y, int floor);
    void screenOf(int x, int y, float& sx, float& sy) const;
    bool tileAt(float px, float py, int& x, int& y) const;
    void setDoors(const std::vector<std::uint16_t>& numbers);
    void setDoor(int x, int y, int floor, bool open, bool instant);
    int doorPicture(int x, int y, int floor) const;
    void setSkyKinds(std::vector<std::uint8_t> groundKinds, std::vector<std::uint8_t> itemKinds,
                     std::unordered_map<std::uint16_t, std::uint8_t> numberKinds);
    void setSky(const Sky& state, bool instant);
    void kindMask(int x0, int y0, int width, int height);
    bool hasMarker(int x, int y, int floor);
    bool covers(int x, int y, int floor, bool straight, bool marked);
    bool roofed(int x, int y, int floor);
    bool plateHidden(int x, int y, int floor);

    // Drawing. The scene's own textures (the light map and the sky mask)
    // belong to the opening of the device that last drew them: drawing on
    // another device makes them anew there, and a device reopened or
    // destroyed first takes them with it. `releaseTextures` gives them back
    // at once (the scene's end does too).
    void draw(render::Device& device);
    void releaseTextures();
    const render::Texture& lightTexture() const { return lightTexture_.texture(); }
    const render::Texture& maskTexture() const { return maskTexture_.texture(); }
    void drawRect(render::Device& device, float x, float y, float width, float height);
    void lightCircle(int cellX, int cellY, int radius, render::Color colour);
    std::int32_t effectFrame(const world::TileEffect& effect, const assets::ObjectInfo& info,
                             double time) const;
    std::uint32_t thingPhase(const assets::ObjectInfo& info, std::uint16_t number, int x, int y,
                             int floor);
    // Offset (x, y) and lift of a creature's body motion; false when it has
    // none (an ended motion is removed).
    bool bodyMotion(std::uint32_t id, float& ox, float& oy, float& lift);

    // The font of the plates (none: no plates).
    const text::Font* plateFont = nullptr;

    // Light, sky and weather, texts and plates, covers and looks
    // (light.cpp, sky.cpp, texts.cpp, effects.cpp).
    using Cover = kr::Cover;
    using CoverPieces = kr::CoverPieces;
    using CoverAnswer = kr::CoverAnswer;
    using Look = kr::Look;
    struct SkyMark {
        std::int32_t x = 0, y = 0, floor = 0;
        double time = 0;
    };
    // The health a bar shows while it drains.
    struct HealthShown {
        float shown = 0;
        std::int32_t last = 0;
        double holdUntil = 0, seen = 0;
    };
    // How a floating text looks at its progress: offset, scale, alpha, the
    // white of its flash, its glow and the font size.
    struct TextLook {
        float dx = 0, dy = 0, scale = 1, alpha = 1, white = 0;
        bool glow = false;
        float glowStrength = 0;
        int size = 16;
    };
    const text::Font* speechFont = nullptr;
    std::function<const text::Font*(int size)> numberFont;
    std::function<const assets::UiImage*(std::string_view name)> piecesPicture;

    // The sky as it is drawn and as it blends towards, the ground kinds it
    // reads, and the mask of the last kindMask or frame: 4 bytes a cell
    // (open sky, snow, sand, water), the shares of kinds 1 to 5 in view and
    // whether any sky is open; maskTime is below 0 until a mask is made.
    const Sky& sky() const { return sky_; }
    const Sky& skyTarget() const { return skyTarget_; }
    const std::vector<std::uint8_t>& groundKinds() const { return groundKinds_; }
    const std::vector<std::uint8_t>& itemKinds() const { return itemKinds_; }
    const std::unordered_map<std::uint16_t, std::uint8_t>& numberKinds() const {
        return numberKinds_;
    }
    const std::vector<std::uint8_t>& mask() const { return mask_; }
    std::span<const float, 5> kindShares() const { return kindShares_; }
    bool skyOpen() const { return skyOpen_; }
    double maskTime() const { return maskTime_; }
    std::int32_t maskX() const { return maskX_; }
    std::int32_t maskY() const { return maskY_; }
    std::int32_t maskFloor() const { return maskFloor_; }
    // The weather handed to the device in the last frame.
    const render::Device::Weather& weather() const { return weather_; }
    // Wetness and lightning flash (0..1), the sky marks (at most 4, oldest
    // first).
    float wetness() const { return wetness_; }
    float flash() const { return flash_; }
    const std::vector<SkyMark>& skyMarks() const { return skyMarks_; }
    // The light map of the last frame: bytes of the uploaded texture, the
    // tile of its first cell, and the grid that lightCircle stamps into
    // (lightWidth x lightHeight cells of red, green and blue, row by row).
    const std::vector<std::uint8_t>& lightPixels() const { return lightPixels_; }
    std::int32_t lightX0() const { return lightX0_; }
    std::int32_t lightY0() const { return lightY0_; }
    const std::vector<float>& lightGrid() const { return lightGrid_; }
    std::int32_t lightWidth() const { return lightWidth_; }
    std::int32_t lightHeight() const { return lightHeight_; }

    static Sky checkedSky(Sky s);
    void skyFlash(double strength);
    void skyMark(int x, int y, int floor);
    void skyWet(double amount);
    static TextLook textLook(const TextPlacement& p, double now);
    static void textColors(const world::FloatingText& t, const TextLook& l, render::Color& fill,
                           render::Color& outline);
    // Stores or (with null) erases a definition; false with the reason when
    // the table is refused or the scene holds too many.
    bool setCover(std::uint16_t effect, const kw::Plain* what, std::string& error);
    bool setCoverPieces(std::string_view name, const kw::Plain& what, std::string& error);
    bool setLook(std::uint16_t effect, const Look* look, std::string& error);
    CoverAnswer coverAnswer(const Cover& cover, int a, int b, double seconds, bool moves) const;
    int drawCoveredBody(render::Device& device, const CoverAnswer& answer, const CoveredBody& body);

    // Hooks set by the application; an empty hook is skipped.
    std::function<void(int dx, int dy, int x, int y, int z)> onStep;
    std::function<bool()> mayStep;
    std::function<const assets::UiImage*(std::string_view name)> pictureByName;
    std::function<const render::Texture*(const Picture& picture)> pictureOf;

    const Counters& counters() const { return counters_; }
    // The health each bar shows, by creature id; the player's own plate has
    // a key of its own, as creature ids say nothing about it.
    const std::unordered_map<std::uint64_t, HealthShown>& healthMemory() const {
        return healthMemory_;
    }
    // The definitions that setCover, setCoverPieces and setLook keep.
    const std::unordered_map<std::uint16_t, Cover>& coverDefinitions() const {
        return coverDefinitions_;
    }
    const std::map<std::string, CoverPieces, std::less<>>& coverPieces() const {
        return coverPieces_;
    }
    const Looks& looks() const { return looks_; }
    // Lists handed to the plate and text drawing, rebuilt each frame.
    const std::vector<Plate>& plateList() const { return plateList_; }
    const std::vector<TextPlacement>& textPlacements() const { return textPlacements_; }
    // When set, every drawing decision is appended (cleared by nobody).
    // Off in normal frames: the sprite draws then report nothing.
    std::vector<DrawCall>* trace = nullptr;

  private:
    friend struct MapSceneProbe; // tests: writes around the setters
    // Camera and walker (the player's own creature); moved by setCamera,
    // tick, follow, jumpTo and changeFloor.
    std::int32_t x_ = 0, y_ = 0, z_ = 7;
    double fromX_ = 0, fromY_ = 0;
    double progress_ = 1.0;
    double stepSeconds_ = 0;
    Walker walker_;
    bool pendingChange_ = false;
    std::int32_t pendingX_ = 0, pendingY_ = 0, pendingZ_ = 7;
    std::vector<std::uint8_t> floorChanges_; // floor-change kind by item number
    double lastFollow_ = -1.0;
    bool viewpointSet_ = false;
    Position viewpoint_;
    double now_ = 0;

    // Tables filled by script functions (kr.fx.*, doors, heat).
    Layers layers_; // 1 under, 2 solid, 3 volume, 4 over
    std::unordered_set<std::uint16_t> thrown_;
    std::unordered_set<std::uint16_t> doorIds_;
    DoorStates doors_;
    BodyMotions bodies_; // by Bearer key
    ByModule<GroundPicture> groundPictures_;
    ByModule<BesidePicture> besidePictures_;
    std::unordered_map<std::uint16_t, Heat> heat_;
    WorldTags worldTags_;

    // Sky inputs and the ground-kind mask.
    Sky sky_, skyTarget_;
    std::vector<std::uint8_t> groundKinds_, itemKinds_;
    std::unordered_map<std::uint16_t, std::uint8_t> numberKinds_;
    std::vector<std::uint8_t> mask_;
    std::array<float, 5> kindShares_ = {};
    bool skyOpen_ = true;
    double maskTime_ = -1.0;
    render::Device::Weather weather_{};
    // Light and sky state of the frames.
    std::vector<std::uint8_t> lightPixels_;
    std::int32_t lightX0_ = 0, lightY0_ = 0;
    double skyClock_ = -1.0;
    float wetness_ = 0, flash_ = 0;
    std::vector<SkyMark> skyMarks_;
    std::int32_t maskX_ = 0, maskY_ = 0, maskFloor_ = -1;
    std::vector<float> lightGrid_;
    std::int32_t lightWidth_ = 0, lightHeight_ = 0;

    std::unordered_map<std::uint64_t, HealthShown> healthMemory_;
    std::unordered_map<std::uint16_t, Cover> coverDefinitions_;
    std::map<std::string, CoverPieces, std::less<>> coverPieces_;
    Looks looks_;
    std::vector<Plate> plateList_;
    std::vector<TextPlacement> textPlacements_;

    // View state, set by each frame.
    std::array<float, 4> rect_ = {0, 0, 0, 0};
    std::int32_t firstFloor_ = 0;
    float floorAlpha_[world::kFloors] = {};
    double lastFade_ = -1.0;
    std::int32_t fadeX_ = 0, fadeY_ = 0, fadeFloor_ = -1;
    std::int32_t lowestFloor_ = 0, highestFloor_ = 0;
    double shakeX_ = 0, shakeY_ = 0;

    Counters counters_;
    // Options (see ViewOptions and PlateOptions).
    std::int32_t scale = 2;
    std::uint8_t upperFloors = upperAutomatic;
    std::uint8_t ambient = 255, ambientColour = world::kWhiteLight;
    float ownEffects = 1.0f, otherEffects = 1.0f;
    bool reduceMotion = false;
    std::uint8_t plates = 1;
    bool plateNames = true, plateBars = true, plateOwnBar = true, plateOnlyMine = false;
    std::int32_t plateBarColor = barByHealth;
    double shakeStrength = 0, shakeSeconds = 1.0, shakeUntil = -1.0;
    std::uint8_t coverHold = 0;

    struct CacheEntry {
        world::Chunk chunk;
        bool present = false;
        std::uint64_t chunkRevision = 0, tileRevision = 0;
    };
    struct TextState {
        float side = 1, drift = 0, sway = 0, stack = 0;
        double lastSeen = 0;
    };
    struct TileTextState {
        double last = -1;
        float side = 1, stack = 0;
    };
    // Pixel geometry of one floor.
    struct Geometry {
        int floor = 0;
        double s = 64;
        double originX = 0, originY = 0;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        float boxX(int tx) const { return float(tx * s - originX); }
        float boxY(int ty) const { return float(ty * s - originY); }
    };
    // The chunk of the current 32-tile stretch of a row, looked up again only
    // when the chunk changes.
    struct RowCursor {
        MapScene& scene;
        int floor;
        int cx = std::numeric_limits<int>::min(), cy = std::numeric_limits<int>::min();
        const world::Chunk* current = nullptr;
        const world::Chunk::Tile* at(int x, int y, const world::Chunk*& chunk);
    };
    // A tile's stack as the passes walk it.
    struct Stack {
        const world::Chunk* chunk = nullptr;
        const world::Chunk::Tile* tile = nullptr;
        std::span<const world::Chunk::Item> items;
        int x = 0, y = 0;
    };

    const assets::ObjectInfo* item(std::uint16_t number) const;
    bool itemSpriteExists(const assets::ObjectInfo& info, int x, int y, int floor) const;
    bool landing(int x, int y, std::uint8_t code, int& lx, int& ly, int& lz);
    void pendFloorChange();
    void holdWalker();
    void kindMaskFrom(const Position& at, int x0, int y0, int width, int height);

    // Frame.
    Geometry geometry(int floor) const;
    int firstVisibleFloor();
    void fadeUpperFloors(int first);
    void computeShake();
    void updateSky(render::Device& device);
    void drawLight(render::Device& device);
    void drawPlates(render::Device& device);
    void drawTexts(render::Device& device);
    void drawSpeech(render::Device& device);
    void groupSpeech(const std::vector<world::Speech>& list, int floor);
    void placeTexts(const Geometry& g);
    void heatPass(render::Device& device, const Geometry& g);

    // Floor.
    void drawFloor(render::Device& device, int floor);
    void collectCreatures(const Geometry& g);
    void groundPass(render::Device& device, const Geometry& g);
    void flatPass(render::Device& device, const Geometry& g);
    void mainPass(render::Device& device, const Geometry& g);
    void mainTile(render::Device& device, const Geometry& g, const Stack& st,
                  std::size_t& creatureCursor, std::size_t& effectCursor);
    void redrawNeighbours(render::Device& device, const Geometry& g, const Stack& st, int reachX,
                          int reachY, int bigWidth);
    void drawEffectsOfLayer(render::Device& device, const Geometry& g, std::uint8_t layer);
    void drawTileEffects(render::Device& device, const Geometry& g, std::size_t& cursor, int tx,
                         int ty, std::uint8_t layerA, std::uint8_t layerB);
    void drawWalkerOffPass(render::Device& device, const Geometry& g);
    void drawGroundPictures(render::Device& device, const Geometry& g, bool over, int tx, int ty);
    void drawGroundPicture(render::Device& device, const Geometry& g, const GroundPicture& p);
    bool walkerHere(const Geometry& g, int& drawX, int& drawY) const;
    std::uint8_t layerOf(std::uint16_t effect) const;
    std::size_t groundPrefix(const Stack& st) const;
    std::size_t flatCount(const Stack& st) const;

    // Things, creatures and missiles.
    void drawThing(render::Device& device, const Geometry& g, const assets::ObjectInfo& info,
                   const world::Chunk::Item& item, const Stack& st, std::uint32_t elevation,
                   DrawCall::What what);
    void drawTopItems(render::Device& device, const Geometry& g, const Stack& st,
                      DrawCall::What what);
    void drawEffect(render::Device& device, const Geometry& g, const world::PlacedEffect& e);
    void drawCreature(render::Device& device, const Geometry& g, const CreatureDraw& c, float lift,
                      bool redraw);
    // phase below 0: the walker's own animation frame.
    void drawWalker(render::Device& device, const Geometry& g, float lift, bool redraw, int phase);
    struct Body {
        std::uint16_t look = 0;
        const assets::Outfit* outfit = nullptr;
        std::uint8_t facing = 2;
        std::uint32_t phase = 0;
        float x = 0, y = 0;
        std::string_view name;
        std::int32_t health = 100;
        int floor = 7;
        const std::vector<std::uint16_t>* effects = nullptr;
        std::uint32_t id = 0;
        std::uint8_t npc = 0;
        int tileX = 0, tileY = 0;
        std::uint32_t marks = 0;
        std::uint8_t owned = 0;
        bool self = false;
    };
    void drawBody(render::Device& device, const Body& b, assets::SpriteDrawn* drawn);
    void highlight(render::Device& device, float x, float y, const assets::ObjectInfo& type,
                   render::Color colour, bool before);
    bool drawPicture(render::Device& device, const Picture& picture, float x, float y);
    void drawMissiles(render::Device& device, const Geometry& g);
    void drawSquare(render::Device& device, float x, float y, int colour);
    float effectOpacity(std::uint8_t fadeClass);
    void record(DrawCall::What what, int floor, int x, int y, std::uint32_t id,
                std::uint8_t layer = 0, std::uint32_t sprite = 0,
                const assets::SpriteDrawn& shown = {}) {
        if (trace)
            trace->push_back(
                {what, std::uint8_t(floor), layer, x, y, id, sprite, shown.drawn, shown.rect});
    }
    // Where a sprite draw reports what it drew: only while tracing.
    assets::SpriteDrawn* noting(assets::SpriteDrawn& drawn) const {
        return trace ? &drawn : nullptr;
    }

    // Light, sky, texts.
    struct Light {
        int level = 0, color = world::kWhiteLight;
    };
    Light creatureLight(Light own, std::uint16_t type, int minimum,
                        const std::vector<std::uint16_t>* effects) const;
    void stampLight(int tx, int ty, Light l);
    void lightItems(int floor, int x0, int y0, int x1, int y1);
    void lightCreatures(int floor, int x0, int y0, int x1, int y1, bool dark);
    void lightSelf(int floor, bool dark);
    void lightEffects(int floor, int x0, int y0, int x1, int y1);
    void uploadLight(render::Device& device, const Geometry& g, int X0, int Y0, int W, int H);
    void blendSky(double dt);
    void updateMask(render::Device& device, int X0, int Y0, int W, int H);
    void fillWeather(const Geometry& g, int X0, int Y0, int W, int H);
    void ageMarks(const Geometry& g);
    float shownHealth(const Plate& p);
    void drawBar(render::Device& device, float barX, float barY, std::int32_t health, float shown,
                 render::Color colour);
    void drawPlateMarks(render::Device& device, const Plate& p, float nameX, float nameY, float w);

    // Covers and attached effects on the floor being drawn.
    struct CoverRecord {
        CoverAnswer answer;
        CoveredBody body;
        float anchorX = 0, anchorY = 0; // before the answer's offset
        render::Color highlight = 0;
    };
    void coverAdjustment(const CoveredBody& who, double px, double py, bool moves,
                         render::Color highlight, float& X, float& Y);
    void drawOverEffects(render::Device& device, const Geometry& g);
    void drawAttached(render::Device& device, const Body& b, const assets::ObjectInfo& type,
                      float cornerX, float cornerY, bool over);
    std::vector<CoverRecord> floorCovers_;

    std::vector<world::PlacedEffect> lightEffects_;
    render::OwnedTexture lightTexture_, maskTexture_;
    // Speech: a wrapped block kept for each line of the source's list, and
    // the groups of the floor drawn (first and last line, the next line of
    // each line, the table that finds a group).
    std::vector<ui::CachedTextBlock> speechBlocks_;
    std::vector<std::uint32_t> speechHeads_, speechTails_, speechNext_, speechTable_;

    assets::Sprites& sprites_;
    world::Source& source_;
    world::LruCache<CacheEntry> cache_;
    std::vector<world::CreatureView> scratchCreatures_;
    std::vector<world::PlacedEffect> floorEffects_;
    std::vector<CreatureDraw> floorCreatures_, sortScratch_;
    std::vector<const GroundPicture*> floorPictures_;
    RecyclingMap<std::uint64_t, TextState, world::KeyHash> textStates_;
    RecyclingMap<std::uint64_t, TileTextState, world::KeyHash> tileTexts_;
    bool walkerDrawn_ = false;
    // The position the frame being drawn is seen from (the viewpoint or the
    // camera), set as drawRect begins and read by every pass, so that the
    // camera fields never change while drawing.
    Position view_;
    render::Device::Heat heatScratch_{};
};

} // namespace kr
