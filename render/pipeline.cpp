// The base pipeline: compiling the GLSL programs, the vertex and index
// buffers, the `Frame` and `Dress` uniform blocks, samplers and blend state,
// and the dress palette of 133 colours.
#include "render/device_impl.hpp"
#include "render/shader_sources.hpp"

#include <cmath>
#include <cstring>

namespace kr::render {

namespace {

// Every entry point and its source; the pass sources hold several entry
// points, each a function of its own name that becomes `main` when compiled.
struct EntryFile {
    const char* entry;
    const char* file;
    // True when the source spells the entry point by its own name, so that `entrySource` has to
    // define that name as `main`; false when `sourceOf` can hand the text over as it stands.
    bool named;
};
// effect.frag and weather.frag appear under several entries, so each compile may rename just one
// of their functions to `main`; renaming two would define `main` twice.
constexpr EntryFile kEntries[] = {
    {"vertexMain", "vertex_main.vert", false}, {"pixelMain", "pixel_main.frag", false},
    {"blurMain", "effect.frag", true},         {"compositeMain", "effect.frag", true},
    {"paintingMain", "effect.frag", true},     {"lightMain", "effect.frag", true},
    {"weatherMain", "weather.frag", true},     {"groundMain", "weather.frag", true},
    {"heatMain", "heat.frag", true},           {"gradeMain", "grade.frag", true},
    {"globeMain", "globe.frag", true},
};

// An unknown entry gives null, which `sourceOf` and `entrySource` turn into an empty source and
// `compileShader` then reports as a failure.
const EntryFile* entryFile(const char* entry) {
    for (const EntryFile& e : kEntries)
        if (std::strcmp(e.entry, entry) == 0) return &e;
    return nullptr;
}

// Uniform blocks and the binding each takes; the pass blocks share binding 2
// with `Dress`, each pass binding its own buffer there.
struct Binding {
    const char* name;
    GLuint index;
};
constexpr Binding kBlocks[] = {{"Frame", 0}, {"Effect", 1},  {"Dress", 2}, {"Heat", 2},
                               {"Grade", 2}, {"Weather", 2}, {"Globe", 2}};
// Names may share a unit because a name that a program does not have is passed over in
// `finishLink`. For the quad programs, units 0 to 3 are in the order in which `flush` binds the
// batch picture, the pages, the shared array and `behind`.
constexpr Binding kUnits[] = {{"image", 0},  {"pages", 1},     {"sharedArray", 2}, {"behind", 3},
                              {"source", 0}, {"motion", 1},    {"tiles", 0},       {"ground", 0},
                              {"marks", 1},  {"veilTiles", 2}, {"grain", 3}};

// The length GL reports includes the closing zero while the written count does not, so a log of 12
// characters is fetched with length 13 and cut back to 12. A length of 0 still gets a one-byte
// buffer.
std::string shaderLog(GLuint object, bool program) {
    GLint length = 0;
    program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length)
            : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    program ? glGetProgramInfoLog(object, length, &written, log.data())
            : glGetShaderInfoLog(object, length, &written, log.data());
    log.resize(static_cast<std::size_t>(std::max(written, 0)));
    return log;
}

// The position in `kAttributes` is the attribute location in the vertex shader, so the order of
// the table is part of the contract with that shader.
struct Attribute {
    GLint size;
    GLenum type;
    // Picks `glVertexAttribIPointer`, which hands the bytes to the shader as integers; the other
    // path converts them to floats.
    bool integer;
    // Scales bytes 0 to 255 to the range 0 to 1, as colours need.
    bool normalised;
    std::size_t offset;
};
// Attributes 1 and 3 each read three floats from one offset: u, v and the source, then the mask's
// u, v and mode. Those fields therefore have to stay next to each other in `Vertex`.
constexpr Attribute kAttributes[] = {
    {2, GL_FLOAT, false, false, offsetof(Vertex, x)},
    {3, GL_FLOAT, false, false, offsetof(Vertex, u)},
    {4, GL_UNSIGNED_BYTE, false, true, offsetof(Vertex, color)},
    {3, GL_FLOAT, false, false, offsetof(Vertex, maskU)},
    {4, GL_UNSIGNED_BYTE, true, false, offsetof(Vertex, parts)},
};

// The settings are recorded in the bound vertex array and refer to the buffer now bound to
// `GL_ARRAY_BUFFER`, so both must be bound first. They outlast the orphaning in `mapVertices`,
// which replaces the storage but keeps the buffer name.
void describeVertex() {
    for (GLuint i = 0; i < 5; ++i) {
        const Attribute& a = kAttributes[i];
        const void* at = reinterpret_cast<const void*>(a.offset);
        glEnableVertexAttribArray(i);
        if (a.integer)
            glVertexAttribIPointer(i, a.size, a.type, sizeof(Vertex), at);
        else
            glVertexAttribPointer(i, a.size, a.type, a.normalised, sizeof(Vertex), at);
    }
}

// Quad i is the triangles (4i, 4i + 1, 4i + 2) and (4i + 2, 4i + 1, 4i + 3).
std::vector<std::uint16_t> quadIndices() {
    // The indices have 16 bits, so 4 x kMaxQuads may not exceed 65536. They count from the start
    // of a batch; the draw adds the batch's place in the vertex buffer.
    std::vector<std::uint16_t> indices(kMaxQuads * 6);
    for (int i = 0; i < kMaxQuads; ++i) {
        const std::uint16_t b = static_cast<std::uint16_t>(4 * i);
        const std::uint16_t q[6] = {b,
                                    static_cast<std::uint16_t>(b + 1),
                                    static_cast<std::uint16_t>(b + 2),
                                    static_cast<std::uint16_t>(b + 2),
                                    static_cast<std::uint16_t>(b + 1),
                                    static_cast<std::uint16_t>(b + 3)};
        std::memcpy(&indices[static_cast<std::size_t>(i) * 6], q, sizeof q);
    }
    return indices;
}

// Four floats per colour match the 16-byte step of a vec4 array in a uniform block: 133 colours
// make 532 floats, or 2128 bytes. Red is taken from the lowest byte, as `dressColor` packs it, and
// alpha is set to 1.
std::vector<float> dressPalette() {
    std::vector<float> palette;
    for (int i = 0; i < kDressColors; ++i) {
        Color c = dressColor(i);
        for (int k = 0; k < 3; ++k)
            palette.push_back(static_cast<float>(c >> (8 * k) & 0xFF) / 255.0f);
        palette.push_back(1.0f);
    }
    return palette;
}

// A sampler bound to a unit overrides the filter and wrap settings of the texture there, so one
// texture can be read in different ways without being changed.
GLuint makeSampler(GLint minify, GLint magnify) {
    GLuint s = 0;
    glGenSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minify);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magnify);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glSamplerParameteri(s, wrap, GL_CLAMP_TO_EDGE);
    return s;
}

