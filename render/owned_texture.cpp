// Owned textures: made, updated and released on the opening of the device
// they belong to.
#include "render/owned_texture.hpp"

namespace kr::render {

bool OwnedTexture::holds(const Device& device) const {
    if (device_ != &device || texture_.id == 0) return false;
    // The address alone can't tell a reopened device from the earlier opening. Testing live first
    // keeps two expired openings, both null, from matching.
    std::shared_ptr<const int> live = opening_.lock();
    return live && live == device.opening().lock();
}

const Texture& OwnedTexture::upload(Device& device, std::int32_t width, std::int32_t height,
                                    Pixels pixels) {
    if (holds(device) && texture_.width == width && texture_.height == height) {
        device.updateTexture(texture_, 0, 0, width, height, pixels);
        return texture_;
    }
    // Must come before texture_ is overwritten, or the old texture could no longer be released. If
    // creation fails, device_ stays null and the next upload tries again.
    release();
    texture_ = device.createTexture(width, height, pixels, true);
    if (texture_.id != 0) device_ = &device, opening_ = device.opening();
    return texture_;
}

void OwnedTexture::release() {
    // The opening is tested before device_ is followed, since the device may be gone.
    if (device_ && texture_.id != 0 && !opening_.expired()) device_->releaseTexture(texture_);
    device_ = nullptr;
    opening_.reset();
    texture_ = {};
}

} // namespace kr::render
