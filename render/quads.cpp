// Quad batches: queueing rectangles, pictures, free quads and sprites into
// one vertex list, moving, fading and cutting them on the processor under the
// layer and clip stacks, and drawing the list in as few batches as possible.
#include "base/checks.hpp"
#include "render/device_impl.hpp"
#include "render/vertex_kinds.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace kr::render {

namespace {

// Mixes each byte separately and rounds: 100 and 200 at 0.25 give 125. `f` has to lie in 0 to 1,
// or a result could spill into the neighbouring channel.
Color channelMix(Color p, Color q, float f) {
    Color out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = static_cast<float>(p >> shift & 0xFF),
                    b = static_cast<float>(q >> shift & 0xFF);
        out |= static_cast<Color>(std::lround((b - a) * f + a)) << shift;
    }
    return out;
}

// Expects an opacity of 0 to 1, which `pushLayer` ensures by clamping. Alpha 128 at 0.5 becomes
// 64, and the colour bytes stay as they are.
Color fadeAlpha(Color c, float opacity) {
    const long a = std::lround(static_cast<float>(c >> 24) * opacity);
    return (c & 0x00FFFFFFu) | static_cast<Color>(a) << 24;
}

// The part [f0, f1] of the stretch [a, b].
void cutRange(float& a, float& b, float f0, float f1) {
    const float span = b - a;
    // `b` is worked out first because it needs the old `a`. The part 0.25 to 0.5 of [0.2, 0.6] is
    // [0.3, 0.4]; a stretch that runs backwards is cut just as well.
    b = a + f1 * span;
    a = a + f0 * span;
}

// The mask rectangle and places start at zero and the mode is plain; callers that want a mask or a
// shape set those fields afterwards. Colours are in the order top-left, top-right, bottom-left,
// bottom-right.
Device::Quad makeQuad(float x, float y, float w, float h, float ua, float va, float ub, float vb,
                      const std::array<Color, 4>& colors) {
    return Device::Quad{
        x, y, w, h, ua,           va, ub, vb, {colors[0], colors[1], colors[2], colors[3]},
        0, 0, 0, 0, kinds::plain, 0};
}

std::array<Color, 4> same(Color c) { return {c, c, c, c}; }

// Processor time of this thread alone, so time spent asleep waiting for the driver does not count.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace

// Moves, fades and then cuts `q` in place; false means there is nothing to draw, and `q` may
// already have been changed by then. It should run once per quad, since a second run would move
// and fade it again.
bool Device::Impl::clipQuad(Quad& q) const {
    if (opacity <= 0) return false;
    q.x += translateX;
    q.y += translateY;
    if (opacity < 1)
        for (Color& c : q.colors) c = fadeAlpha(c, opacity);
    if (clips.empty()) return true;
    // The cut divides by the width and height, so sizes of zero or less end here. Without a clip
    // they are passed on.
    if (q.w <= 0 || q.h <= 0) return false;
    // The top clip is enough, because `pushClip` has already cut it to those below.
    const Clip& c = clips.back();
    const float x0 = std::max(q.x, c.x0), y0 = std::max(q.y, c.y0);
    const float x1 = std::min(q.x + q.w, c.x1), y1 = std::min(q.y + q.h, c.y1);
    if (x0 >= x1 || y0 >= y1) return false;
    // A quad wholly inside keeps its exact coordinates instead of picking up rounding from the
    // divisions below.
    if (x0 == q.x && y0 == q.y && x1 == q.x + q.w && y1 == q.y + q.h) return true;
    // The kept part as fractions of the quad: x = 10 and w = 40 against a clip from 20 to 100 give
    // a0 = 0.25 and a1 = 1, so a u range of 0 to 1 becomes 0.25 to 1.
    const float a0 = (x0 - q.x) / q.w, a1 = (x1 - q.x) / q.w;
    const float b0 = (y0 - q.y) / q.h, b1 = (y1 - q.y) / q.h;
    // Mixing one colour with itself gives it back exactly: only gradients
    // need their corners worked out again.
    const Color* k = q.colors;
    if (k[1] != k[0] || k[2] != k[0] || k[3] != k[0]) {
        auto at = [k](float a, float b) {
            return channelMix(channelMix(k[0], k[1], a), channelMix(k[2], k[3], a), b);
        };
        // Collected in a separate array because `k` points at the corners being replaced, and each
        // new corner needs all four old ones.
        const Color cut[4] = {at(a0, b0), at(a1, b0), at(a0, b1), at(a1, b1)};
        std::memcpy(q.colors, cut, sizeof cut);
    }
    // A mode of 0 or more is a mask page, whose rectangle has to be cut by the same fractions to
    // stay aligned with the sprite.
    if (q.maskMode >= 0) {
        cutRange(q.maskUa, q.maskUb, a0, a1);
        cutRange(q.maskVa, q.maskVb, b0, b1);
    }
    cutRange(q.ua, q.ub, a0, a1);
    cutRange(q.va, q.vb, b0, b1);
    q.x = x0;
    q.y = y0;
    q.w = x1 - x0;
    q.h = y1 - y0;
    return true;
}

