// A device on an SDL2 window under its own Xvfb server: it opens, presents
// and resizes, and a screenshot of the window equals readPixels of the frame.
#include "render/device.hpp"
#include "tests/render/frame_check.hpp"
#include "tests/xvfb_server.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using kr::render::Device;

namespace {

class Window : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new krtest::XvfbServer;
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server->running()) << "Xvfb did not start";
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window =
            SDL_CreateWindow("render test", 0, 0, 96, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        device.reset();
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // The window's pixels as the X server holds them, RGBA rows from the top.
    krtest::Bytes screenshot(int w, int h) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info)) return {};
        Display* x = info.info.x11.display;
        XSync(x, False);
        XImage* image =
            XGetImage(x, info.info.x11.window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!image) return {};
        krtest::Bytes out;
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w; ++i) {
                const unsigned long p = XGetPixel(image, i, y);
                out.insert(out.end(),
                           {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 255});
            }
        XDestroyImage(image);
        return out;
    }
    // Asymmetric, so that a frame shown upside down or mirrored differs.
    void drawFrame(int w, int h) {
        device->beginFrame(0xFF203040u);
        device->fillGradient(2, 2, float(w) - 4, float(h) / 3, 0xFF0000FFu, 0xFF00FF00u,
                             0xFFFF0000u, 0xFFFFFFFFu);
        device->fillRect(4, float(h) - 12, 20, 8, 0xFF00FFFFu);
        device->fillRect(float(w) - 10, float(h) / 2, 6, 6, 0x80FFFFFFu);
        device->endFrame();
    }
    void expectShown(const char* name, int w, int h) {
        krtest::Bytes frame;
        ASSERT_TRUE(device->readPixels(frame));
        for (std::size_t i = 3; i < frame.size(); i += 4) frame[i] = 255; // the window has no alpha
        EXPECT_TRUE(krtest::framesMatch(name, w, h, screenshot(w, h), frame, {}, 0));
    }

    static krtest::XvfbServer* server;
    SDL_Window* window = nullptr;
    std::unique_ptr<Device> device = std::make_unique<Device>();
};
krtest::XvfbServer* Window::server = nullptr;

TEST_F(Window, PresentsResizesAndMatchesTheReadBack) {
    std::string error;
    ASSERT_TRUE(device->open({window, 96, 64, false, false}, error)) << error;
    EXPECT_NE(device->adapterName(), "");
    drawFrame(96, 64);
    expectShown("window", 96, 64);

    SDL_SetWindowSize(window, 72, 80);
    SDL_PumpEvents();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    ASSERT_EQ(w, 72);
    ASSERT_EQ(h, 80);
    device->resize(w, h);
    EXPECT_EQ(device->width(), 72);
    device->setVsync(true);
    drawFrame(w, h);
    expectShown("window-resized", w, h);
}

} // namespace
