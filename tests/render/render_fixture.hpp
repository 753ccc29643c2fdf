// A headless device for the render tests (EGL surfaceless; Mesa's llvmpipe
// where there is no graphics processor) and the read-back of its frame.
#pragma once

#include "render/device.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace krtest {

class DeviceTest : public ::testing::Test {
  protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 64;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, kWidth, kHeight, false, false}, error)) << error;
    }
    std::vector<std::uint8_t> finish() {
        device.endFrame();
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(device.readPixels(out));
        return out;
    }
    kr::render::Texture picture(const std::vector<std::uint8_t>& pixels, int w, int h) {
        return device.createTexture(w, h, pixels, false);
    }

    kr::render::Device device;
};

} // namespace krtest