// Gathers the bits from which `flush` picks a program. Call it after `roomFor`: a flush in there
// clears the bits, and the test for the white texture needs the batch texture to be settled.
void Device::Impl::noteFeatures(float source, float mode) {
    if (mode <= kinds::glassAtMost) {
        features |= kUsesGlass;
        return;
    }
    // The source is a page number from 0 up, a shared layer at or below `sharedAtMost`, or else
    // the batch's own texture. White needs no flag, so plain fills can use a program that reads no
    // picture.
    if (source <= kinds::sharedAtMost)
        features |= kUsesShared;
    else if (source >= 0)
        features |= kUsesPages;
    else if (batchTexture != white.id)
        features |= kUsesImage;
    if (mode >= 0)
        features |= kUsesDress;
    else if (mode <= kinds::rimAtMost)
        features |= kUsesShape | kUsesRim;
    else if (mode <= kinds::shapeAtMost)
        features |= kUsesShape;
}

// Vertices top-left, top-right, bottom-left, bottom-right.
void Device::Impl::appendQuad(const Quad& q, float source) {
    noteFeatures(source, q.maskMode);
    const float x1 = q.x + q.w, y1 = q.y + q.h;
    Vertex* v = vertices.addQuad();
    v[0] = {q.x, q.y, q.ua, q.va, source, q.colors[0], q.maskUa, q.maskVa, q.maskMode, q.places};
    v[1] = {x1, q.y, q.ub, q.va, source, q.colors[1], q.maskUb, q.maskVa, q.maskMode, q.places};
    v[2] = {q.x, y1, q.ua, q.vb, source, q.colors[2], q.maskUa, q.maskVb, q.maskMode, q.places};
    v[3] = {x1, y1, q.ub, q.vb, source, q.colors[3], q.maskUb, q.maskVb, q.maskMode, q.places};
    ++counting.quads;
}

// Room in the batch for one more quad reading the own texture `id`, or none
// (0: sprites and shared pictures). Only quads that read the batch texture
// pin it, so a batch of sprites and shared pictures takes a picture of its
// own texture without a break.
void Device::Impl::roomFor(std::int32_t id) {
    // A white fill pins white, so a picture after it starts a new batch; a sprite alone pins
    // nothing, so a picture after it joins the sprite's batch.
    if (vertices.size() >= kMaxVertices || (id != 0 && id != batchTexture && batchTextureQueued))
        flush();
    if (id != 0) {
        batchTexture = id;
        batchTextureQueued = true;
    } else if (batchTexture == 0) {
        // `flush` draws nothing without an own texture, so a batch made of sprites alone still
        // needs white in this place.
        batchTexture = white.id;
    }
}

void Device::Impl::pushQuad(std::int32_t id, Quad& q) {
    if (static_cast<std::uint32_t>(id) & kSharedBit) return pushSharedQuad(id, q);
    // Clipping comes before `roomFor`, so a hidden quad neither breaks the batch nor pins its
    // texture.
    if (!ownTexture(id) || !clipQuad(q)) return;
    roomFor(id);
    appendQuad(q, kinds::ownImage);
}

