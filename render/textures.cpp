// Own textures (a table of GL textures found by id, released ids reused last
// in first out), updates, the sprite page array, and pictures baked with their
// mip chain off the main thread and uploaded when adopted.
#include "render/device_impl.hpp"

#include <algorithm>
#include <cstring>

namespace kr::render {

namespace {

// The new texture stays bound, so the glTexImage2D calls that follow fill it.
GLuint newTexture2D(int levels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The last level must be set because GL counts a texture with missing mip levels as incomplete
    // when a mip filter is used; one level gives a maximum of 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return name;
}

// Callers run glClean before their GL calls, so that an earlier error is not blamed on this
// texture. A failed texture is deleted here, and callers only have to test for 0.
GLuint checked(GLuint name) {
    if (glClean()) return name;
    glDeleteTextures(1, &name);
    return 0;
}

// Texel (i, j) of the next level averages columns 2i, 2i + 1 and rows 2j,
// 2j + 1 of the last, each clamped to the last level's edge.
void addHalfLevel(Device::Baked& b) {
    const Device::Baked::Level last = b.levels.back();
    // Sides halve rounding down and stop at 1: 5 x 3 gives 2 x 1, then 1 x 1.
    const std::int32_t w = std::max(last.width / 2, 1), h = std::max(last.height / 2, 1);
    const std::size_t offset = b.pixels.size();
    b.pixels.resize(offset + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    // Both pointers are taken after the resize, which may move the pixels.
    const std::uint8_t* from = b.pixels.data() + last.offset;
    std::uint8_t* to = b.pixels.data() + offset;
    // The clamp takes effect only when a side of the last level is 1: column 2i + 1 = 1 then reads
    // column 0 again.
    auto at = [&](std::int32_t x, std::int32_t y, int k) {
        x = std::min(x, last.width - 1);
        y = std::min(y, last.height - 1);
        return from[(static_cast<std::size_t>(y) * static_cast<std::size_t>(last.width) +
                     static_cast<std::size_t>(x)) *
                        4 +
                    k];
    };
    for (std::int32_t j = 0; j < h; ++j)
        for (std::int32_t i = 0; i < w; ++i)
            for (int k = 0; k < 4; ++k) {
                // Adding 2 before the division rounds to nearest, halves up: a sum of 6 gives 2.
                // The largest sum, 1020, gives 255, so the result fits a byte.
                const int sum = at(2 * i, 2 * j, k) + at(2 * i + 1, 2 * j, k) +
                                at(2 * i, 2 * j + 1, k) + at(2 * i + 1, 2 * j + 1, k);
                *to++ = static_cast<std::uint8_t>((sum + 2) / 4);
            }
    b.levels.push_back({w, h, offset});
}

} // namespace

// An id is the slot's index plus 1, so 0 names nothing. A released slot has name 0 and is not
// found. The pointer holds only until the table grows.
const Device::Impl::OwnTexture* Device::Impl::ownTexture(std::int32_t id) const {
    if (id <= 0 || static_cast<std::size_t>(id) > textures.size()) return nullptr;
    const OwnTexture& t = textures[static_cast<std::size_t>(id) - 1];
    return t.name ? &t : nullptr;
}

std::int32_t Device::Impl::registerTexture(const OwnTexture& t) {
    ++liveTextures;
    if (freeIds.empty()) {
        textures.push_back(t);
        // The size after the push is the new slot's index plus 1, so the first texture gets id 1.
        return static_cast<std::int32_t>(textures.size());
    }
    const std::int32_t id = freeIds.back();
    freeIds.pop_back();
    textures[static_cast<std::size_t>(id) - 1] = t;
    return id;
}

// Fills level 0 only and leaves the texture bound, which createMipTexture relies on. Returns 0 on
// failure.
GLuint Device::Impl::uploadTexture(std::int32_t width, std::int32_t height,
                                   const std::uint8_t* pixels, int levels) {
    glClean();
    GLuint name = newTexture2D(levels);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return checked(name);
}

// Also the fallback of addImage and addBlankImage when the shared array has no room.
Texture Device::createTexture(std::int32_t width, std::int32_t height, Pixels pixels,
                              bool updatable) {
    Impl& d = *impl_;
    if (!enoughPixels(pixels, width, height) || !d.gl.isOpen()) return {};
    d.gl.makeCurrent();
    GLuint name = d.uploadTexture(width, height, pixels.data(), 1);
    if (!name) return {};
    return {d.registerTexture({name, width, height, updatable}), width, height};
}

Texture Device::createMipTexture(std::int32_t width, std::int32_t height, Pixels pixels) {
    Impl& d = *impl_;
    if (!enoughPixels(pixels, width, height) || !d.gl.isOpen()) return {};
    d.gl.makeCurrent();
    // Counts halvings of the longer side down to 1: 300 x 200 gives 9 levels, since 300 >> 8 is 1.
    int levels = 1;
    while ((std::max(width, height) >> (levels - 1)) > 1) ++levels;
    GLuint name = d.uploadTexture(width, height, pixels.data(), levels);
    if (!name) return {};
    glGenerateMipmap(GL_TEXTURE_2D);
    // Building the smaller levels can fail after level 0 succeeded, so the errors are checked a
    // second time.
    if (!(name = checked(name))) return {};
    return {d.registerTexture({name, width, height, false}), width, height};
}

// A released shared place or own texture zeroes the handle; a handle that
// names nothing keeps its values.
void Device::releaseTexture(Texture& texture) {
    Impl& d = *impl_;
    if (isShared(texture)) {
        d.releasePlace(texture.id);
        texture = {};
        return;
    }
    if (!d.ownTexture(texture.id)) return;
    d.gl.makeCurrent();
    // The quads queued after it still need a live batch texture to be drawn.
    if (texture.id == d.batchTexture) {
        // The flush must come before the deletion, and the white texture then takes over as batch
        // texture.
        d.flush();
        d.batchTexture = d.white.id;
    }
    Impl::OwnTexture& t = d.textures[static_cast<std::size_t>(texture.id) - 1];
    glDeleteTextures(1, &t.name);
    // The zeroed name marks the slot as free for ownTexture.
    t = {};
    // The next registerTexture hands this id out again, so other copies of the handle must not be
    // used after the release.
    d.freeIds.push_back(texture.id);
    --d.liveTextures;
    texture = {};
}

// Own textures take updates only when made updatable, and only inside them.
void Device::updateTexture(const Texture& texture, std::int32_t x, std::int32_t y,
                           std::int32_t width, std::int32_t height, Pixels pixels) {
    Impl& d = *impl_;
    if (!enoughPixels(pixels, width, height) || x < 0 || y < 0) return;
    if (isShared(texture)) {
        const Impl::Place* p = d.livePlace(texture.id);
        // With x known to be at least 0, subtracting cannot overflow as x + width could. A place
        // 64 wide with x = 60 takes a width of at most 4.
        if (!p || width > p->width - x || height > p->height - y) return;
        d.writeShared(p->layer, p->x + x, p->y + y, width, height, pixels.data());
        return;
    }
    const Impl::OwnTexture* t = d.ownTexture(texture.id);
    if (!t || !t->updatable || width > t->width - x || height > t->height - y) return;
    d.gl.makeCurrent();
    // Quads already queued with this texture are drawn first, so that they show its old texels.
    if (texture.id == d.batchTexture) d.flush();
    glBindTexture(GL_TEXTURE_2D, t->name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.data());
}

bool Device::makePages(std::int32_t size, std::int32_t count) {
    Impl& d = *impl_;
    if (!d.gl.isOpen()) return false;
    d.gl.makeCurrent();
    d.flush();
    // The old pages go before the arguments are checked, so a refused or failed call leaves no
    // pages and a size and count of 0.
    glDeleteTextures(1, &d.pages);
    d.pages = 0;
    d.pageSize = d.pageCount = 0;
    if (size <= 0 || count < 1 || count > 2048 || count > d.maxArrayLayers) return false;
    glClean();
    glGenTextures(1, &d.pages);
    glBindTexture(GL_TEXTURE_2D_ARRAY, d.pages);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, size, size, count, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    if (!(d.pages = checked(d.pages))) return false;
    d.pageSize = size;
    d.pageCount = count;
    return true;
}

void Device::uploadPage(std::int32_t index, Pixels pixels) {
    Impl& d = *impl_;
    if (!d.pages || index < 0 || index >= d.pageCount ||
        !enoughPixels(pixels, d.pageSize, d.pageSize))
        return;
    d.gl.makeCurrent();
    // Queued quads may still read the page's old texels.
    d.flush();
    glBindTexture(GL_TEXTURE_2D_ARRAY, d.pages);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, index, d.pageSize, d.pageSize, 1, GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels.data());
}

// Works only on its arguments and makes no GL calls, so it needs no current context; adoptTexture
// does the GL part. The pixels are copied, so the caller's buffer may go afterwards.
std::shared_ptr<Device::Baked> Device::bake(std::int32_t width, std::int32_t height,
                                            Pixels pixels) {
    if (!enoughPixels(pixels, width, height)) return {};
    auto b = std::make_shared<Baked>();
    b->width = width;
    b->height = height;
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    b->pixels.assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(bytes));
    // Levels lie one after another in the same buffer: 5 x 3 puts 60, 8 and 4 bytes at offsets 0,
    // 60 and 68.
    b->levels.push_back({width, height, 0});
    while (b->levels.back().width > 1 || b->levels.back().height > 1) addHalfLevel(*b);
    return b;
}

// Uploads every level and leaves the Baked empty, so adopting twice gives
// nothing the second time.
Texture Device::adoptTexture(const std::shared_ptr<Baked>& baked) {
    Impl& d = *impl_;
    if (!baked || baked->levels.empty() || !d.gl.isOpen()) return {};
    d.gl.makeCurrent();
    glClean();
    GLuint name = newTexture2D(static_cast<int>(baked->levels.size()));
    GLint level = 0;
    for (const Baked::Level& l : baked->levels)
        glTexImage2D(GL_TEXTURE_2D, level++, GL_RGBA8, l.width, l.height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, baked->pixels.data() + l.offset);
    const Texture out{0, baked->width, baked->height};
    // GL has copied the pixels by now. Emptying comes before the check, so a failed upload cannot
    // be adopted again either.
    baked->levels.clear();
    baked->pixels = {};
    if (!(name = checked(name))) return {};
    // Not updatable, since updateTexture writes level 0 only and the smaller levels would keep the
    // old picture.
    return {d.registerTexture({name, out.width, out.height, false}), out.width, out.height};
}

} // namespace kr::render
