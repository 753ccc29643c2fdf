// The inside of kr::render::Device: the GL objects, the texture table, the
// page and shared arrays, the quad list, the clip and layer stacks, the
// targets of the passes and the globe's parts. Only the device's own files
// and its tests include this.
#pragma once

#include "platform/gl_context.hpp"
#include "render/device.hpp"
#include "render/shelf_packer.hpp"

#include <epoxy/gl.h>
#include <future>
#include <optional>
#include <span>

namespace kr::render {

constexpr int kMaxVertices = 32768;
constexpr int kMaxQuads = kMaxVertices / 4;
// The vertex buffer holds this many batches of the largest size; batches are
// written one after the other and the buffer is orphaned only when it wraps.
constexpr int kStreamVertices = 4 * kMaxVertices;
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

// A texture a pass reads, and whether it reads it through the linear sampler
// (or through `sampler` when that is given).
struct PassInput {
    std::int32_t id;
    bool smooth;
    GLuint sampler = 0;
};

// A pass rectangle (target pixels) and its texture rectangle.
struct PassRect {
    float x0, y0, x1, y1;
    float ua, va, ub, vb;
};

// A texture the passes draw into and read from, with its framebuffer.
struct Target {
    GLuint texture = 0;
    GLuint fbo = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What the globe's preparation makes: usable when it holds the program.
struct GlobeParts {
    GLuint program = 0;
    GLuint grain = 0;   // 128 x 128 x 128, one 16-bit channel
    GLuint slanted = 0; // anisotropic where offered, clamped
    GLuint around = 0;  // linear, wrapping
    GLuint block = 0;   // `Globe`, 304 bytes
    std::string error;
};

// The vertices of the batch being queued, in room for kMaxVertices made
// once: a quad is four plain stores, with no capacity check per vertex.
class VertexList {
  public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear() { count_ = 0; }
    const Vertex* data() const { return room_.get(); }
    const Vertex& operator[](std::size_t i) const { return room_[i]; }
    const Vertex* begin() const { return room_.get(); }
    const Vertex* end() const { return room_.get() + count_; }
    // Room for the four vertices of one more quad; the caller flushed a
    // full list first.
    Vertex* addQuad() {
        Vertex* at = room_.get() + count_;
        count_ += 4;
        return at;
    }

  private:
    std::unique_ptr<Vertex[]> room_ = std::make_unique_for_overwrite<Vertex[]>(kMaxVertices);
    std::size_t count_ = 0;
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
    bool frameFetch = false; // programs can read the frame's pixel they write
    GLuint frameTexture = 0;
    GLuint frameFbo = 0;
    GLuint copyFbo = 0; // read and draw framebuffer for layer copies
    // Headless: the fence after the last frame, waited for when the next one
    // ends, so that the driver never holds more than two frames of work.
    GLsync frameDone = nullptr;

    // Base pipeline; `program` does everything. `variants` (pixelMain for
    // the feature set of a batch) are made for the sets the frames use, and
    // never in a frame: a batch whose variant is not ready takes `program`,
    // which draws the same; a set met for the first time is asked for, and
    // its variant is started when that frame ends (with parallel linking it
    // links on the driver's threads). Few sets are ever met, so the driver
    // holds few programs and opening compiles one.
    GLuint program = 0;
    GLuint vertexShader = 0;
    GLuint variants[kAllFeatures + 1] = {};
    bool variantReady[kAllFeatures + 1] = {};
    bool variantAsked[kAllFeatures + 1] = {};
    std::vector<std::uint32_t> askedVariants; // asked for in this frame, not yet started
    bool parallelLink = false;
    GLuint vao = 0;
    GLuint vertexBuffer = 0;
    std::size_t streamAt = 0; // the first vertex of the buffer not written since it was orphaned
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
    // Replaced whenever every own texture is released (a new opening, the
    // end of the device): holders of a weak copy see their ids are void.
    std::shared_ptr<const int> opening = std::make_shared<const int>(0);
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
    VertexList vertices;
    std::int32_t batchTexture = 0;
    bool batchTextureQueued = false; // a queued quad takes its texel from batchTexture
    std::uint32_t features = 0;      // of the quads queued since the last flush
    Stats counting;
    Stats last;
    std::vector<Clip> clips;
    std::vector<LayerEntry> layers;
    float translateX = 0, translateY = 0, opacity = 1;

    // Effect pipeline: the pass programs, `Effect` (binding 1, 32 bytes) and
    // the 160-byte block that grade, heat, weather and ground write at
    // binding 2; scratch targets that only grow, and the glass targets.
    GLuint blurProgram = 0, compositeProgram = 0, paintingProgram = 0, lightProgram = 0;
    GLuint heatProgram = 0, gradeProgram = 0, weatherProgram = 0, groundProgram = 0;
    GLuint effectBlock = 0;
    GLuint passBlock = 0;
    Target scratchA, scratchB;
    Target glassCopy, halfA, halfB;
    // Pass programs built with the defines of what one pass uses, by entry
    // point and key (see passVariant); 0 where a variant failed (the caller
    // takes the full program).
    struct PassVariant {
        const char* entry;
        std::uint64_t key;
        GLuint program;
    };
    std::vector<PassVariant> passVariants;

    // Glass flags. While a capture is held, `glassWanted` lists the parts of
    // the half-size backdrop that queued glass needs and that are not blurred
    // yet, `glassBlurred` those already blurred, in half-size pixels.
    bool blurOn = true;
    bool sharedCapture = false;
    bool captured = false;
    bool captureCopied = false; // the captured frame is kept in glassCopy
    std::vector<Clip> glassWanted;
    std::vector<Clip> glassBlurred;

