// The window over SDL2: SDL events become the client's input events by the
// rules of input/input_event.hpp (virtual-key codes, code points, client
// pixels, whole wheel notches), with the held keys, focus and size kept from
// the translated events themselves.
#include "app/window.hpp"

#include "app/key_map.hpp"
#include "text/utf8.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kr::app {
namespace {

// Carries input from SDL to the frame loop in two stages. pump drains SDL through translate, which
// maps an event and hands it to queueEvent; there the cached size, focus and held keys change just
// before the event joins queue_, and pump then appends the queue to the caller's list. Pointer
// positions are multiplied by pixelRatio on the way in, and warpCursor divides by it on the way
// out. The interface scale is separate from that ratio: it comes from the desktop's settings
// through desktopScale.
std::uint8_t currentModifiers() { return modifierBits(std::uint16_t(SDL_GetModState())); }

// The X server's resource text (xrdb), or null off X11.
const char* xResources(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL checks the version in the structure to see which layout the caller was built with, so it
    // has to be filled in before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    // Xlib owns this string along with the display connection: it must not be freed, nor kept past
    // the window's video subsystem.
    return XResourceManagerString(info.info.x11.display);
}

// Accepts a number with blanks around it and nothing else: "96dpi" fails because from_chars stops
// before the end. isfinite is needed since from_chars also reads "inf" and "nan". `value` may have
// been written even when the answer is false.
bool parsePositive(std::string_view text, double& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value) &&
           value > 0;
}

} // namespace

// Looks through the resource text line by line and takes the first Xft.dpi line with a usable
// number; a malformed one is passed over and the search goes on. "Xft.dpi:\t144" gives 144 / 96 =
// 1.5. Both arguments may be null, which counts as empty text.
float desktopScale(const char* resources, const char* gdkScale) {
    constexpr std::string_view kName = "Xft.dpi:";
    std::string_view rest = resources ? resources : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline empties `rest`, which ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        double dpi = 0;
        if (line.starts_with(kName) && parsePositive(line.substr(kName.size()), dpi))
            return float(dpi / 96.0);
    }
    int whole = 0;
    const std::string_view gdk = gdkScale ? gdkScale : "";
    const auto [end, ec] = std::from_chars(gdk.data(), gdk.data() + gdk.size(), whole);
    // The whole text must be an integer: "2" gives 2, while "1.5" stops at the point and falls
    // through to 1, as does an empty value.
    if (ec == std::errc() && end == gdk.data() + gdk.size() && whole > 0) return float(whole);
    return 1.0f;
}

Window::~Window() { destroy(); }

