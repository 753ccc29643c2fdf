// The robot run: a headless device, one application object, a fixed number
// of frames at a fixed step with scripted clicks, then the report of the
// frames, the connection, the sound and the phase times on standard output,
// and the last frame written to the --out file.
#include "app/robot_run.hpp"

#include "app/capture.hpp"
#include "app/clock.hpp"
#include "app/frame_statistics.hpp"
#include "app/view.hpp"
#include "net/message_table.hpp"

#include <algorithm>
#include <cstdio>

namespace kr::app {

namespace {

constexpr std::int64_t kLateNs = 250'000'000; // an online run gives up catching up past this

// One entry per played frame in each list, added together in runFrames; report takes the length of
// `update` as the number of frames played.
struct FrameTimes {
    std::vector<float> update, draw, send, processor;
};

// Asks the link's own systems first, then the fixed message table. An id unknown to both is
// printed low byte first, so 0x1234 becomes "0x3412".
std::string messageName(const net::WorldLink& link, std::uint32_t id) {
    if (const std::string* name = link.systems().messageName(id)) return *name;
    if (const net::MessageInfo* info = net::findMessage(id)) return std::string(info->name);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x%02x", id & 0xFF, (id >> 8) & 0xFF);
    return hex;
}

template <class Map, class Name>
std::string byBytes(const Map& counts, Name name) {
    // The map is copied into a list because it cannot be sorted by its values in place.
    std::vector<std::pair<typename Map::key_type, net::WorldLink::MessageCount>> list(
        counts.begin(), counts.end());
    // Largest byte total first; the stable sort leaves equal totals in the order the map gave
    // them.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
    std::string text;
    for (const auto& [id, c] : list)
        text +=
            " " + name(id) + " " + std::to_string(c.count) + "x " + std::to_string(c.bytes) + " B;";
    return text;
}

using ull = unsigned long long;

// The lines of an online run; false when the link failed.
bool reportOnline(const View& view) {
    const net::WorldLink& link = view.link;
    // A closed link prints only its error, to standard error, and none of the counters below.
    if (link.state() == net::WorldLink::closed) {
        std::fprintf(stderr, "robot: connection failed: %s\n", link.errorText().c_str());
        return false;
    }
    const net::WorldLink::Counters& c = link.counters();
    // The casts to ull match the %llu formats whatever the counters' own types are. A view without
    // a scene reports 0 corrections.
    std::printf("robot: online as %u, in the world %.0f ms after connecting; %llu chunks offered: "
                "%llu from the cache, %llu from the server (%llu KB); %llu entities; %llu steps "
                "sent, %llu refused, %u corrections; %llu tiles changed, %llu lines heard; %llu KB "
                "in (%llu frames), %llu bytes out\n",
                link.ownId(), c.entryTime * 1000, ull(c.chunksOffered), ull(c.chunksFromCache),
                ull(c.chunksFromServer), ull(c.chunkBytes / 1024), ull(c.entities),
                ull(c.stepsSent), ull(c.stepsRefused),
                view.scene ? view.scene->counters().corrections : 0u, ull(c.tilesChanged),
                ull(c.linesHeard), ull(c.bytesIn / 1024), ull(c.framesIn), ull(c.bytesOut));
    std::printf("robot: %llu effects, %llu missiles, %llu numbers; bridge %llu in, %llu out; %llu "
                "requests; %llu windows opened\n",
                ull(c.effects), ull(c.missiles), ull(c.numbers), ull(c.bridgeIn), ull(c.bridgeOut),
                ull(c.requests), ull(c.windowsOpened));
    std::printf("robot: %llu strikes with %llu hits; game systems %llu in, %llu out (definitions "
                "%s); %llu chunks of overlays\n",
                ull(c.strikes), ull(c.hits), ull(c.systemsIn), ull(c.systemsOut),
                link.systemsMatch() ? "agree" : "none or differ", ull(c.overlayChunks));
    if (c.drops > 0)
        std::printf("robot: %llu drops, %llu back in (%llu tries), the last %.0f ms after the "
                    "drop; %llu pongs\n",
                    ull(c.drops), ull(c.backIn), ull(c.tries), c.lastOutage * 1000, ull(c.pongs));
    if (link.manifestSeen()) {
        // An own id of 0 never counts as the same data, even if the server also sent 0.
        const std::uint64_t own = link.settings().dataId;
        std::printf("robot: game data of the server %016llx, %s\n", ull(link.serverDataId()),
                    own != 0 && own == link.serverDataId() ? "the same as the client's"
                                                           : "not the client's");
    }
    std::printf("robot: by message:%s\n", byBytes(c.byMessage, [&](std::uint32_t id) {
                                              return messageName(link, id);
                                          }).c_str());
    if (!c.byBridgeOp.empty())
        std::printf("robot: bridge by opcode:%s\n", byBytes(c.byBridgeOp, [](std::uint8_t op) {
                                                        return std::to_string(op);
                                                    }).c_str());
    return true;
}

// The audio line; false when the asked mix file was not written whole.
bool reportAudio(View& view, const Arguments& args) {
    if (view.audio.soundCount() == 0) return true;
    // Noted before closing, so that a mix that was never open can be told from one that failed on
    // close.
    const bool wasOpen = view.audio.isOpen();
    const audio::MixerStats mixer = view.audio.mixerStats();
    // Counts 48000 frames to a second, so 96000 mixed frames print as 2.000 s.
    const double mixed = double(view.audio.mixedFrames()) / 48000.0;
    const std::uint64_t segments = view.audio.maxSegments();
    std::string error;
    const bool closed = view.audio.close(error);
    // The file counts as written only if one was asked for, the audio was open and close
    // succeeded.
    const bool written = !args.audio.audioOut.empty() && wasOpen && closed;
    std::printf("robot: audio %.3f s mixed, at most %u voices at once, %llu gave way, %llu "
                "stalls, at most %zu stream segments in memory%s%s\n",
                mixed, mixer.peakVoices, ull(mixer.stolen), ull(mixer.starved),
                std::size_t(segments), written ? "; mix written to " : "",
                written ? args.audio.audioOut.c_str() : "");
    if (args.audio.audioOut.empty() || written) return true;
    // A capture that did not even open was reported by the loading.
    if (wasOpen) std::fprintf(stderr, "audio: cannot write %s\n", args.audio.audioOut.c_str());
    return false;
}

void reportTimes(const View& view, const Arguments& args, const FrameTimes& t) {
    // The total is printed only for a run with an interface file; the parts below are printed in
    // any case, indented under what they belong to.
    if (!args.files.ui.empty())
        printFrameStatistics(t.processor, "robot: the processor's part of a frame");
    printFrameStatistics(t.update, "robot:   update");
    printFrameStatistics(t.draw, "robot:   draw");
    printFrameStatistics(view.phaseTimes.map, "robot:     the map");
    printFrameStatistics(view.phaseTimes.interface, "robot:     the interface");
    printFrameStatistics(view.phaseTimes.scripts, "robot:       the scripts");
    printFrameStatistics(view.phaseTimes.drawing, "robot:       drawing it");
    printFrameStatistics(view.phaseTimes.drawingLaidOut,
                         "robot:       drawing it when something changed");
    printFrameStatistics(t.send, "robot:   send");
}

// The scripted click's event of frame i, if it has one.
bool clickOf(const std::vector<Click>& clicks, std::int32_t i, InputEvent& out) {
    // Each click owns ten frames and uses the first three: click 0 moves at frame 10, presses at
    // 11 and releases at 12, then click 1 starts at 20. Frames before 10 have no click, and a run
    // of 20 frames plays only click 0.
    if (i < 10) return false;
    const std::size_t k = std::size_t(i / 10 - 1);
    const std::int32_t phase = i % 10;
    if (k >= clicks.size() || phase >= 3) return false;
    static constexpr EventType kinds[3] = {EventType::PointerMove, EventType::ButtonDown,
                                           EventType::ButtonUp};
    out = {};
    out.type = kinds[phase];
    out.x = clicks[k].x;
    out.y = clicks[k].y;
    out.code = int(Button::Left);
    return true;
}

// Frames 0 to --frames - 1; the count of scripted pointer events taken.
std::int32_t runFrames(View& view, render::Device& device, const Arguments& args,
                       const std::vector<Click>& clicks, FrameTimes& times) {
    Stopwatch clock;
    clock.startFixed();
    // Kept in whole microseconds, and the seconds are derived from that number so that both agree:
    // 20 ms gives 20000 and 0.02. A fraction of a microsecond is cut off.
    const std::int64_t stepUs = static_cast<std::int64_t>(args.run.stepMs * 1000);
    const double stepSeconds = double(stepUs) / 1e6;
    std::int32_t taken = 0;
    std::int64_t deadline = 0;
    bool paced = false;
    std::vector<InputEvent> events;
    std::vector<std::string> kept;
    for (std::int32_t i = 0; i < args.run.frames; ++i) {
        InputEvent click;
        // Counts only the events that routeEvent accepted; report sets this number against the
        // total scripted.
        if (clickOf(clicks, i, click) && view.routeEvent(click)) ++taken;
        view.robotFlow.takeRobotHands();
        // Swapping takes the queued input without copying it. `events` is emptied at the end of
        // each round, so the queue gets back an empty list.
        events.swap(view.robotFlow.robotInput);
        view.padFlow.takeInput(events);
        // Cleared before the events are routed, so input queued by the routing itself is kept for
        // the next frame.
        view.robotFlow.robotInput.clear();
        // Each event is offered in turn to routeEvent and escape, and reaches offlineKey only when
        // both decline it.
        for (const InputEvent& e : events)
            if (!view.routeEvent(e) && !view.escape(e)) view.offlineKey(e);
        events.clear();

        clock.step = stepUs;
        clock.advance();
        const double t0 = threadMilliseconds();
        // The view gets the fixed step, not the time the last frame really took, so slow frames do
        // not lengthen its steps.
        view.tick(clock.seconds(), stepSeconds, nullptr);
        const double t1 = threadMilliseconds();
        device.beginFrame(0xff000000);
        view.draw(device);
        const double t2 = threadMilliseconds();
        device.endFrame();
        // Falls before the last time reading, so its cost counts as part of `send`.
        view.siteFlow.keepPhoto(device);
        const double t3 = threadMilliseconds();
        times.update.push_back(float(t1 - t0));
        times.draw.push_back(float(t2 - t1));
        times.send.push_back(float(t3 - t2));
        // Covers the whole span from t0 to t3, so it is the sum of update, draw and send. Writing
        // captures and sleeping come later and are left out.
        times.processor.push_back(float(t3 - t0));

        // Names asked for while this frame ran; the next frame's go to a new list.
        kept.swap(view.robotFlow.captureNames);
        for (const std::string& name : kept) {
            if (writeFrame(device, name)) {
                std::printf("robot: frame %d kept in %s\n", i, name.c_str());
            } else {
                // Flushed first so that, when both streams go to one log, the error follows the
                // lines printed before it.
                std::fflush(stdout);
                std::fprintf(stderr, "capture: cannot write %s\n", name.c_str());
            }
        }
        kept.clear();
        // Checked after the times are stored and the captures written, so the frame that asked to
        // quit is still counted.
        if (view.quitRequested) break;

        // An offline run has no one to keep pace with and starts the next frame at once.
        if (!view.online) continue;
        if (view.link.state() == net::WorldLink::closed) break;
        const std::int64_t stepNs = stepUs * 1000;
        std::int64_t nowNs = nanosecondsNow();
        // Pacing starts at the end of the first online frame, so the time spent before it does not
        // count as lag.
        if (!paced) {
            deadline = nowNs;
            paced = true;
        }
        // The deadline moves by exactly one step, not from the current time, so delays do not add
        // up. With 20 ms steps, a frame taking 25 ms ends 5 ms late and does not sleep; if the
        // next takes 10 ms, it sleeps the remaining 5 ms and is back on schedule.
        deadline += stepNs;
        if (deadline > nowNs)
            sleepPrecise(double(deadline - nowNs) / 1e6);
        else if (nowNs - deadline > kLateNs)
            deadline = nowNs;
    }
    return taken;
}

// The report after the frames, then the --out file. The frames named are
// those played: a module or a closed link may end the run before --frames.
ExitCode report(View& view, render::Device& device, const Arguments& args, std::int32_t taken,
                std::size_t clicks, const FrameTimes& times) {
    const render::Device::Stats last = device.frameStats();
    const auto played = std::int32_t(times.update.size());
    std::printf("robot: %d frames of %dx%d on %s, last frame %u quads in %u batches; %s\n", played,
                device.width(), device.height(), device.adapterName().c_str(), last.quads,
                last.batches, view.describeScene().c_str());
    // A failed connection ends the report here: no audio or time lines follow, and the --out file
    // is not written.
    if (view.online && !reportOnline(view)) return ExitCode::Failure;
    // An audio failure only sets the exit code, so the remaining lines and the --out file still
    // follow.
    ExitCode code = reportAudio(view, args) ? ExitCode::Success : ExitCode::Failure;
    reportTimes(view, args, times);
    // Three events per scripted click, including clicks whose frames were never reached, so
    // `taken` can be lower though nothing was declined.
    std::printf("robot: interface took %d of %zu pointer events, %u actions, %zu layouts in %d "
                "frames\n",
                taken, 3 * clicks, view.uiEvents, std::size_t(view.ui.layoutCount()), played);
    // Script errors fail the run only under the strict option; without it this line is not
    // printed.
    if (args.run.strict && view.scriptErrors > 0) {
        std::printf("robot: %u script errors\n", view.scriptErrors);
        code = ExitCode::Failure;
    }
    if (!args.run.out.empty()) {
        if (writeFrame(device, args.run.out)) {
            std::printf("robot: wrote %s\n", args.run.out.c_str());
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "capture: cannot write %s\n", args.run.out.c_str());
            code = ExitCode::Failure;
        }
    }
    return code;
}

} // namespace