// The place's texture rectangle is mapped into the array before cutting.
void Device::Impl::pushSharedQuad(std::int32_t id, Quad& q) {
    const Place* p = livePlace(id);
    if (!p || !sharedArray) return;
    const float side = kSharedSide;
    // Turns fractions of the picture into fractions of the layer: with x = 256 and width 128, u =
    // 0.5 becomes 320 / side.
    q.ua = (p->width * q.ua + p->x) / side;
    q.ub = (p->width * q.ub + p->x) / side;
    q.va = (p->height * q.va + p->y) / side;
    q.vb = (p->height * q.vb + p->y) / side;
    if (!clipQuad(q)) return;
    roomFor(0);
    appendQuad(q, kinds::shared(static_cast<float>(p->layer)));
}

// False covers both a page that does not exist and a quad that is hidden. `queued` receives the
// rectangle after moving and cutting, and is left untouched on false.
bool Device::Impl::pushPageQuad(int page, Quad& q, Rect* queued) {
    if (pageSize <= 0 || page < 0 || page >= pageCount || !clipQuad(q)) return false;
    roomFor(0);
    appendQuad(q, static_cast<float>(page));
    if (queued) *queued = {q.x, q.y, q.w, q.h};
    return true;
}

// `visible` is already in frame coordinates, so neither the layer's shift and opacity nor the clip
// is applied here. Texture coordinates are fractions of the frame (x = 200 of 800 gives 0.25), and
// the mask slots carry each corner's distance from the middle.
void Device::Impl::pushGlassQuad(const Clip& visible, float middleX, float middleY,
                                 std::uint32_t parts, std::uint8_t alpha) {
    roomFor(0);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const Color color = 0x00FFFFFFu | static_cast<Color>(alpha) << 24;
    noteFeatures(kinds::ownImage, kinds::glass);
    Vertex* v = vertices.addQuad();
    // With y in the outer loop the corners come out top-left, top-right, bottom-left,
    // bottom-right, as the indices need.
    for (float y : {visible.y0, visible.y1})
        for (float x : {visible.x0, visible.x1})
            *v++ = {x,     y,           x / w,       y / h,        kinds::ownImage,
                    color, x - middleX, y - middleY, kinds::glass, parts};
    ++counting.quads;
}

// Written after the vertices of the batches before, so that no draw still
// reading those waits for this write or sees it (an unsynchronised map of a
// range nothing uses yet); the buffer is orphaned when it wraps, once every
// few frames, so that no frame pays for fresh storage per batch.
Vertex* Device::Impl::mapVertices(std::size_t count, GLint& first) {
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    // With 1000 places and 900 used, a batch of 200 does not fit and starts again at 0; the 100
    // left over stay unused.
    if (streamAt + count > std::size_t{kStreamVertices}) {
        streamAt = 0;
        access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
    }
    void* to = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(streamAt * sizeof(Vertex)),
                                static_cast<GLsizeiptr>(count * sizeof(Vertex)), access);
    if (!to) return nullptr;
    first = static_cast<GLint>(streamAt);
    streamAt += count;
    return static_cast<Vertex*>(to);
}

