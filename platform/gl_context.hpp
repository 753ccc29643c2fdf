// OpenGL 3.3 core contexts for the render device: a headless one on EGL's
// surfaceless platform (robot runs and tests, no display needed) and the GL
// context of an SDL2 window. GL functions are reached through libepoxy.
#pragma once

#include <string>
#include <string_view>

struct SDL_Window;

namespace kr::platform {

// Asks Mesa for its software rasteriser. Takes effect for displays and
// windows set up afterwards, so a windowed run calls it before it creates the
// window.
void preferSoftwareGl();

// "words failed (0x%08lX)", the form of every failed step of the device.
std::string failedText(std::string_view words, unsigned long code);

class GlContext {
  public:
    GlContext() = default;
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Both leave the new context current on the calling thread.
    bool openHeadless(std::string& error);
    bool openWindow(SDL_Window* window, std::string& error);
    void close();

    bool isOpen() const { return context_ != nullptr; }
    SDL_Window* window() const { return window_; }
    void makeCurrent();
    void swapWindow();
    void setSwapInterval(int interval);
    void drawableSize(int& width, int& height) const;

  private:
    bool checkVersion(std::string& error);

    void* display_ = nullptr; // EGLDisplay of a headless context
    void* context_ = nullptr; // EGLContext or SDL_GLContext
    SDL_Window* window_ = nullptr;
};

} // namespace kr::platform
