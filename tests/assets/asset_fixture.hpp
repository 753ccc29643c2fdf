// Fixtures of the asset suites: packs written by the pack builder from tables
// and pages made here, a headless render device, frames written as PNG, and a
// software model of sprites drawn at zoom 1 for comparing frames.
#pragma once

#include "assets/object_table.hpp"
#include "render/device.hpp"
#include "tools/assetbuild/asset_builder.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace krtest {

using kw::Bytes;

// A path under the build folder (KW_BINARY_DIR) or the temporary folder.
std::string outputPath(const std::string& name);

// Entries named as given; every entry LZ-compressed unless `plain`.
bool writePack(const std::string& path, const std::vector<std::pair<std::string, Bytes>>& entries,
               bool plain = false);

// A page whose every pixel is `color` inside the rectangle and 0 outside.
Bytes pageWith(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
               std::uint32_t color);

// Colour of the fixture sprite of page p.
std::uint32_t pageColor(std::uint32_t p);

// n items (ids 100 up), item i one 32 x 32 sprite filling page i.
kr::assets::ObjectTable itemPerPage(std::uint32_t n);
std::vector<std::pair<std::string, Bytes>> itemPerPageEntries(std::uint32_t n);

class DeviceTest : public ::testing::Test {
  protected:
    void openDevice(int width, int height) {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, width, height, false, false}, error)) << error;
    }
    Bytes finish() {
        device.endFrame();
        Bytes out;
        EXPECT_TRUE(device.readPixels(out));
        return out;
    }
    kr::render::Device device;
};

// RGBA of pixel (x, y) of a frame of the given width.
std::uint32_t pixelAt(const Bytes& frame, int width, int x, int y);
void writeFrame(const std::string& name, int width, int height, const Bytes& frame);

// A frame model: an opaque background, rectangles and zoom-1 sprites blended
// onto it as the device blends them.
struct FrameModel {
    int width, height;
    Bytes pixels;
    FrameModel(int w, int h, std::uint32_t clear);
    void fill(int x, int y, int w, int h, std::uint32_t color);
    // Alpha scaled by (255 - transparency) / 255, as the sprite store draws.
    void sprite(const Bytes& page, const kr::assets::SpriteRect& r, int x, int y,
                std::uint8_t transparency = 0);
};

// Largest per-channel difference, and the count of pixels above `tolerance`.
std::pair<int, std::size_t> compareFrames(const Bytes& a, const Bytes& b, int tolerance);

} // namespace krtest