    // The globe: a source replacing the built-in program when not empty
    // (set before the first preparation), the grain being made on a worker
    // task, and the parts once taken over.
    std::string globeSource;
    bool globeStarted = false;
    std::future<std::vector<std::uint16_t>> globeTask;
    std::optional<GlobeParts> globe;

    ~Impl();
    void releaseAll();

    // device.cpp
    GLenum makeFrameTarget();
    void releaseFrameTarget();
    void waitForLastFrame();

    // pipeline.cpp
    // "shader " + entry + ": " + the compiler's log on failure.
    bool compileShader(const char* entry, GLenum stage, std::string_view source, GLuint& shader,
                       std::string& error);
    bool makeBasePipeline(std::string& error);
    void startAskedVariants();
    GLuint programFor(std::uint32_t features);
    void restorePipeline();

    // quads.cpp
    bool clipQuad(Quad& q) const;
    void pushQuad(std::int32_t id, Quad& q);
    void pushSharedQuad(std::int32_t id, Quad& q);
    bool pushPageQuad(int page, Quad& q, Rect* queued);
    void appendQuad(const Quad& q, float source);
    void noteFeatures(float source, float mode);
    // Room for one more quad in a batch of the own texture `id`, or of any
    // texture for 0 (the shared array and the pages are bound to all).
    void roomFor(std::int32_t id);
    // The vertex source and texture place of the texel (tx, ty) of a
    // texture, and the batch it needs (see roomFor); false when the texture
    // draws nothing.
    struct Texel {
        float u, v, source;
        std::int32_t batch;
    };
    bool texelOf(const Texture& texture, float tx, float ty, Texel& out) const;
    void pushGlassQuad(const Clip& visible, float middleX, float middleY, std::uint32_t parts,
                       std::uint8_t alpha);
    void flush();
    // `count` vertices of the stream buffer mapped for writing (bound to
    // GL_ARRAY_BUFFER), `first` their index; null when mapping failed.
    Vertex* mapVertices(std::size_t count, GLint& first);

    // passes.cpp
    GLuint linkPass(const char* entry, std::string_view source, std::string& error);
    bool makeEffectPipeline(std::string& error);
    // The entry point built with `#define names[i] v` for each name, v being
    // bits 4i to 4i + 3 of `key`, from `source` (the entry's own source when
    // empty).
    GLuint passVariant(const char* entry, std::span<const char* const> names, std::uint64_t key,
                       std::string_view source = {});
    void releaseEffects();
    bool makeTarget(Target& t, std::int32_t width, std::int32_t height);
    bool ensureScratch(std::int32_t width, std::int32_t height);
    void bindTarget(const Target& t);
    void copyFrame(const Target& to, std::int32_t left, std::int32_t top, std::int32_t width,
                   std::int32_t height);
    void writePassBlock(const float* data, std::size_t floats);
    void drawPassQuad(float x0, float y0, float x1, float y1, float ua, float va, float ub,
                      float vb, Color color, std::int32_t targetWidth, std::int32_t targetHeight);
    void runPass(GLuint pass, Blend blend, std::span<const PassInput> inputs, float x, float y,
                 float w, float h, float ua, float va, float ub, float vb, Color color);
    void passRect(float x, float y, float w, float h, float ua, float va, float ub, float vb,
                  Color color);
    bool cutToClip(PassRect& r) const;
    void drawPassRects(std::span<const PassRect> rects, Color color, std::int32_t targetWidth,
                       std::int32_t targetHeight);
    bool copiedStretch(GLuint pass, float x, float y, float w, float h, float* block,
                       std::size_t floats, std::size_t takenAt, bool copy = true);
    Color opacityColor() const;

    // passes_glass.cpp
    bool captureBackdrop();
    void keepBackdrop();
    void blurGlass();
    void blurRegion(const Target& from, const Target& to, float stepU, float stepV,
                    const Clip& region);
    void backdropAtFullSize(const Clip& box, const Clip& visible, float radius, float strength);

    // globe.cpp
    void takeGlobeParts();
    void globeInCells(const Globe& g, GLuint sky, GLuint planet);
    void drawGlobeParts(const Globe& g, float unit, float w, float h, GLuint sky, GLuint planet,
                        Color color, std::int32_t targetWidth, std::int32_t targetHeight);
    void bindGlobeInputs(const Globe& g);
    void releaseGlobe();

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
    void clearShared(std::int32_t layer, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height);
    Texture keepPlace(const ShelfPacker::Spot& spot, std::int32_t width, std::int32_t height);
    void releasePlace(std::int32_t id);
};

// Links vertexMain with a pixel program and binds its blocks and units; a
// link failure reads "shader " + entry + ": " + the linker's log.
GLuint linkProgram(GLuint vertex, GLuint pixel, const char* entry, std::string& error);
// The two halves of linkProgram: the link started (it may run on the
// driver's threads), then, once done, checked and given its bindings.
GLuint startLink(GLuint vertex, GLuint pixel);
bool finishLink(GLuint program, const char* entry, std::string& error);
// The source of an entry point, with `#define entry main` after its #version
// line when the source holds several entry points.
std::string entrySource(const char* entry);
// `text` inserted right after the #version line of `source`.
std::string afterVersion(std::string_view source, std::string_view text);
// Packs small values (0 to 15) into a variant key, the first in the lowest
// bits.
std::uint64_t variantKey(std::initializer_list<unsigned> values);
std::string_view sourceOf(const char* entry);
void setBlend(Blend blend);
// Drains GL's error flags; true when none was set.
bool glClean();
// True when `pixels` holds at least width x height x 4 bytes.
bool enoughPixels(Pixels pixels, std::int32_t width, std::int32_t height);

} // namespace kr::render
