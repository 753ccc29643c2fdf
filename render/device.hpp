// kr::render::Device, the client's only renderer: an OpenGL 3.3 core device
// that draws each frame into an off-screen target, batches textured quads
// under clip and layer stacks, keeps own textures, the sprite page array and
// the shared picture array, draws the glass, effect, weather and globe
// passes, and presents to an SDL2 window when it has one.
#pragma once

#include "render/types.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct SDL_Window;

namespace kr::render {

// RGBA pixels, rows from the top, 4 bytes a pixel; operations that take them
// refuse fewer than width x height x 4 bytes as no pixels.
using Pixels = std::span<const std::uint8_t>;

struct Point {
    float x, y;
};

// A rectangle of the target, in its pixels.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

class Device {
  public:
    struct Settings {
        SDL_Window* window = nullptr; // none: a device without a window
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool software = false; // Mesa's software rasteriser
        bool vsync = true;
    };
    struct Stats {
        std::uint32_t quads = 0;
        std::uint32_t batches = 0;
        // Thread CPU time spent in the GL calls that hand batches to the
        // driver (a software rasteriser does its vertex and triangle work
        // there, on the drawing thread), and the part of it spent on the
        // batch `endFrame` handed over.
        double driverSeconds = 0;
        double endDriverSeconds = 0;
    };
    // Target rectangle, texture rectangle (top-left, bottom-right), corner
    // colours top-left, top-right, bottom-left, bottom-right, mask rectangle,
    // mask mode and the packed `parts`.
    struct Quad {
        float x, y, w, h;
        float ua, va, ub, vb;
        Color colors[4];
        float maskUa, maskVa, maskUb, maskVb;
        float maskMode;
        std::uint32_t places;
    };
    // Mip levels made off the main thread, uploaded by `adoptTexture`.
    struct Baked {
        struct Level {
            std::int32_t width, height;
            std::size_t offset;
        };
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<Level> levels;
        std::vector<std::uint8_t> pixels;
    };
    // A painted picture whose paint flows along a motion map (two halves
    // side by side: flow and light; ripple, lightning and sway).
    struct Painting {
        Texture picture;
        Texture motion;
        float x, y, w, h;
        float ua, va, ub, vb; // texture rectangle of the picture
        float seconds;
        float life; // 0 still, 1 fully moving
    };
    // Shimmering air in rings around up to four hot spots of the world.
    struct Heat {
        struct Wave {
            float x, y;     // middle, art pixels of the world
            float reach;    // art pixels the shimmer has spread
            float strength; // 0 to 1
        };
        float x, y, w, h;
        float worldX, worldY; // the world, in art pixels, at the target's corner
        float scale;          // target pixels in one art pixel
        float seconds;
        Wave waves[4];
    };
    // The colour grade of the scene and the colour-blind simulation.
    struct Grade {
        float x, y, w, h;
        bool colorBlind;
        float matrix[9]; // by rows, already mixed with the identity
        float vibrance;
        float contrast;
        bool spareGlow;
        float tone[3];    // multipliers of red, green, blue
        float saturation; // change: -0.25 is 25 % less
        float mist[3];
        float mistAmount;
        float lift; // of the shadows
        float darker;
        float vignette;
        float toneCurve;
    };
    // The weather over the view (or, with `ground`, what it leaves on the
    // ground); `tiles` tells per tile: red open sky, green snow, blue sand,
    // alpha water.
    struct Weather {
        struct Mark {
            float x, y;      // art pixels of the world
            float freshness; // 1 new to 0 gone
            float width;
        };
        Texture tiles;
        float x, y, w, h;
        float worldX, worldY;   // the world, in art pixels, at the target's corner
        float scale;            // target pixels in one art pixel
        float middleX, middleY; // the middle of the view on the target
        float viewSize;         // art pixels of the view on its shorter side
        float seconds;
        float rain, snow, sand, leaves;
        float dark, fog, flash, wind;
        float cave, underWater, motes;
        float snowAnywhere, sandAnywhere;
        bool ground;
        float wet;
        Mark marks[4];
    };
    // The world map laid on a planet that turns, zooms and flattens.
    struct Globe {
        Texture ground; // colour, height in alpha (0 water); with mipmaps
        Texture marks;  // red coast distance, green night lights, blue lava
        Texture veil;   // red: already seen, one cell per explored area
        float x, y, w, h;
        float turn[9]; // view to planet, by rows
        float radius;
        float centreX, centreY; // the planet's middle within the box
        float room;             // half the side of the planet's room
        float cell;             // pixels in one cell of the pixel look
        float sphere;           // 1 a sphere, 0 flat
        float flat;             // 0 the sphere's tiles, 1 a plain map's
        float landLeft, landTop, landWidth, landHeight;
        float middleX, middleY; // the tile at the middle of the world
        float tilesPerRadian;
        float lookX, lookY;
        float veilWidth, veilHeight;
        float sun[3];
        float seconds;
        float clouds, storms, veilAmount, wall;
        float clouded;
        float wallStart; // radians from the world's middle
        float night;
        std::uint8_t sea[3];
        // Direction times (kind + 0.9 x strength), then the radius in
        // radians; the first with a radius of 0 or less ends the list.
        float stormList[8][4];
    };
    struct Impl;

