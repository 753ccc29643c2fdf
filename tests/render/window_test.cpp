// A device on an SDL2 window under its own Xvfb server: it opens, presents
// and resizes, and a screenshot of the window equals readPixels of the frame.
#include "render/device.hpp"
#include "tests/render/frame_check.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using kr::render::Device;

namespace {

// Starts Xvfb on a free display number and points DISPLAY at it. Servers of
// other test runs may race for the same number, so a failed start is retried.
class Xvfb {
  public:
    // Tries up to five times. DISPLAY is set only once a server has reported its number, so after
    // a failure the environment is unchanged and running() is false.
    Xvfb() {
        for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) start();
        if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
    }
    ~Xvfb() {
        // This guard matters: kill() with -1 would signal every process the user may reach, not
        // just a server.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool running() const { return !display_.empty(); }

  private:
    void start() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // Given -displayfd, Xvfb picks a free display itself and writes its number and a
            // newline to the inherited end of the pipe once it is up.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            // If Xvfb can't be started, the child must leave without running the exit handlers and
            // flushing the buffers it copied from the test program.
            _exit(127);
        }
        // The parent has to close its own copy of the write end. Otherwise read() would wait for
        // ever when the child ends without writing a number.
        close(fds[1]);
        std::string number;
        char c;
        for (;;) {
            const ssize_t n = read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
            return;
        }
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        // Back to -1, so that the destructor does not signal a process that has already been
        // collected.
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
};

// One X server serves the whole suite, while SDL, the window and the device are made anew for each
// test.
class Window : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new Xvfb;
        // SDL_Init reads both this and DISPLAY, so the server must be up and the variables set
        // before the first SetUp.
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
        // The order counts: the device draws into the window, so it goes first, then the window,
        // then SDL.
        device.reset();
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // The window's pixels as the X server holds them, RGBA rows from the top.
    krtest::Bytes screenshot(int w, int h) {
        SDL_SysWMinfo info;
        // SDL fills in the details only if the struct first names the version it was compiled
        // against.
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info)) return {};
        Display* x = info.info.x11.display;
        // Waits until the server has handled everything sent on this connection, so the picture is
        // not taken too early.
        XSync(x, False);
        // The rectangle must lie within the window; otherwise the server answers with an error,
        // and Xlib's default handler ends the process.
        XImage* image =
            XGetImage(x, info.info.x11.window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!image) return {};
        krtest::Bytes out;
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w; ++i) {
                const unsigned long p = XGetPixel(image, i, y);
                // Red sits in bits 16 to 23 of the X pixel, so 0x203040 becomes 32, 48, 64. Alpha
                // is set to 255 to match what expectShown does to the frame.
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

    static Xvfb* server;
    SDL_Window* window = nullptr;
    std::unique_ptr<Device> device = std::make_unique<Device>();
};
Xvfb* Window::server = nullptr;

TEST_F(Window, PresentsResizesAndMatchesTheReadBack) {
    std::string error;
    ASSERT_TRUE(device->open({window, 96, 64, false, false}, error)) << error;
    EXPECT_NE(device->adapterName(), "");
    drawFrame(96, 64);
    expectShown("window", 96, 64);

    // The new size is narrower but taller, so swapped sides or a stale size would show in the
    // comparison.
    SDL_SetWindowSize(window, 72, 80);
    // Lets SDL take in the window events of the resize before the new size is asked for.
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