// One transparent black texel that `flush` binds where a real texture is absent. It leaves the new
// texture bound to `target`.
GLuint makeEmpty(GLenum target) {
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(target, t);
    // With level 0 as the last level the texture is complete without further mipmaps; otherwise
    // the mipmapped filters of the samplers would treat it as incomplete.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
    if (target == GL_TEXTURE_2D)
        glTexImage2D(target, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero);
    else
        glTexImage3D(target, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero);
    return t;
}

// Null data reserves the storage without filling it. The buffer is left bound to `target`, which
// `makeBasePipeline` relies on when it describes the vertices.
GLuint makeBuffer(GLenum target, std::size_t bytes, const void* data, GLenum usage) {
    GLuint b = 0;
    glGenBuffers(1, &b);
    glBindBuffer(target, b);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, usage);
    return b;
}

} // namespace

// GLSL wants `#version` ahead of everything but comments and blank space, so added text goes on
// the line after it. A source without that line, or without a line break after it, comes back
// unchanged and `text` is dropped.
std::string afterVersion(std::string_view source, std::string_view text) {
    const std::size_t version = source.find("#version");
    const std::size_t line = source.find('\n', version);
    if (version == std::string_view::npos || line == std::string_view::npos)
        return std::string(source);
    std::string out(source.substr(0, line + 1));
    return out.append(text).append(source.substr(line + 1));
}

// pixelMain with the vertex codes it shares with the quad batches.
static std::string quadSource() {
    return afterVersion(sourceOf("pixelMain"), shaderSource("vertex_kinds.h"));
}