bool Window::create(const std::string& title, std::int32_t width, std::int32_t height,
                    std::string& error) {
    // Lets create be called again: the earlier window and its hold on the video subsystem go
    // first.
    destroy();
    // One close event for the close button, as Windows sends one WM_CLOSE;
    // SDL_QUIT then comes only from SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The window class that desktop rules name (SDL reads it from here);
    // a class the user set stays.
    setenv("SDL_VIDEO_X11_WMCLASS", "DODavadiWindow", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return error = SDL_GetError(), false;
    // Set before the window is made, so that destroy gives the subsystem back even when
    // SDL_CreateWindow fails.
    videoStarted_ = true;
    window_ = SDL_CreateWindow(
        title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN);
    if (!window_) {
        // The reason is copied before destroy, whose SDL calls may replace or clear it.
        error = SDL_GetError();
        destroy();
        return false;
    }
    // The size in pixels as it came out, not the one asked for: a high-DPI display or the window
    // manager can make them differ.
    SDL_GL_GetDrawableSize(window_, &width_, &height_);
    scale_ = desktopScale(xResources(window_), std::getenv("GDK_SCALE"));
    // The flush below throws away the events that would have reported focus and state, so the
    // starting values are set by hand.
    focused_ = true;
    fullscreen_ = minimised_ = false;
    held_.fill(false);
    SDL_StartTextInput();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    queue_.clear();
    return true;
}

void Window::destroy() {
    // The window goes before the subsystem that made it. Clearing the pointer and videoStarted_
    // makes a second call harmless, which matters because create, the destructor and the end of
    // the run all come through here.
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last subsystem gone: SDL's own connections (D-Bus for input
    // methods) go too.
    if (videoStarted_ && SDL_WasInit(0) == 0) SDL_Quit();
    videoStarted_ = false;
    queue_.clear();
}

void Window::pump(std::vector<Event>& events) {
    SDL_Event event;
    while (window_ && SDL_PollEvent(&event)) translate(event);
    events.insert(events.end(), queue_.begin(), queue_.end());
    queue_.clear();
}

// Drawable pixels for one unit of SDL's window coordinates, taken from the widths and used for
// both axes: 2560 pixels over 1280 units gives 2. A zero width gives 1, so that warpCursor never
// divides by zero.
float Window::pixelRatio() const {
    int logical = 0, pixels = 0, h = 0;
    if (!window_) return 1.0f;
    SDL_GetWindowSize(window_, &logical, &h);
    SDL_GL_GetDrawableSize(window_, &pixels, &h);
    return logical > 0 && pixels > 0 ? float(pixels) / float(logical) : 1.0f;
}

void Window::translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        queueEvent({EventType::Close});
        break;
    case SDL_WINDOWEVENT:
        translateWindowEvent(e);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const std::int32_t code =
            virtualKeyOf(e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod);
        // A zero code stands for a key with no virtual-key code: no event is queued and modifiers_
        // keeps its value.
        if (code == 0) break;
        Event out{e.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp};
        out.code = code;
        out.repeat = e.type == SDL_KEYDOWN && e.key.repeat ? 1 : 0;
        out.modifiers = modifierBits(e.key.keysym.mod);
        modifiers_ = out.modifiers;
        queueEvent(out);
        break;
    }
    case SDL_TEXTINPUT:
        queueText(e.text.text);
        break;
    case SDL_MOUSEMOTION:
        // SDL also makes mouse events out of touches, marked with this id; they are dropped here
        // and in the button and wheel cases.
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        queuePointer(EventType::PointerMove, e.motion.x, e.motion.y, 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        const int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                           : e.button.button == SDL_BUTTON_RIGHT  ? 1
                           : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                  : -1;
        if (button < 0) break; // the side buttons make no event, as on Windows
        // The left button keeps the pointer's events while it is held outside.
        if (button == 0) SDL_CaptureMouse(e.type == SDL_MOUSEBUTTONDOWN ? SDL_TRUE : SDL_FALSE);
        queuePointer(e.type == SDL_MOUSEBUTTONDOWN ? EventType::ButtonDown : EventType::ButtonUp,
                     e.button.x, e.button.y, button);
        break;
    }
    case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        if (e.wheel.y == 0 && e.wheel.preciseY == 0) break; // a sideways wheel
        const float r = pixelRatio();
        Event out{EventType::Wheel};
        // With a flipped ("natural") wheel SDL reports the opposite sign; negating it restores the
        // usual direction.
        out.code = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        out.x = std::int32_t(float(e.wheel.mouseX) * r);
        out.y = std::int32_t(float(e.wheel.mouseY) * r);
        queueEvent(out);
        break;
    }
    default:
        break;
    }
}

void Window::translateWindowEvent(const SDL_Event& e) {
    switch (e.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
        queueEvent({EventType::Close});
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // While minimised no Resize is queued; leaving that state sends one with the size as it
        // then is.
        if (!minimised_) queueSize();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        minimised_ = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        // Coming back from the task bar shows the client size again, as a
        // restored window does on Windows.
        if (minimised_) {
            minimised_ = false;
            queueSize();
        }
        break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        scale_ = desktopScale(xResources(window_), std::getenv("GDK_SCALE"));
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Modifier keys pressed or released while another window had the focus made no key events
        // here, so the live state is read once on return.
        modifiers_ = currentModifiers();
        queueEvent({EventType::FocusGained});
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        queueEvent({EventType::FocusLost});
        break;
    default:
        break;
    }
}

