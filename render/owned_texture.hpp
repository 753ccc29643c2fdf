// kr::render::OwnedTexture: an updatable own texture with one clear owner,
// for objects that outlive a device or draw on more than one (the map
// scene's light and sky maps). It remembers the device and the opening it was
// made in; it is released there while that opening lasts, and merely
// forgotten once the device was reopened or destroyed, which released it.
#pragma once

#include "render/device.hpp"

#include <memory>

namespace kr::render {

class OwnedTexture {
  public:
    OwnedTexture() = default;
    ~OwnedTexture() { release(); }
    OwnedTexture(const OwnedTexture&) = delete;
    OwnedTexture& operator=(const OwnedTexture&) = delete;

    // The pixels in a texture of `device`: written in place when the texture
    // lives in the device's present opening with the same size, else made
    // anew (the old one released where it lives). The texture, empty when the
    // device could not make it.
    const Texture& upload(Device& device, std::int32_t width, std::int32_t height, Pixels pixels);
    // Releases the texture on its device, when that device still holds it.
    void release();
    // The texture of the device's present opening, or an empty one.
    Texture on(const Device& device) const { return holds(device) ? texture_ : Texture{}; }
    const Texture& texture() const { return texture_; }

  private:
    bool holds(const Device& device) const;

    Device* device_ = nullptr;
    std::weak_ptr<const int> opening_;
    Texture texture_;
};

} // namespace kr::render
