// kr::render::Device, the client's only renderer: an OpenGL 3.3 core device
// that draws each frame into an off-screen target, batches textured quads
// under clip and layer stacks, keeps own textures, the sprite page array and
// the shared picture array, and presents to an SDL2 window when it has one.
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
    struct Impl;

    Device();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Frames and read-back.
    bool open(const Settings& settings, std::string& error);
    const std::string& adapterName() const;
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
    void drawSprite(int page, float x, float y, float w, float h, float sx, float sy, float sw,
                    float sh, Color color);
    void drawSpriteDressed(int page, float x, float y, float w, float h, float sx, float sy,
                           float sw, float sh, int maskPage, float maskX, float maskY,
                           std::uint32_t places, Color color);
    void drawSpriteShape(int page, float x, float y, float w, float h, float sx, float sy, float sw,
                         float sh, const std::array<Color, 4>& colors, bool rim);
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
    bool makePages(std::int32_t size, std::int32_t count);
    void uploadPage(std::int32_t index, Pixels pixels);
    // Any thread: makes the mip chain; touches nothing of the device.
    static std::shared_ptr<Baked> bake(std::int32_t width, std::int32_t height, Pixels pixels);
    Texture adoptTexture(const std::shared_ptr<Baked>& baked);

    // The device's inside, for the passes built on it and for tests.
    Impl& impl() { return *impl_; }

  private:
    void drawSpriteShaded(int page, float x, float y, float w, float h, float sx, float sy,
                          float sw, float sh, const std::array<Color, 4>& colors, float mode);

    std::unique_ptr<Impl> impl_;
};

} // namespace kr::render
