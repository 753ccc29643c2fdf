// The one top-level window of a windowed run, over SDL2, and the source of
// all keyboard, pointer and focus input: `pump` turns SDL events into
// `Window::Event` records (input/input_event.hpp) once a frame. The window is
// made with SDL_WINDOW_OPENGL; the render device opens its GL context on
// `handle()`. Main thread only. Also the clipboard of text fields.
#pragma once

#include "app/input_names.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace kr::app {

class Window {
  public:
    using Event = InputEvent;

    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Makes and shows a resizable window with a client area of the given
    // size; events made while it appeared are dropped. False (SDL's reason
    // in `error`) when SDL video or the window cannot be made.
    bool create(const std::string& title, std::int32_t width, std::int32_t height,
                std::string& error);
    // Destroys the window (after the device that drew on it).
    void destroy();

    // Takes every waiting SDL event and appends the translated ones, in
    // order, to `events`.
    void pump(std::vector<Event>& events);
    // Updates the state from an event and queues it (the pump's own path).
    void queueEvent(const Event& event);

    // Moves the pointer to a client position; nothing without a window.
    void warpCursor(std::int32_t x, std::int32_t y);
    // Borderless fullscreen over the whole monitor, or back to the window as
    // it was: a window that was maximised comes back maximised.
    void setFullscreen(bool on);
    void setTitle(const std::string& title);

    SDL_Window* handle() const { return window_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // The desktop's interface scale: Xft.dpi / 96, else GDK_SCALE, else 1.
    float scale() const { return scale_; }
    bool focused() const { return focused_; }
    bool fullscreen() const { return fullscreen_; }
    // Whether a key (virtual-key code) is down, from the translated events:
    // focus loss releases every key; codes of 256 and above have no flag.
    bool held(std::int32_t code) const;

  private:
    void translate(const SDL_Event& event);
    void translateWindowEvent(const SDL_Event& event);
    void queuePointer(EventType type, std::int32_t x, std::int32_t y, std::int32_t code);
    void queueText(const char* utf8);
    void queueSize();
    float pixelRatio() const;

    SDL_Window* window_ = nullptr;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    float scale_ = 1.0f;
    bool focused_ = true;
    bool fullscreen_ = false;
    bool maximisedBefore_ = false;
    bool minimised_ = false;
    bool videoStarted_ = false;
    std::array<bool, key::kCount> held_{};
    // The modifiers as of the last key event translated: text and pointer
    // events carry these, in event order (SDL's live state may already hold
    // a release further down the queue).
    std::uint8_t modifiers_ = 0;
    std::vector<Event> queue_;
};

// The clipboard's text (false when it holds none) and setting it. X11 keeps
// the text only while the program runs, unless a clipboard manager takes it.
bool clipboardText(std::string& text);
void setClipboardText(const std::string& text);

// The interface scale of a desktop: Xft.dpi / 96 from the X resource text
// when it names a positive dpi, else the integer GDK_SCALE when above 0,
// else 1.
float desktopScale(const char* xResources, const char* gdkScale);

} // namespace kr::app