// Every change to the frame begins with a flush, so a held capture is
// copied here before the first change, once the queued glass has read it.
void Device::Impl::flush() {
    if (vertices.empty()) return keepBackdrop();
    // The blur has to be ready before this batch's glass quads read it through `behind`, and it
    // comes before the bindings below so that it cannot disturb them.
    if (features & kUsesGlass) blurGlass();
    keepBackdrop();
    const OwnTexture* batch = ownTexture(batchTexture);
    GLint first = 0;
    const double from = threadSeconds();
    // Without a frame target, a batch texture or mapped memory the queue is dropped undrawn, but
    // still cleared below.
    Vertex* to = frameFbo && batch ? mapVertices(vertices.size(), first) : nullptr;
    if (to) {
        std::memcpy(to, vertices.data(), vertices.size() * sizeof(Vertex));
        // GL refuses to draw from a buffer that is still mapped this way.
        glUnmapBuffer(GL_ARRAY_BUFFER);
        const GLuint units[4] = {batch->name, pages ? pages : emptyArray,
                                 sharedArray ? sharedArray : emptyArray,
                                 behind ? behind : emptyTexture};
        const GLenum targets[4] = {GL_TEXTURE_2D, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_2D_ARRAY,
                                   GL_TEXTURE_2D};
        for (GLuint i = 0; i < 4; ++i) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(targets[i], units[i]);
        }
        glActiveTexture(GL_TEXTURE0);
        // `programFor` may leave another program current while it finishes a variant, so the
        // choice is made current after it returns.
        glUseProgram(programFor(features));
        const GLsizei indices = static_cast<GLsizei>(vertices.size() / 4 * 6);
        // `first` is added to every index, so the same 16-bit indices serve a batch anywhere in
        // the buffer: 400 vertices take the first 600 indices.
        glDrawElementsBaseVertex(GL_TRIANGLES, indices, GL_UNSIGNED_SHORT, nullptr, first);
        ++counting.batches;
    }
    counting.driverSeconds += threadSeconds() - from;
    vertices.clear();
    // `batchTexture` itself stays; with its pin removed, the next picture can replace it without
    // another flush.
    features = 0;
    batchTextureQueued = false;
}

void Device::fillRect(float x, float y, float w, float h, Color color) {
    fillGradient(x, y, w, h, color, color, color, color);
}

void Device::fillGradient(float x, float y, float w, float h, Color topLeft, Color topRight,
                          Color bottomLeft, Color bottomRight) {
    Quad q = makeQuad(x, y, w, h, 0, 0, 1, 1, {topLeft, topRight, bottomLeft, bottomRight});
    // A fill is a quad of the white texture, so it takes the same path as a picture and can share
    // a batch with sprites.
    impl_->pushQuad(impl_->white.id, q);
}

void Device::drawImage(const Texture& texture, float x, float y, float w, float h, float sx,
                       float sy, float sw, float sh, Color color) {
    drawImageShaded(texture, x, y, w, h, sx, sy, sw, sh, same(color));
}

void Device::drawImageShaded(const Texture& texture, float x, float y, float w, float h, float sx,
                             float sy, float sw, float sh, const std::array<Color, 4>& colors) {
    // The sizes are divisors below, so an empty texture is dropped first.
    if (texture.id == 0 || texture.width <= 0 || texture.height <= 0) return;
    const float tw = static_cast<float>(texture.width), th = static_cast<float>(texture.height);
    // The source rectangle is in texels: sx = 16 and sw = 16 in a texture 64 wide give u from 0.25
    // to 0.5.
    Quad q = makeQuad(x, y, w, h, sx / tw, sy / th, (sx + sw) / tw, (sy + sh) / th, colors);
    impl_->pushQuad(texture.id, q);
}

bool Device::drawImageQuadTinted(const Texture& texture, const std::array<Point, 4>& corners,
                                 float tx, float ty, Color color) {
    return drawImageQuad(texture, corners, tx, ty, same(color));
}

// Finds the coordinates, source value and batch texture that let a whole quad read one point. A
// shared picture gets batch 0, so `roomFor` does not pin a texture for it. False means the texture
// cannot be drawn now.
bool Device::Impl::texelOf(const Texture& texture, float tx, float ty, Texel& out) const {
    if (texture.id == 0 || texture.width <= 0 || texture.height <= 0) return false;
    const float u = tx / static_cast<float>(texture.width);
    const float v = ty / static_cast<float>(texture.height);
    if (!isShared(texture)) {
        if (!ownTexture(texture.id)) return false;
        out = {u, v, kinds::ownImage, texture.id};
        return true;
    }
    const Place* p = livePlace(texture.id);
    if (!p || !sharedArray) return false;
    out = {(p->width * u + p->x) / kSharedSide, (p->height * v + p->y) / kSharedSide,
           kinds::shared(static_cast<float>(p->layer)), 0};
    return true;
}