// Reads pairs separated by ';', so "10,20;30,40" gives two clicks. A piece that does not yield two
// integers is skipped without an error, and so is the empty piece after a final ';'.
std::vector<Click> parseClicks(std::string_view text) {
    std::vector<Click> clicks;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::int32_t pair[2] = {0, 0};
        // Without a further ';' find returns npos, which min turns into the end of the text.
        const std::size_t end = std::min(text.find(';', at), text.size());
        if (scanIntegers(text.substr(at, end - at), ',', pair) == 2)
            clicks.push_back({pair[0], pair[1]});
        // Stops after the last piece; going on would only step past the end of the text.
        if (end >= text.size()) break;
        at = end + 1;
    }
    return clicks;
}

ExitCode runRobot(Arguments& args) {
    render::Device device;
    std::string error;
    if (!device.open({nullptr, args.run.width, args.run.height, args.run.software, true}, error)) {
        std::fprintf(stderr, "renderer: %s\n", error.c_str());
        return ExitCode::Failure;
    }
    ExitCode code = ExitCode::Success;
    {
        // Lives in an inner block, so the view is destroyed while the device it was loaded with
        // still exists.
        auto view = std::make_unique<View>();
        if (!view->load(args, device)) return ExitCode::Failure;
        // Wiped as soon as loading is done, before any frame runs; this is why `args` is not const
        // here.
        args.online.password.wipe();
        const std::vector<Click> clicks = parseClicks(args.run.clicks);
        FrameTimes times;
        const std::int32_t taken = runFrames(*view, device, args, clicks, times);
        // Runs inside the block because the report still reads the view and captures the last
        // frame from the device.
        code = report(*view, device, args, taken, clicks.size(), times);
    }
    return code;
}

} // namespace kr::app
