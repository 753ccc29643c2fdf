// Easing curves, hex colours and the value of colour and opacity tracks.
#include "ui/style.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

// Turns style words and hex text into easing kinds and colours, and works out what an animated
// colour or opacity shows at a given moment. A track's at method gets its elapsed share from
// trackProgress, which bends it through ease, and mixes from and to by the result. Nothing is
// stored between calls, so the same time gives the same value.
Easing easingByName(std::string_view word, Easing fallback) {
    if (word == "linear") return Easing::Linear;
    if (word == "in") return Easing::In;
    if (word == "out") return Easing::Out;
    if (word == "inout" || word == "in-out") return Easing::InOut;
    if (word == "back") return Easing::Back;
    return fallback;
}

float ease(Easing kind, float progress) {
    float p = std::clamp(progress, 0.0f, 1.0f);
    // std::clamp passes NaN through, so it is set to the start here.
    if (std::isnan(progress)) p = 0;
    switch (kind) {
    case Easing::In:
        return p * p * p;
    case Easing::Out: {
        float q = 1 - p;
        return 1 - q * q * q;
    }
    case Easing::InOut: {
        if (p < 0.5f) return 4 * p * p * p;
        float q = 2 - 2 * p;
        return 1 - q * q * q / 2;
    }
    case Easing::Back: {
        float t = p - 1;
        // Runs past 1 before settling: progress 0.5 gives about 1.09.
        return 1 + 2.70158f * t * t * t + 1.70158f * t * t;
    }
    default:
        return p;
    }
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Progress of a track at `now`, eased; 1 when it has no duration.
float trackProgress(double start, float durationMs, Easing easing, double now) {
    if (durationMs <= 0) return 1;
    // Times are in seconds, the duration in milliseconds: 0.05 s into 200 ms gives 0.25.
    double p = (now - start) * 1000.0 / durationMs;
    return ease(easing, static_cast<float>(std::clamp(p, 0.0, 1.0)));
}

} // namespace

bool parseHexColor(std::string_view text, Color& out) {
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
    Color c = 0;
    for (std::size_t i = 1; i < text.size(); i += 2) {
        int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first pair goes to the lowest byte, so #FF8000 becomes 0xFF0080FF once full alpha is
        // added.
        c |= static_cast<Color>(hi * 16 + lo) << (8 * ((i - 1) / 2));
    }
    if (text.size() == 7) c |= 0xFF000000u;
    out = c;
    return true;
}

Color ColorTrack::at(double now) const {
    float k = trackProgress(start, durationMs, easing, now);
    if (durationMs <= 0) return to;
    Color out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float a = static_cast<float>((from >> shift) & 0xFF),
              b = static_cast<float>((to >> shift) & 0xFF);
        // The Back curve can carry a channel past 255, which would spill into the next one.
        float v = std::clamp(std::round(a + (b - a) * k), 0.0f, 255.0f);
        out |= static_cast<Color>(v) << shift;
    }
    return out;
}

float FadeTrack::at(double now) const {
    if (durationMs <= 0) return to;
    return from + (to - from) * trackProgress(start, durationMs, easing, now);
}

} // namespace kr::ui