// The quad is filled with one texel and never cut: a corner outside the clip
// refuses the whole quad so that the caller can draw it another way.
bool Device::drawImageQuad(const Texture& texture, const std::array<Point, 4>& corners, float tx,
                           float ty, const std::array<Color, 4>& colors) {
    Impl& d = *impl_;
    // True tells the caller that nothing is left to do, which also holds for an invisible quad or
    // a texture that cannot be found.
    if (texture.id == 0 || d.opacity <= 0) return true;
    std::array<Point, 4> at = corners;
    for (Point& p : at) p = {p.x + d.translateX, p.y + d.translateY};
    if (!d.clips.empty()) {
        const Impl::Clip& c = d.clips.back();
        for (const Point& p : at)
            if (p.x < c.x0 || p.x > c.x1 || p.y < c.y0 || p.y > c.y1) return false;
    }
    Impl::Texel t{};
    if (!d.texelOf(texture, tx, ty, t)) return true;
    d.roomFor(t.batch);
    d.noteFeatures(t.source, kinds::plain);
    Vertex* out = d.vertices.addQuad();
    for (int i = 0; i < 4; ++i) {
        const Color c = d.opacity < 1 ? fadeAlpha(colors[i], d.opacity) : colors[i];
        out[i] = {at[i].x, at[i].y, t.u, t.v, t.source, c, 0, 0, kinds::plain, 0};
    }
    ++d.counting.quads;
    return true;
}

// The texture, clip and batch are looked at once for all the quads.
std::size_t Device::drawImageQuads(const Texture& texture,
                                   std::span<const std::array<Point, 4>> quads, float tx, float ty,
                                   Color color) {
    Impl& d = *impl_;
    Impl::Texel t{};
    if (d.opacity <= 0 || !d.texelOf(texture, tx, ty, t)) return 0;
    if (d.opacity < 1) color = fadeAlpha(color, d.opacity);
    const float dx = d.translateX, dy = d.translateY;
    constexpr float kFar = 3.0e38f;
    // Limits near the largest float stand for having no clip, so the loop needs a single test.
    const Impl::Clip c = d.clips.empty() ? Impl::Clip{-kFar, -kFar, kFar, kFar} : d.clips.back();
    std::size_t refused = 0;
    bool room = false; // the batch takes the texture and has its features noted
    const Vertex same{0, 0, t.u, t.v, t.source, color, 0, 0, kinds::plain, 0};
    for (const std::array<Point, 4>& quad : quads) {
        float x[4], y[4];
        for (int i = 0; i < 4; ++i) x[i] = quad[i].x + dx, y[i] = quad[i].y + dy;
        const float left = std::min(std::min(x[0], x[1]), std::min(x[2], x[3]));
        const float right = std::max(std::max(x[0], x[1]), std::max(x[2], x[3]));
        const float top = std::min(std::min(y[0], y[1]), std::min(y[2], y[3]));
        const float bottom = std::max(std::max(y[0], y[1]), std::max(y[2], y[3]));
        if (!(left >= c.x0 && right <= c.x1 && top >= c.y0 && bottom <= c.y1)) {
            ++refused;
            continue;
        }
        // Room is made at the first accepted quad, so a call whose quads are all refused does not
        // break the batch. When the list is full, `roomFor` flushes, which clears the pin and the
        // features, so both are set again.
        if (!room || d.vertices.size() >= kMaxVertices) {
            d.roomFor(t.batch);
            d.noteFeatures(t.source, kinds::plain);
            room = true;
        }
        Vertex* out = d.vertices.addQuad();
        for (int i = 0; i < 4; ++i) {
            out[i] = same;
            out[i].x = x[i], out[i].y = y[i];
        }
        ++d.counting.quads;
    }
    return refused;
}

bool Device::drawSprite(int page, float x, float y, float w, float h, float sx, float sy, float sw,
                        float sh, Color color, Rect* queued) {
    return drawSpriteShaded(page, x, y, w, h, sx, sy, sw, sh, same(color), kinds::plain, queued);
}