// Gives the text without renaming anything, so it suits the entries whose `named` is false; the
// others need `entrySource`.
std::string_view sourceOf(const char* entry) {
    const EntryFile* e = entryFile(entry);
    return e ? shaderSource(e->file) : std::string_view{};
}

std::string entrySource(const char* entry) {
    const EntryFile* e = entryFile(entry);
    if (!e) return {};
    if (!e->named) return std::string(shaderSource(e->file));
    // For blurMain this adds `#define blurMain main`, which turns that one function of the file
    // into the program's entry point.
    return afterVersion(shaderSource(e->file), std::string("#define ") + entry + " main\n");
}

// On success the caller owns `shader`; on failure it is deleted and set to 0, and `error` holds
// the entry and the driver's log.
bool Device::Impl::compileShader(const char* entry, GLenum stage, std::string_view source,
                                 GLuint& shader, std::string& error) {
    const GLchar* text = source.data();
    // A string view need not end in a zero, so the length is given explicitly.
    const GLint length = static_cast<GLint>(source.size());
    shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // An empty source means an unknown entry, and it counts as a failure even if the driver
    // accepts it.
    if (ok && !source.empty()) return true;
    error = std::string("shader ") + entry + ": " + shaderLog(shader, false);
    glDeleteShader(shader);
    shader = 0;
    return false;
}

// No status is asked for here, because asking would wait for the driver; `finishLink` does that
// later. Detaching lets a shader be freed once it is deleted, while the caller keeps ownership of
// both.
GLuint startLink(GLuint vertex, GLuint pixel) {
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, pixel);
    glLinkProgram(program);
    glDetachShader(program, vertex);
    glDetachShader(program, pixel);
    return program;
}

// Links vertexMain with a pixel program; a link failure is reported under the
// pixel program's entry point.
GLuint linkProgram(GLuint vertex, GLuint pixel, const char* entry, std::string& error) {
    GLuint program = startLink(vertex, pixel);
    if (finishLink(program, entry, error)) return program;
    glDeleteProgram(program);
    return 0;
}

// Must run once on a linked program before it draws, since block bindings and sampler units belong
// to the program. A failed program is left for the caller to delete.
bool finishLink(GLuint program, const char* entry, std::string& error) {
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        error = std::string("shader ") + entry + ": " + shaderLog(program, true);
        return false;
    }
    for (const Binding& b : kBlocks) {
        const GLuint index = glGetUniformBlockIndex(program, b.name);
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, b.index);
    }
    // `glUniform1i` writes to the current program, so this one is made current and stays so;
    // callers have to select the program they want afterwards. A name the program lacks has
    // location -1, which GL ignores.
    glUseProgram(program);
    for (const Binding& u : kUnits)
        glUniform1i(glGetUniformLocation(program, u.name), static_cast<GLint>(u.index));
    return true;
}

// pixelMain with the switches of the features a batch does not use set to 0,
// defined right after the #version line.
std::uint64_t variantKey(std::initializer_list<unsigned> values) {
    std::uint64_t key = 0;
    int shift = 0;
    for (unsigned v : values) {
        key |= static_cast<std::uint64_t>(v & 15u) << shift;
        shift += 4;
    }
    return key;
}

// `#define name v` for each name, v being bits 4i to 4i + 3 of `key`.
static std::string defineLines(std::span<const char* const> names, std::uint64_t key) {
    std::string defines;
    for (std::size_t i = 0; i < names.size(); ++i)
        defines +=
            std::string("#define ") + names[i] + " " + std::to_string(key >> (4 * i) & 15u) + "\n";
    return defines;
}

// Spreads the feature bits to one per four-bit group, as `defineLines` reads them: features 5
// becomes key 0x101, so USE_SHARED and USE_PAGES are 1 and the rest 0. The order of the names has
// to follow the order of the feature bits.
static std::string variantSource(std::string_view source, std::uint32_t features) {
    static const char* const kSwitches[] = {"USE_SHARED", "USE_IMAGE", "USE_PAGES", "USE_DRESS",
                                            "USE_SHAPE",  "USE_RIM",   "USE_GLASS"};
    std::uint64_t key = 0;
    for (int i = 0; i < 7; ++i) key |= static_cast<std::uint64_t>(features >> i & 1) << (4 * i);
    return afterVersion(source, defineLines(kSwitches, key));
}

