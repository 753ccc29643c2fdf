// The shared picture array: 2048 x 2048 layers (1 to 64) into which small
// pictures are packed on shelves with a repeated-edge border, so that they
// are drawn in the same batch as sprites. Released places and their areas
// are handed out again, so the array does not grow without bound.
#include "render/device_impl.hpp"

#include <algorithm>

namespace kr::render {

const Device::Impl::Place* Device::Impl::livePlace(std::int32_t id) const {
    const std::uint32_t index = (static_cast<std::uint32_t>(id) & ~kSharedBit) - 1;
    if (index >= places.size() || !places[index].live) return nullptr;
    return &places[index];
}

std::optional<ShelfPacker::Spot> Device::Impl::packPicture(int width, int height) {
    if (auto spot = packer.pack(width, height)) return spot;
    if (!addLayer()) return std::nullopt;
    return packer.pack(width, height);
}

// A new array one layer larger takes the old layers by a copy on the graphics
// processor; the new layer starts transparent black.
bool Device::Impl::addLayer() {
    const int count = packer.layers();
    if (count >= sharedLayerLimit || count >= maxArrayLayers) return false;
    flush();
    glClean();
    GLuint grown = 0;
    glGenTextures(1, &grown);
    glBindTexture(GL_TEXTURE_2D_ARRAY, grown);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, kSharedSide, kSharedSide, count + 1, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    if (!glClean()) {
        glDeleteTextures(1, &grown);
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, copyFbo);
    for (int layer = 0; layer < count; ++layer) {
        glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, sharedArray, 0, layer);
        glCopyTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer, 0, 0, kSharedSide, kSharedSide);
    }
    glFramebufferTextureLayer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, grown, 0, count);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, frameFbo);
    if (!glClean()) {
        glDeleteTextures(1, &grown);
        return false;
    }
    glDeleteTextures(1, &sharedArray);
    sharedArray = grown;
    packer.addLayer();
    return true;
}

void Device::Impl::writeShared(std::int32_t layer, std::int32_t x, std::int32_t y,
                               std::int32_t width, std::int32_t height,
                               const std::uint8_t* pixels) {
    gl.makeCurrent();
    flush();
    glBindTexture(GL_TEXTURE_2D_ARRAY, sharedArray);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, x, y, layer, width, height, 1, GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels);
}

void Device::Impl::releasePlace(std::int32_t id) {
    const Place* p = livePlace(id);
    if (!p) return;
    const std::int32_t index =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(id) & ~kSharedBit) - 1);
    packer.release({p->layer, p->x, p->y}, p->width, p->height);
    places[static_cast<std::size_t>(index)].live = false;
    freePlaces.push_back(index);
    --livePlaces;
}

// Pixel (i, j) of the bordered copy, i from -1 to width and j from -1 to
// height, is the picture's pixel with i and j clamped into it.
static std::vector<std::uint8_t> bordered(std::int32_t width, std::int32_t height,
                                          const std::uint8_t* pixels) {
    const std::size_t w = static_cast<std::size_t>(width) + 2,
                      h = static_cast<std::size_t>(height) + 2;
    std::vector<std::uint8_t> out(w * h * 4);
    for (std::size_t j = 0; j < h; ++j) {
        const std::size_t sj = std::clamp<std::size_t>(j, 1, static_cast<std::size_t>(height)) - 1;
        const std::uint8_t* row = pixels + sj * static_cast<std::size_t>(width) * 4;
        std::uint8_t* to = out.data() + j * w * 4;
        std::copy(row, row + 4, to);
        std::copy(row, row + static_cast<std::size_t>(width) * 4, to + 4);
        std::copy(row + (static_cast<std::size_t>(width) - 1) * 4,
                  row + static_cast<std::size_t>(width) * 4, to + (w - 1) * 4);
    }
    return out;
}

Texture Device::addImage(std::int32_t width, std::int32_t height, Pixels pixels) {
    Impl& d = *impl_;
    if (!enoughPixels(pixels, width, height) || !d.gl.isOpen()) return {};
    d.gl.makeCurrent();
    std::optional<ShelfPacker::Spot> spot = d.packPicture(width, height);
    if (!spot) return createTexture(width, height, pixels, true);
    std::vector<std::uint8_t> copy = bordered(width, height, pixels.data());
    d.writeShared(spot->layer, spot->x - 1, spot->y - 1, width + 2, height + 2, copy.data());
    return d.keepPlace(*spot, width, height);
}

Texture Device::addBlankImage(std::int32_t width, std::int32_t height) {
    Impl& d = *impl_;
    if (width <= 0 || height <= 0 || !d.gl.isOpen()) return {};
    d.gl.makeCurrent();
    std::optional<ShelfPacker::Spot> spot = d.packPicture(width, height);
    if (!spot) {
        const std::vector<std::uint8_t> blank(std::size_t(width) * std::size_t(height) * 4, 0);
        return createTexture(width, height, blank, true);
    }
    d.clearShared(spot->layer, spot->x - 1, spot->y - 1, width + 2, height + 2);
    return d.keepPlace(*spot, width, height);
}

// A released place may hold an old picture: the rectangle is cleared on the
// graphics processor, as a new layer is.
void Device::Impl::clearShared(std::int32_t layer, std::int32_t x, std::int32_t y,
                               std::int32_t width, std::int32_t height) {
    flush();
    glBindFramebuffer(GL_FRAMEBUFFER, copyFbo);
    glFramebufferTextureLayer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, sharedArray, 0, layer);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, frameFbo);
}

Texture Device::Impl::keepPlace(const ShelfPacker::Spot& spot, std::int32_t width,
                                std::int32_t height) {
    const Place place{spot.layer, spot.x, spot.y, width, height, true};
    std::int32_t index;
    if (freePlaces.empty()) {
        index = static_cast<std::int32_t>(places.size());
        places.push_back(place);
    } else {
        index = freePlaces.back();
        freePlaces.pop_back();
        places[static_cast<std::size_t>(index)] = place;
    }
    ++livePlaces;
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(index + 1) | kSharedBit), width,
            height};
}

} // namespace kr::render
