// kr::render::IdleScene, the stand-in scene drawn when there is neither a
// world, the gallery nor interface screens: hashed ground cells, twelve
// figures walking in circles and a panel of two moving bars, under a camera
// that drifts until the arrow keys take it over.
#pragma once

#include "render/device.hpp"

#include <cstdint>
#include <vector>

namespace kr::render {

class IdleScene {
  public:
    // Builds the 192 x 32 atlas of six ground tiles; false when the device
    // gave no texture.
    bool prepare(Device& device);
    void update(double clock, double frameSeconds, double vx, double vy, bool drift);
    void draw(Device& device) const;

    // The atlas pixels (rows from the top, RGBA), as `prepare` uploads them.
    static std::vector<std::uint8_t> atlasPixels();

    Texture atlas;
    double camX = 2048, camY = 2048; // cells of 64 pixels
    double clock = 0;

  private:
    void drawGround(Device& device, std::int64_t c, std::int64_t d) const;
    void drawFigures(Device& device, std::int64_t c, std::int64_t d) const;
    void drawPanel(Device& device) const;
};

// lowbias32, the integer hash of the idle scene.
std::uint32_t idleHash(std::uint32_t x);
// The ground kind (0 to 5, an atlas tile) of cell row i, column j.
int idleGroundKind(std::int32_t i, std::int32_t j);

} // namespace kr::render
