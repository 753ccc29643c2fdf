/*
 * Opens a 64 by 32 headless device, draws a green square over a red clear and reads the frame
 * back. Only success and the byte count are checked; the pixels are just printed.
 */
#include "render/device.hpp"
#include <gtest/gtest.h>
#include <cstdio>
TEST(Smoke, Opens) {
    kr::render::Device d;
    std::string error;
    ASSERT_TRUE(d.open({nullptr, 64, 32, false, false}, error)) << error;
    std::printf("%s\n", d.adapterName().c_str());
    d.beginFrame(0xFF0000FFu);
    d.fillRect(0, 0, 16, 16, 0xFF00FF00u);
    d.endFrame();
    std::vector<std::uint8_t> px;
    ASSERT_TRUE(d.readPixels(px));
    EXPECT_EQ(px.size(), 64u * 32 * 4);
    std::printf("%d %d %d %d | %d %d %d %d\n", px[0], px[1], px[2], px[3], px[4*20], px[4*20+1], px[4*20+2], px[4*20+3]);
    std::printf("row 20: %d %d\n", px[(20*64)*4], px[(20*64)*4+1]);
}
