// The windowed run: the window, the render device on it and one application
// object, then the frame loop until the window closes, Escape without
// screens, a quit request or the --frames count: input routed, tick, draw,
// present, pacing to the frame-rate limit, and the statistics in the title
// once a second.
#include "app/windowed_run.hpp"

#include "app/capture.hpp"
#include "app/clock.hpp"
#include "app/frame_statistics.hpp"
#include "app/view.hpp"
#include "app/window.hpp"

#include <SDL.h>
#include <cstdio>

namespace kr::app {

namespace {

// Drives one frame after another: events go through Loop::route to the view, then come the tick,
// the drawing and the present, and at last the waiting. Loop holds references to the window,
// device, view and arguments, which must outlive it, together with the counters behind the title.
// The view is freed before the device, and the device before the window, since each works on the
// next. paceFrame and vsyncWait read no clock themselves; the caller passes the times in.
constexpr const char* kCaptureName = "dodavadi_capture.krcp";
constexpr double kFallbackRefresh = 60.0;

// The monitor's scale snapped to the interface scales.
float snappedScale(float s) {
    // Values between two steps go to the one whose threshold they reach: 120 dpi is 1.25 and stays
    // 1.25, 1.8 falls to 1.5, and 3 is held at 2.
    if (s >= 1.875f) return 2.0f;
    if (s >= 1.375f) return 1.5f;
    if (s >= 1.125f) return 1.25f;
    return 1.0f;
}

double refreshInterval(SDL_Window* window) {
    SDL_DisplayMode mode{};
    const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    double hz = kFallbackRefresh;
    // A failed query or a rate of 0, SDL's mark for an unknown one, leaves the fallback in place.
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        hz = mode.refresh_rate;
    return 1.0 / hz;
}

struct Loop {
    Loop(Window& w, render::Device& d, View& v, const Arguments& a)
        : window(w), device(d), view(v), args(a) {}
    Window& window;
    render::Device& device;
    View& view;
    const Arguments& args;
    bool running = true;
    // Zero means no limit; otherwise it counts down to the frame that ends the run.
    std::int32_t framesLeft = 0;
    // Filled just for runs with a frame count, so an open-ended run does not grow it.
    std::vector<float> frameTimes;
    std::int32_t titleFrames = 0;
    // `worst` is in milliseconds, lastTitle in seconds of the run's clock.
    double worst = 0, lastTitle = 0;
    std::vector<InputEvent> events;