// Programs are kept by entry and key alone, so a caller passing its own `source` must pass the
// same text for the same pair. Each key group has to stand at the position of its name in `names`.
GLuint Device::Impl::passVariant(const char* entry, std::span<const char* const> names,
                                 std::uint64_t key, std::string_view source) {
    for (const PassVariant& v : passVariants)
        if (v.key == key && std::strcmp(v.entry, entry) == 0) return v.program;
    const std::string text = source.empty() ? entrySource(entry) : std::string(source);
    std::string error;
    const GLuint linked = linkPass(entry, afterVersion(text, defineLines(names, key)), error);
    // A failed link is stored too, so the same variant is not compiled again on each request. The
    // entry's pointer is kept, so its text must outlive the list.
    passVariants.push_back({entry, key, linked});
    return linked;
}

// The variants asked for in the frame that just ended are started; one that
// fails is replaced by the full program when it is first taken.
void Device::Impl::startAskedVariants() {
    if (askedVariants.empty()) return;
    const std::string pixelMain = quadSource();
    for (const std::uint32_t features : askedVariants) {
        const std::string source = variantSource(pixelMain, features);
        const GLchar* text = source.data();
        const GLint length = static_cast<GLint>(source.size());
        const GLuint pixel = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(pixel, 1, &text, &length);
        // A compile failure is not looked at here: it makes the link fail, and `finishLink` finds
        // that.
        glCompileShader(pixel);
        variants[features] = startLink(vertexShader, pixel);
        glDeleteShader(pixel);
    }
    askedVariants.clear();
}

// The first request queues the variant and draws with the full program; `startAskedVariants`
// starts it, and later requests poll it until it is done. Drawing therefore need not wait for a
// compile where the driver can report completion.
GLuint Device::Impl::programFor(std::uint32_t wanted) {
    // Keeps the index within the feature combinations the tables are made for.
    wanted &= kAllFeatures;
    if (variantReady[wanted]) return variants[wanted];
    const GLuint v = variants[wanted];
    if (v == 0) {
        // The asked mark stays set, so a combination is queued once however many batches want it.
        if (!variantAsked[wanted]) askedVariants.push_back(wanted);
        variantAsked[wanted] = true;
        return program;
    }
    GLint done = GL_TRUE;
    // Without the extension `done` stays true, and `finishLink` may then wait for the driver.
    if (parallelLink) glGetProgramiv(v, GL_COMPLETION_STATUS_KHR, &done);
    if (!done) return program; // still linking: the full program draws the same
    // Set before the outcome is known, because either way the entry is final: the finished variant
    // or, after a failure, the full program.
    variantReady[wanted] = true;
    std::string error;
    if (finishLink(v, "pixelMain", error)) return v;
    glDeleteProgram(v);
    return variants[wanted] = program;
}

bool Device::Impl::makeBasePipeline(std::string& error) {
    GLuint pixel = 0;
    bool compiled = compileShader("vertexMain", GL_VERTEX_SHADER, sourceOf("vertexMain"),
                                  vertexShader, error) &&
                    compileShader("pixelMain", GL_FRAGMENT_SHADER, quadSource(), pixel, error);
    if (compiled) program = linkProgram(vertexShader, pixel, "pixelMain", error);
    // The linked program no longer needs the pixel shader, and deleting 0 is ignored.
    // `vertexShader` is kept, since each later variant links with it.
    glDeleteShader(pixel);
    if (!program) return false;
    // With the full program entered as ready, a batch that uses every feature is not queued as a
    // variant.
    variants[kAllFeatures] = program;
    variantReady[kAllFeatures] = true;
    parallelLink = epoxy_has_gl_extension("GL_KHR_parallel_shader_compile");
    if (parallelLink) glMaxShaderCompilerThreadsKHR(0xFFFFFFFFu); // as many as the driver likes
    glClean();

    glGenVertexArrays(1, &vao);
    // The vertex array must be bound before the index buffer, because it records that binding, and
    // the vertex buffer must be bound before `describeVertex`.
    glBindVertexArray(vao);
    vertexBuffer =
        makeBuffer(GL_ARRAY_BUFFER, kStreamVertices * sizeof(Vertex), nullptr, GL_STREAM_DRAW);
    streamAt = 0;
    std::vector<std::uint16_t> indices = quadIndices();
    indexBuffer =
        makeBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.size() * 2, indices.data(), GL_STATIC_DRAW);
    describeVertex();
    frameBlock = makeBuffer(GL_UNIFORM_BUFFER, 16, nullptr, GL_DYNAMIC_DRAW);
    std::vector<float> palette = dressPalette();
    dressBlock = makeBuffer(GL_UNIFORM_BUFFER, palette.size() * 4, palette.data(), GL_STATIC_DRAW);
    pointSampler = makeSampler(GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST);
    linearSampler = makeSampler(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
    emptyTexture = makeEmpty(GL_TEXTURE_2D);
    emptyArray = makeEmpty(GL_TEXTURE_2D_ARRAY);
    glGenFramebuffers(1, &copyFbo);
    // GL keeps an error until it is read, so one check here covers the objects created above.
    if (GLenum code = glGetError()) {
        error = platform::failedText("creating the base pipeline", code);
        return false;
    }
    return true;
}