bool Device::drawSpriteDressed(int page, float x, float y, float w, float h, float sx, float sy,
                               float sw, float sh, int maskPage, float maskX, float maskY,
                               std::uint32_t places, Color color, Rect* queued) {
    Impl& d = *impl_;
    // The mask page is checked here because `pushPageQuad` checks just the sprite's own page.
    if (d.pageSize <= 0 || maskPage < 0 || maskPage >= d.pageCount) return false;
    const float s = static_cast<float>(d.pageSize);
    Quad q = makeQuad(x, y, w, h, sx / s, sy / s, (sx + sw) / s, (sy + sh) / s, same(color));
    q.maskUa = maskX / s;
    q.maskVa = maskY / s;
    // The mask has the size of the sprite's source rectangle, so only its origin is passed in.
    q.maskUb = (maskX + sw) / s;
    q.maskVb = (maskY + sh) / s;
    // A mode of 0 or more is read as the page of the mask, which may differ from the sprite's
    // page.
    q.maskMode = static_cast<float>(maskPage);
    q.places = places;
    return d.pushPageQuad(page, q, queued);
}

bool Device::drawSpriteShape(int page, float x, float y, float w, float h, float sx, float sy,
                             float sw, float sh, const std::array<Color, 4>& colors, bool rim,
                             Rect* queued) {
    return drawSpriteShaded(page, x, y, w, h, sx, sy, sw, sh, colors,
                            rim ? kinds::rim : kinds::shape, queued);
}

// `mode` should be one of the negative kinds; a value of 0 or more would be taken for a mask page.
bool Device::drawSpriteShaded(int page, float x, float y, float w, float h, float sx, float sy,
                              float sw, float sh, const std::array<Color, 4>& colors, float mode,
                              Rect* queued) {
    Impl& d = *impl_;
    // Checked before the divisions by the page size; `pushPageQuad` tests it again for its own
    // callers.
    if (d.pageSize <= 0) return false;
    const float s = static_cast<float>(d.pageSize);
    Quad q = makeQuad(x, y, w, h, sx / s, sy / s, (sx + sw) / s, (sy + sh) / s, colors);
    q.maskMode = mode;
    return d.pushPageQuad(page, q, queued);
}

// The clip is stored in frame coordinates with the shift in force now, so layers pushed later do
// not move it. A negative size counts as zero.
void Device::pushClip(float x, float y, float w, float h) {
    Impl& d = *impl_;
    float x0 = x + d.translateX, y0 = y + d.translateY;
    float x1 = x0 + std::max(w, 0.0f), y1 = y0 + std::max(h, 0.0f);
    if (!d.clips.empty()) {
        const Impl::Clip& top = d.clips.back();
        x0 = std::max(x0, top.x0);
        y0 = std::max(y0, top.y0);
        // Keeps the right edge from falling left of the left one. A clip from 80 to 100 inside one
        // from 0 to 50 becomes 80 to 80, an empty clip that hides everything.
        x1 = std::max(std::min(x1, top.x1), x0);
        y1 = std::max(std::min(y1, top.y1), y0);
    }
    d.clips.push_back({x0, y0, x1, y1});
}

// A pop without its push is a caller's mistake: ignored, or stopped by the
// misuse checks.
void Device::popClip() {
    KW_CHECK(!impl_->clips.empty(), "popClip without a pushClip");
    if (!impl_->clips.empty()) impl_->clips.pop_back();
}

// Shifts add up and opacities multiply: 0.5 inside 0.5 returns 0.25. The returned value is the
// total opacity, so a caller can skip content at 0.
float Device::pushLayer(float dx, float dy, float opacity) {
    Impl& d = *impl_;
    d.layers.push_back({d.translateX, d.translateY, d.opacity});
    d.translateX += dx;
    d.translateY += dy;
    // `std::clamp` would let a NaN through, so it is turned into 0 and the layer is invisible.
    d.opacity = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f) * d.opacity;
    return d.opacity;
}

void Device::popLayer() {
    Impl& d = *impl_;
    KW_CHECK(!d.layers.empty(), "popLayer without a pushLayer");
    if (d.layers.empty()) return;
    const Impl::LayerEntry& e = d.layers.back();
    // The saved values are put back rather than the shift subtracted, so rounding does not build
    // up over many layers.
    d.translateX = e.x;
    d.translateY = e.y;
    d.opacity = e.opacity;
    // The entry is removed last because `e` refers into the stack.
    d.layers.pop_back();
}

} // namespace kr::render