    void route(const InputEvent& e);
    void leftoverKey(const InputEvent& e);
    void title(double clockSeconds);
};

void Loop::route(const InputEvent& e) {
    if (e.type == EventType::Close) running = false;
    // The device is resized first, and the event still goes on to the view; a Close is passed on
    // in the same way.
    if (e.type == EventType::Resize) device.resize(e.x, e.y);
    // The view has first claim on an event, then its escape handling; what neither takes reaches
    // leftoverKey if it is a key press.
    if (view.routeEvent(e) || view.escape(e)) return;
    if (e.type == EventType::KeyDown) leftoverKey(e);
}

void Loop::leftoverKey(const InputEvent& e) {
    if (e.code == key::kEscape && !view.uiLoaded) running = false;
    // The modifiers must be Alt alone, so Ctrl+Alt+Enter does not count. Repeats are ignored, or
    // holding the keys would flip the mode back and forth.
    if (e.code == key::kReturn && e.modifiers == kAlt && !e.repeat)
        view.setFullscreen(!view.options.fullscreen);
    if (e.code == key::kF12 && !e.repeat) {
        std::vector<std::uint8_t> pixels;
        if (device.readPixels(pixels) &&
            writeCapture(kCaptureName, device.width(), device.height(), pixels))
            std::printf("wrote %s\n", kCaptureName);
    }
    // Reached by the keys handled above as well, not just by the remaining ones.
    view.offlineKey(e);
}

void Loop::title(double clockSeconds) {
    // Frames are counted until at least one second has passed, so titleFrames serves as the frame
    // rate without a division.
    if (clockSeconds - lastTitle < 1.0) return;
    if (args.files.game.empty()) {
        const render::Device::Stats s = device.frameStats();
        char text[320];
        std::snprintf(text, sizeof text,
                      "DODavadi - %d fps, worst frame %.1f ms, %u quads in %u batches - %s - %s",
                      titleFrames, worst, s.quads, s.batches, view.describeScene().c_str(),
                      device.adapterName().c_str());
        window.setTitle(text);
    }
    // The counters start over even when a game file is named and the title is left alone.
    lastTitle = clockSeconds;
    titleFrames = 0;
    worst = 0;
}

} // namespace

// At 50 fps the interval is 20 ms. A deadline of 100 ms moves to 120: at 113 the answer is a sleep
// of 7 ms; at 125 there is none, and the deadline stays at 120 so that the next frame can make up
// the 5 ms; at 145 the lag of 25 ms exceeds one interval and the deadline restarts at 145.
bool paceFrame(Pacing& pacing, bool vsync, double fpsLimit, std::int64_t nowNs, double& sleepMs) {
    sleepMs = 0;
    if (vsync || fpsLimit <= 0) {
        // Keeping the deadline current means that a limit switched on later starts from the
        // present, with no backlog.
        pacing.deadline = nowNs;
        return false;
    }
    const std::int64_t interval = static_cast<std::int64_t>(1e9 / fpsLimit);
    pacing.deadline += interval;
    if (pacing.deadline > nowNs) {
        sleepMs = double(pacing.deadline - nowNs) / 1e6;
        return true;
    }
    if (nowNs - pacing.deadline > interval) pacing.deadline = nowNs;
    return false;
}

double vsyncWait(std::int64_t presentStartNs, std::int64_t nowNs, double intervalSeconds) {
    // At 50 Hz, 5 ms since the last present leaves 15 ms to wait. A swap that already blocked for
    // the whole interval leaves 0.
    const double spent = double(nowNs - presentStartNs) / 1e9;
    return spent >= intervalSeconds ? 0 : (intervalSeconds - spent) * 1000.0;
}

RunResult runWindowed(Arguments& args) {
    Window window;
    std::string error;
    if (!window.create(args.interface.title, args.run.width, args.run.height, error)) {
        std::fputs("window: cannot create it\n", stderr);
        return {};
    }
    RunResult result;
    {
        render::Device device;
        if (!device.open(
                {window.handle(), window.width(), window.height(), args.run.software, true},
                error)) {
            std::fprintf(stderr, "renderer: %s\n", error.c_str());
            return {};
        }
        auto view = std::make_unique<View>();
        view->baseScale = snappedScale(window.scale());
        if (!view->load(args, device)) return {};
        // From here on args no longer supplies the password, although Loop keeps a reference to
        // args; load was the last step here to be handed it.
        args.online.password.wipe();
        Loop loop{window, device, *view, args};
        loop.framesLeft = args.run.frames;
        const double refresh = refreshInterval(window.handle());
        Stopwatch clock;
        clock.startReal();
        Pacing pacing{nanosecondsNow()};
        std::int64_t lastPresent = nanosecondsNow();
        while (loop.running) {
            loop.events.clear();
            window.pump(loop.events);
            view->padFlow.takeInput(loop.events);
            for (const InputEvent& e : loop.events) loop.route(e);
            if (view->padFlow.takeWarp()) window.warpCursor(view->pointerX, view->pointerY);
            // advance() counts microseconds: 16,000 becomes 0.016 s, and frameMs below turns that
            // into 16.
            const double advance = double(clock.advance()) / 1e6;
            view->tick(clock.seconds(), advance, &window);
            // The loop condition is tested at the top, so the current frame is still drawn and
            // presented.
            if (view->quitRequested) loop.running = false;
            if (view->options.fullscreen != window.fullscreen())
                window.setFullscreen(view->options.fullscreen);
            device.beginFrame(0xff000000);
            view->draw(device);
            device.endFrame();
            view->siteFlow.keepPhoto(device);
            // A software swap does not wait for the display: wait out the
            // refresh interval here so that vsync does not spin a core.
            if (view->options.vsync) {
                sleepPrecise(vsyncWait(lastPresent, nanosecondsNow(), refresh));
                // Taken after the sleep, so the next wait is measured from the end of this one.
                lastPresent = nanosecondsNow();
            }
            // With a count of 3 the third pass reaches 0, writes the picture if one was asked for,
            // and stops. The first test keeps a count of 0 from going negative.
            if (loop.framesLeft > 0 && --loop.framesLeft == 0) {
                if (!args.run.out.empty() && writeFrame(device, args.run.out))
                    std::printf("window: wrote %s (%dx%d on %s)\n", args.run.out.c_str(),
                                device.width(), device.height(), device.adapterName().c_str());
                loop.running = false;
            }
            double sleepMs = 0;
            // With vsync on paceFrame answers false, so its sleep is never added to the refresh
            // wait above.
            if (paceFrame(pacing, view->options.vsync, view->options.fpsLimit, nanosecondsNow(),
                          sleepMs))
                sleepPrecise(sleepMs);
            ++loop.titleFrames;
            const double frameMs = advance * 1000.0;
            loop.worst = std::max(loop.worst, frameMs);
            if (args.run.frames > 0) loop.frameTimes.push_back(float(frameMs));
            loop.title(clock.seconds());
        }
        printFrameStatistics(loop.frameTimes, "window");
        result.code = ExitCode::Success;
        result.afterwards = view->relaunchRequested ? Afterwards::Relaunch : Afterwards::Exit;
        // Freed by hand while the device is still open, and after relaunchRequested has been read.
        view.reset();
    }
    window.destroy();
    return result;
}

} // namespace kr::app