// Render target, viewport, program, buffers, samplers and blending of the
// quad batches; runs at the start of a frame and after every pass.
void Device::Impl::restorePipeline() {
    glBindFramebuffer(GL_FRAMEBUFFER, frameFbo);
    glViewport(0, 0, width, height);
    // Clip space is 2 units wide, so these factors turn pixels into its units: at width 800 the
    // factor is 0.0025, and 400 pixels become 1.0.
    const float frame[4] = {2.0f / static_cast<float>(width), 2.0f / static_cast<float>(height), 0,
                            0};
    glBindBuffer(GL_UNIFORM_BUFFER, frameBlock);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof frame, frame);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, frameBlock);
    // The passes put their own buffers at binding 2, so the palette has to be bound there again.
    glBindBufferBase(GL_UNIFORM_BUFFER, 2, dressBlock);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glUseProgram(program);
    for (GLuint unit = 0; unit < 3; ++unit) glBindSampler(unit, pointSampler);
    glBindSampler(3, linearSampler);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha takes the source at full weight so that coverage adds up: 0.5 over 0.5 gives 0.75,
    // where weighting it by itself would give 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
}

// Place = row x 19 + column. Column 0 is grey; columns 1 to 18 are hues by
// sixths of the colour circle, with saturation and value set by the row.
Color dressColor(int place) {
    if (place < 0 || place >= kDressColors) return 0xFFFFFFFFu;
    static constexpr double kSaturation[7] = {0.25, 0.25, 0.5, 0.667, 1.0, 1.0, 1.0};
    static constexpr double kValue[7] = {1.0, 0.75, 0.75, 0.75, 1.0, 0.75, 0.5};
    const int row = place / 19, column = place % 19;
    auto pack = [](double r, double g, double b) {
        auto byte = [](double c) { return static_cast<Color>(static_cast<int>(c * 255.0)); };
        return byte(r) | byte(g) << 8 | byte(b) << 16 | 0xFF000000u;
    };
    if (column == 0) {
        // Row 0 is 255 and row 6 is 36, so the greys end short of black.
        const Color g = static_cast<Color>(std::trunc((1.0 - row / 7.0) * 255.0));
        return g | g << 8 | g << 16 | 0xFF000000u;
    }
    const double h = column * 6.0 / 18.0, s = kSaturation[row], v = kValue[row];
    const int i = static_cast<int>(h);
    // `p` is the weakest channel, `t` the one rising through this sixth of the circle and `q` the
    // one falling.
    const double f = h - i, p = v * (1 - s), t = p + f * (v - p), q = v - f * (v - p);
    // Column 18 gives h = 6 exactly, which the remainder brings back to case 0 with f = 0, a red.
    switch (i % 6) {
    case 0:
        return pack(v, t, p);
    case 1:
        return pack(q, v, p);
    case 2:
        return pack(p, v, t);
    case 3:
        return pack(p, q, v);
    case 4:
        return pack(t, p, v);
    default:
        return pack(v, p, q);
    }
}

} // namespace kr::render
