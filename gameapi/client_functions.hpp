// kr.client's controls of the client itself (a photo of the next frame, the
// frame rate and ping, the clipboard, hiding the interface with a notice,
// quitting, an interface scale that fits an area), kr.input.walking,
// kr.map.mouse and kr.game.turn, over fields the application owns.
#pragma once

#include "script/host.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace kr::script {

// The hidden-interface state: while `hidden`, the interface is neither drawn
// nor given pointer events; a non-empty notice shows until `until`.
struct HiddenInterface {
    bool& hidden;
    std::string& notice;
    double& until; // seconds of the frame clock
};

// The area a module wants the interface to fit, in pixels; 0 by 0 for none.
struct FrameFit {
    float& width;
    float& height;
    std::int32_t& owner; // the module that set it, 0 for none
};

struct ClientContext {
    Host& host;
    std::string& photoRequest; // the folder of the next photo; empty: none
    bool& quit;
    HiddenInterface hiddenState;
    FrameFit fit;
    const double& now;                  // the frame time in seconds
    const std::int32_t& fps;            // frames per second, as last measured
    const std::array<bool, 4>& walking; // held walking keys: north, east, south, west
    const std::int32_t& pointerX;       // the pointer in frame pixels
    const std::int32_t& pointerY;
    std::function<float()> scale = {}; // pixels per interface unit; empty: 1
    // The connection's round trip in microseconds; false offline or unmeasured.
    std::function<bool(std::int64_t&)> roundTrip = {};
    // The interface's clipboard writer; empty (robot runs): copy does nothing.
    std::function<void(const std::string&)> copy = {};
    // Picks the interface scale again after the fit changed.
    std::function<void()> relayout = {};
    // Turns the player's character (0 north .. 3 west).
    std::function<void(std::int32_t)> turn = {};
};

inline constexpr const char* kDefaultPhotoFolder = "DODavadi";
inline constexpr double kNoticeSeconds = 2.5;

// Offers kr.client.capture, kr.input.walking and kr.map.mouse.
void offerClientInput(ClientContext& context);
// Offers kr.client.stats, copy, hideInterface, interfaceHidden and
// kr.game.turn, in that order.
void offerClientControls(ClientContext& context);
// Offers kr.client.quit and the module-bound kr.client.fit.
void offerClientEnd(ClientContext& context);
// Clears the fit when its owner unloads; for Host::addCallback.
void releaseFit(ClientContext& context, std::int32_t module);

} // namespace kr::script
