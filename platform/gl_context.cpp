// EGL surfaceless and SDL2 window contexts for OpenGL 3.3 core.
#include "platform/gl_context.hpp"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace kr::platform {

namespace {

// Makes, switches and destroys one GL context, backed either by EGL without a surface or by an SDL
// window. Both open calls first close what the object held, store the new handles only after
// creation succeeded, and end in checkVersion, which closes again on too low a version. A set
// window_ marks the SDL kind and decides which API the other methods call; context_ alone tells
// whether anything is open.
const char* const kCreating = "creating the OpenGL 3.3 device";

// Finds only whole words of a space-separated list: for "AB" in "ABC AB" the hit at 0 is followed
// by C and passed over, and the search resumes at 1 and accepts the one at 4. A null list, as from
// a failed query, holds no words.
bool hasWord(const char* list, const char* word) {
    if (!list) return false;
    const std::size_t n = std::strlen(word);
    for (const char* p = std::strstr(list, word); p; p = std::strstr(p + 1, word)) {
        bool starts = p == list || p[-1] == ' ';
        bool ends = p[n] == ' ' || p[n] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

EGLDisplay surfacelessDisplay() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasWord(client, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
    return eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

EGLContext createCoreContext(EGLDisplay display) {
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // Without this extension a context needs a real config, so the first one able to render
    // desktop OpenGL is taken.
    if (!hasWord(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
        const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint found = 0;
        if (!eglChooseConfig(display, want, &config, 1, &found) || found < 1) return EGL_NO_CONTEXT;
    }
    return eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
}

} // namespace

void preferSoftwareGl() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1); }

std::string failedText(std::string_view words, unsigned long code) {
    // The longest tail, with 16 hex digits, takes 29 bytes with its terminator.
    char tail[40];
    std::snprintf(tail, sizeof tail, " failed (0x%08lX)", code);
    return std::string(words) + tail;
}

GlContext::~GlContext() { close(); }

bool GlContext::openHeadless(std::string& error) {
    close();
    EGLDisplay display = surfacelessDisplay();
    // The API must be bound before createCoreContext, since EGL otherwise creates OpenGL ES
    // contexts.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_API)) {
        error = failedText(kCreating, static_cast<unsigned long>(eglGetError()));
        return false;
    }
    EGLContext context = createCoreContext(display);
    if (context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // Read before the destroy call, which would replace the error code.
        error = failedText(kCreating, static_cast<unsigned long>(eglGetError()));
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        return false;
    }
    display_ = display;
    context_ = context;
    return checkVersion(error);
}

bool GlContext::openWindow(SDL_Window* window, std::string& error) {
    close();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = failedText(kCreating, 0) + ": " + SDL_GetError();
        return false;
    }
    // Set before checkVersion, whose close needs window_ to choose the SDL path. The window itself
    // is never destroyed here.
    window_ = window;
    context_ = context;
    SDL_GL_MakeCurrent(window, context);
    return checkVersion(error);
}

// A driver may hand out an older context than asked for; the programs need 3.3.
bool GlContext::checkVersion(std::string& error) {
    // Epoxy gives ten times the major version plus the minor, so 3.3 is 33; it asks the current
    // context, so one must be current.
    if (epoxy_gl_version() >= 33) return true;
    close();
    error = failedText(kCreating, 0);
    return false;
}

// The EGL display stays initialised: it is one per process and shared by
// every headless context, so terminating it would pull it from under others.
void GlContext::close() {
    if (!context_) return;
    if (window_) {
        if (SDL_GL_GetCurrentContext() == context_) SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    } else {
        // Unbound first because EGL puts off destroying a context that is still current; another
        // context current on this thread is left alone.
        if (eglGetCurrentContext() == context_)
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
    display_ = nullptr;
    context_ = nullptr;
    window_ = nullptr;
}

void GlContext::makeCurrent() {
    if (!context_) return;
    if (window_) {
        if (SDL_GL_GetCurrentContext() != context_)
            SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
    } else if (eglGetCurrentContext() != context_) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    }
}

void GlContext::swapWindow() {
    if (window_) SDL_GL_SwapWindow(window_);
}

void GlContext::setSwapInterval(int interval) {
    if (window_) SDL_GL_SetSwapInterval(interval);
}

// Gives 0 by 0 without a window. The size is in pixels, which on high-density displays can exceed
// the window's own units.
void GlContext::drawableSize(int& width, int& height) const {
    width = height = 0;
    if (window_) SDL_GL_GetDrawableSize(window_, &width, &height);
}

} // namespace kr::platform