    Device();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Frames and read-back.
    bool open(const Settings& settings, std::string& error);
    const std::string& adapterName() const;
    // A token of the device's present opening, which owns every own texture
    // made in it: it expires when the device is opened again or destroyed,
    // both of which release those textures (see OwnedTexture).
    std::weak_ptr<const int> opening() const;
    std::int32_t width() const;
    std::int32_t height() const;
    Stats frameStats() const;
    void beginFrame(Color clear);
    void endFrame();
    void resize(std::int32_t width, std::int32_t height);
    void setVsync(bool on);
    bool readPixels(std::vector<std::uint8_t>& out);

    // Queued quads, in the current layer's pixels.
    void fillRect(float x, float y, float w, float h, Color color);
    void fillGradient(float x, float y, float w, float h, Color topLeft, Color topRight,
                      Color bottomLeft, Color bottomRight);
    void drawImage(const Texture& texture, float x, float y, float w, float h, float sx, float sy,
                   float sw, float sh, Color color);
    void drawImageShaded(const Texture& texture, float x, float y, float w, float h, float sx,
                         float sy, float sw, float sh, const std::array<Color, 4>& colors);
    bool drawImageQuad(const Texture& texture, const std::array<Point, 4>& corners, float tx,
                       float ty, const std::array<Color, 4>& colors);
    bool drawImageQuadTinted(const Texture& texture, const std::array<Point, 4>& corners, float tx,
                             float ty, Color color);
    // Quads of one colour filled with one texel, as drawImageQuadTinted;
    // the count of those refused by the clip.
    std::size_t drawImageQuads(const Texture& texture, std::span<const std::array<Point, 4>> quads,
                               float tx, float ty, Color color);
    // The sprite quads answer whether the quad was queued (not refused, not
    // faded out or clipped away) and, given `queued`, set it to the part of
    // the target it covers: after the layer's offset and the clip.
    bool drawSprite(int page, float x, float y, float w, float h, float sx, float sy, float sw,
                    float sh, Color color, Rect* queued = nullptr);
    bool drawSpriteDressed(int page, float x, float y, float w, float h, float sx, float sy,
                           float sw, float sh, int maskPage, float maskX, float maskY,
                           std::uint32_t places, Color color, Rect* queued = nullptr);
    bool drawSpriteShape(int page, float x, float y, float w, float h, float sx, float sy, float sw,
                         float sh, const std::array<Color, 4>& colors, bool rim,
                         Rect* queued = nullptr);
    void pushClip(float x, float y, float w, float h);
    void popClip();
    float pushLayer(float dx, float dy, float opacity);
    void popLayer();

    // Textures, the sprite page array and the shared picture array.
    Texture createTexture(std::int32_t width, std::int32_t height, Pixels pixels, bool updatable);
    Texture createMipTexture(std::int32_t width, std::int32_t height, Pixels pixels);
    void releaseTexture(Texture& texture);
    void updateTexture(const Texture& texture, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, Pixels pixels);
    Texture addImage(std::int32_t width, std::int32_t height, Pixels pixels);
    // addImage of a wholly transparent black picture, cleared where it lands
    // instead of uploaded.
    Texture addBlankImage(std::int32_t width, std::int32_t height);
    bool makePages(std::int32_t size, std::int32_t count);
    void uploadPage(std::int32_t index, Pixels pixels);
    // Any thread: makes the mip chain; touches nothing of the device.
    static std::shared_ptr<Baked> bake(std::int32_t width, std::int32_t height, Pixels pixels);
    Texture adoptTexture(const std::shared_ptr<Baked>& baked);

    // Glass backdrops and effect passes.
    void setBlur(bool on);
    bool blur() const;
    void setBackdropLayer(bool shared);
    void drawBackdrop(float x, float y, float w, float h, float radius, float strength);
    void drawLight(const Texture& texture, float x, float y, float w, float h, float sx, float sy,
                   float sw, float sh);
    void drawPainting(const Painting& painting);
    void drawHeat(const Heat& heat);
    void grade(const Grade& grade);
    void drawWeather(const Weather& weather);

    // The planet globe; its program and grain volume are prepared off the
    // frame on first use, and nothing is drawn until they are ready.
    bool prepareGlobe();
    void drawGlobe(const Globe& globe);

    // The device's inside, for the passes built on it and for tests.
    Impl& impl() { return *impl_; }

  private:
    bool drawSpriteShaded(int page, float x, float y, float w, float h, float sx, float sy,
                          float sw, float sh, const std::array<Color, 4>& colors, float mode,
                          Rect* queued);

    std::unique_ptr<Impl> impl_;
};

} // namespace kr::render
