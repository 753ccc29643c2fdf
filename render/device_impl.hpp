// The inside of kr::render::Device: the GL objects, the texture table, the
// page and shared arrays, the quad list and the clip and layer stacks. Only
// the device's own files and its tests include this.
#pragma once

#include "platform/gl_context.hpp"
#include "render/device.hpp"
#include "render/shelf_packer.hpp"

#include <epoxy/gl.h>
#include <optional>
#include <span>

namespace kr::render {

constexpr int kMaxVertices = 32768;
constexpr int kMaxQuads = kMaxVertices / 4;
constexpr int kSharedSide = ShelfPacker::kSide;
constexpr int kMaxSharedLayers = 64;

// What the quads of a batch use; each set has its variant of pixelMain.
enum Feature : std::uint32_t {
    kUsesShared = 1,
    kUsesImage = 2, // an own texture other than the white base texture
    kUsesPages = 4,
    kUsesDress = 8,
    kUsesShape = 16,
    kUsesRim = 32,
    kUsesGlass = 64,
    kAllFeatures = 127,
};

// Blend states of the passes; `keep` leaves the one in force.
enum class Blend { keep, alpha, premultiplied, multiply, opaque };

// A texture a pass reads, and whether it reads it through the linear sampler.
struct PassInput {
    std::int32_t id;
    bool smooth;
};

struct Device::Impl {
    struct OwnTexture {
        GLuint name = 0; // 0: a released id
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool updatable = false;
    };
    struct Place {
        std::int32_t layer, x, y, width, height;
        bool live;
    };
    struct Clip {
        float x0, y0, x1, y1;
    };
    struct LayerEntry {
        float x, y, opacity;
    };

    // Settings, target and context.
    Settings settings;
    std::int32_t width = 1;
    std::int32_t height = 1;
    bool vsync = true;
    int swapInterval = -1; // the interval last given to the window
    std::string adapter;
    platform::GlContext gl;
    GLint maxArrayLayers = 0;
    GLuint frameTexture = 0;
    GLuint frameFbo = 0;
    GLuint copyFbo = 0; // read and draw framebuffer for layer copies

    // Base pipeline; `program` does everything, `variants` are linked on
    // first use for the feature sets of batches.
    GLuint program = 0;
    GLuint vertexShader = 0;
    GLuint variants[kAllFeatures + 1] = {};
    GLuint vao = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLuint frameBlock = 0;
    GLuint dressBlock = 0;
    GLuint pointSampler = 0;
    GLuint linearSampler = 0;
    GLuint emptyTexture = 0; // bound where nothing else is, so reads stay defined
    GLuint emptyArray = 0;
    GLuint behind = 0; // the captured glass backdrop, 0 when none is held

    // Texture table and storage arrays.
    std::vector<OwnTexture> textures;
    std::vector<std::int32_t> freeIds;
    std::int32_t liveTextures = 0;
    Texture white;
    GLuint pages = 0;
    std::int32_t pageSize = 0;
    std::int32_t pageCount = 0;
    GLuint sharedArray = 0;
    ShelfPacker packer;
    std::vector<Place> places;
    std::vector<std::int32_t> freePlaces;
    std::int32_t livePlaces = 0;
    int sharedLayerLimit = kMaxSharedLayers;

    // The frame being drawn.
    std::vector<Vertex> vertices;
    std::int32_t batchTexture = 0;
    std::uint32_t features = 0; // of the quads queued since the last flush
    Stats counting;
    Stats last;
    std::vector<Clip> clips;
    std::vector<LayerEntry> layers;
    float translateX = 0, translateY = 0, opacity = 1;

    ~Impl();
    void releaseAll();

    // device.cpp
    GLenum makeFrameTarget();
    void releaseFrameTarget();

    // pipeline.cpp
    // "shader " + entry + ": " + the compiler's log on failure.
    bool compileShader(const char* entry, GLenum stage, std::string_view source, GLuint& shader,
                       std::string& error);
    bool makeBasePipeline(std::string& error);
    GLuint programFor(std::uint32_t features);
    void restorePipeline();

    // quads.cpp
    bool clipQuad(Quad& q) const;
    void pushQuad(std::int32_t id, Quad& q);
    void pushSharedQuad(std::int32_t id, Quad& q);
    void pushPageQuad(int page, Quad& q);
    void appendQuad(const Quad& q, float source);
    void noteFeatures(float source, float mode);
    void pushGlassQuad(const Clip& visible, float middleX, float middleY, std::uint32_t parts,
                       std::uint8_t alpha);
    void flush();

    // passes.cpp
    GLuint linkPass(const char* entry, std::string_view source, std::string& error);
    void drawPassQuad(float x0, float y0, float x1, float y1, float ua, float va, float ub,
                      float vb, Color color, std::int32_t targetWidth, std::int32_t targetHeight);
    void runPass(GLuint pass, Blend blend, std::span<const PassInput> inputs, float x, float y,
                 float w, float h, float ua, float va, float ub, float vb, Color color);

    // textures.cpp
    const OwnTexture* ownTexture(std::int32_t id) const;
    std::int32_t registerTexture(const OwnTexture& t);
    GLuint uploadTexture(std::int32_t width, std::int32_t height, const std::uint8_t* pixels,
                         int levels);

    // shared_array.cpp
    const Place* livePlace(std::int32_t id) const;
    std::optional<ShelfPacker::Spot> packPicture(int width, int height);
    bool addLayer();
    void writeShared(std::int32_t layer, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, const std::uint8_t* pixels);
    void releasePlace(std::int32_t id);
};

// Links vertexMain with a pixel program and binds its blocks and units; a
// link failure reads "shader " + entry + ": " + the linker's log.
GLuint linkProgram(GLuint vertex, GLuint pixel, const char* entry, std::string& error);
// Drains GL's error flags; true when none was set.
bool glClean();
// True when `pixels` holds at least width x height x 4 bytes.
bool enoughPixels(Pixels pixels, std::int32_t width, std::int32_t height);

} // namespace kr::render