void Window::queueSize() {
    Event out{EventType::Resize};
    // A Resize carries the width in x and the height in y; queueEvent copies them into width_ and
    // height_.
    SDL_GL_GetDrawableSize(window_, &out.x, &out.y);
    queueEvent(out);
}

void Window::queuePointer(EventType type, std::int32_t x, std::int32_t y, std::int32_t code) {
    const float r = pixelRatio();
    Event out{type};
    // The product is cut toward zero: x 101 at a ratio of 1.5 becomes 151.
    out.x = std::int32_t(float(x) * r);
    out.y = std::int32_t(float(y) * r);
    out.code = code;
    out.modifiers = modifiers_;
    queueEvent(out);
}

void Window::queueText(const char* utf8) {
    // The length is bounded by SDL's fixed text buffer, so a text that fills it without a
    // terminator is not read past its end.
    const std::string_view text(utf8, strnlen(utf8, SDL_TEXTINPUTEVENT_TEXT_SIZE));
    const std::uint8_t modifiers = modifiers_;
    for (std::size_t at = 0; at < text.size();) {
        Event out{EventType::Character};
        // nextCodePoint moves `at` past the bytes it took, which is what ends the loop. One SDL
        // text event can therefore give several Character events.
        out.character = kr::text::nextCodePoint(text, at);
        out.modifiers = modifiers;
        queueEvent(out);
    }
}

void Window::queueEvent(const Event& event) {
    // held_ is indexed by `code`, so the range is checked first. Other event types use the same
    // field for a button or wheel notches, and the flag is read just for key events.
    const bool flagged = event.code >= 0 && event.code < key::kCount;
    switch (event.type) {
    case EventType::Resize:
        width_ = event.x;
        height_ = event.y;
        // queueEvent is public and may be called without a window, in which case the scale stays
        // as it was.
        if (window_) scale_ = desktopScale(xResources(window_), std::getenv("GDK_SCALE"));
        break;
    case EventType::KeyDown:
        if (flagged) held_[std::size_t(event.code)] = true;
        break;
    case EventType::KeyUp:
        if (flagged) held_[std::size_t(event.code)] = false;
        break;
    case EventType::FocusGained:
        focused_ = true;
        break;
    case EventType::FocusLost:
        focused_ = false;
        // The releases of keys held at this moment go to another window, so without the clearing
        // they would stay down.
        held_.fill(false);
        break;
    default:
        break;
    }
    // State changes as events are queued, not as the caller handles them: once pump returns,
    // held() and focused() tell the state after the whole batch.
    queue_.push_back(event);
}

bool Window::held(std::int32_t code) const {
    return code >= 0 && code < key::kCount && held_[std::size_t(code)];
}

void Window::warpCursor(std::int32_t x, std::int32_t y) {
    if (!window_) return;
    const float r = pixelRatio();
    // The inverse of queuePointer's scaling, since SDL takes window coordinates: client x 300 at a
    // ratio of 2 warps to 150.
    SDL_WarpMouseInWindow(window_, int(float(x) / r), int(float(y) / r));
}

void Window::setFullscreen(bool on) {
    if (!window_ || on == fullscreen_) return;
    if (on) {
        // Read before the switch, which may change the window's flags, and stored after it has
        // succeeded.
        const bool maximised = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
        if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
        maximisedBefore_ = maximised;
        fullscreen_ = true;
        return;
    }
    // A refused switch leaves fullscreen_ unchanged, so runWindowed still sees a difference from
    // the option and tries again on the next frame.
    if (SDL_SetWindowFullscreen(window_, 0) != 0) return;
    fullscreen_ = false;
    if (maximisedBefore_) SDL_MaximizeWindow(window_);
}

void Window::setTitle(const std::string& title) {
    if (window_) SDL_SetWindowTitle(window_, title.c_str());
}

bool clipboardText(std::string& text) {
    text.clear();
    // One request to the selection owner; SDL answers "" for no text.
    char* got = SDL_GetClipboardText();
    if (!got) return false;
    text = got;
    // SDL allocated the string, so SDL_free has to release it, after the copy.
    SDL_free(got);
    return !text.empty();
}

void setClipboardText(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

} // namespace kr::app
