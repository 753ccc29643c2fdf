// The sky of the scene: the current sky eased towards the one scripts ask
// for, the ground wetting in the rain and drying after it, lightning that
// fades and the marks it leaves, the ground-kind mask on the device, and the
// record the weather and ground passes draw from. Numbers from scripts are
// held to their ranges here, so that a NaN cannot stick in the sky.
#include "scene/map_scene.hpp"

#include <algorithm>
#include <cmath>

namespace kr {

namespace {

constexpr double kMaxStep = 0.5;      // seconds one update blends at most
constexpr double kBlendSeconds = 3.5; // 90 % of the way to the target
constexpr double kMarkSeconds = 22;   // how long a lightning mark lasts
constexpr double kMaskSeconds = 0.5;  // the mask is made again at least this often
constexpr std::size_t kMostMarks = 4;

float unit(float v) { return v >= 0 ? std::min(v, 1.0f) : 0.0f; } // NaN to 0

// The ten amounts of a sky, in field order.
template <typename S, typename F>
void eachAmount(S& a, F f) {
    f(a.rain), f(a.snow), f(a.sand), f(a.leaves), f(a.dark);
    f(a.fog), f(a.wind), f(a.cave), f(a.under), f(a.motes);
}

} // namespace

MapScene::Sky MapScene::checkedSky(Sky s) {
    eachAmount(s, [](float& v) { v = unit(v); });
    s.snowAnywhere = s.snowAnywhere ? 1 : 0;
    s.sandAnywhere = s.sandAnywhere ? 1 : 0;
    return s;
}

void MapScene::skyFlash(double strength) {
    const float v = unit(float(strength)) * (reduceMotion ? 0.3f : 1.0f);
    flash_ = std::max(flash_ >= 0 ? flash_ : 0.0f, v);
}

void MapScene::skyMark(int tx, int ty, int floor) {
    if (skyMarks_.size() >= kMostMarks) skyMarks_.erase(skyMarks_.begin());
    skyMarks_.push_back({tx, ty, floor, now_});
}

void MapScene::skyWet(double amount) { wetness_ = unit(float(amount)); }

void MapScene::blendSky(double dt) {
    skyTarget_ = checkedSky(skyTarget_);
    const float f = float(1 - std::exp(-2.3 * dt / kBlendSeconds));
    float* current[] = {&sky_.rain, &sky_.snow, &sky_.sand, &sky_.leaves, &sky_.dark,
                        &sky_.fog,  &sky_.wind, &sky_.cave, &sky_.under,  &sky_.motes};
    int i = 0;
    eachAmount(skyTarget_, [&](float target) {
        float& v = *current[i++];
        v = std::isfinite(v) ? v + (target - v) * f : target;
        if (std::abs(target - v) < 0.002f) v = target;
    });
    sky_.snowAnywhere = skyTarget_.snowAnywhere;
    sky_.sandAnywhere = skyTarget_.sandAnywhere;
    wetness_ = unit(wetness_ + float(dt * (sky_.rain > 0.05f ? sky_.rain / 45.0 : -1.0 / 240)));
    flash_ =
        std::max(std::isfinite(flash_) ? flash_ - (flash_ * 2.2f + 0.9f) * float(dt) : 0.0f, 0.0f);
}

void MapScene::updateSky(render::Device& device) {
    weather_ = render::Device::Weather{};
    weather_.scale = 1;
    weather_.viewSize = 1;
    const double dt = skyClock_ < 0 ? 0 : std::clamp(now_ - skyClock_, 0.0, kMaxStep);
    skyClock_ = now_;
    blendSky(dt >= 0 ? dt : 0); // a NaN time blends nothing
    if (groundKinds_.empty() && itemKinds_.empty() && numberKinds_.empty()) return;
    const Geometry g = geometry(view_.floor);
    const double s = g.s;
    const int X0 = g.x0 - 1, Y0 = g.y0 - 1;
    const int W = int(std::ceil(rect_[2] / s)) + 3, H = int(std::ceil(rect_[3] / s)) + 3;
    if (W <= 3 || H <= 3) return;
    updateMask(device, X0, Y0, W, H);
    fillWeather(g, X0, Y0, W, H);
    ageMarks(g);
}

void MapScene::updateMask(render::Device& device, int X0, int Y0, int W, int H) {
    const render::Texture held = maskTexture_.on(device);
    const bool sized = held.id != 0 && held.width == W && held.height == H;
    const bool stale = X0 != maskX_ || Y0 != maskY_ || view_.floor != maskFloor_ || maskTime_ < 0 ||
                       !(now_ - maskTime_ <= kMaskSeconds);
    if (sized && !stale) return;
    maskX_ = X0;
    maskY_ = Y0;
    maskTime_ = now_;
    maskFloor_ = view_.floor;
    kindMaskFrom(view_, X0, Y0, W, H);
    maskTexture_.upload(device, W, H, mask_);
}

void MapScene::fillWeather(const Geometry& g, int X0, int Y0, int W, int H) {
    render::Device::Weather& w = weather_;
    const double s = g.s;
    w.tiles = maskTexture_.texture();
    w.x = float(X0 * s - g.originX);
    w.y = float(Y0 * s - g.originY);
    w.w = float(W * s);
    w.h = float(H * s);
    w.worldX = float(std::fmod(g.originX / scale, 8192.0));
    w.worldY = float(std::fmod(g.originY / scale, 8192.0));
    w.scale = float(scale);
    w.middleX = rect_[0] + rect_[2] * 0.5f;
    w.middleY = rect_[1] + rect_[3] * 0.5f;
    w.viewSize = std::min(rect_[2], rect_[3]) / float(scale);
    w.seconds = float(std::fmod(now_, 3600.0));
    w.rain = sky_.rain, w.snow = sky_.snow, w.sand = sky_.sand, w.leaves = sky_.leaves;
    w.dark = sky_.dark, w.fog = sky_.fog, w.flash = std::min(0.6f, flash_), w.wind = sky_.wind;
    w.cave = sky_.cave, w.underWater = sky_.under, w.motes = sky_.motes;
    w.snowAnywhere = skyTarget_.snowAnywhere ? 1.0f : 0.0f;
    w.sandAnywhere = skyTarget_.sandAnywhere ? 1.0f : 0.0f;
    w.ground = false;
    w.wet = wetness_;
}

// Marks older than 22 s go, also while the camera is on another floor; kept
// marks of the camera floor fill the record's four places.
void MapScene::ageMarks(const Geometry& g) {
    std::size_t kept = 0;
    std::erase_if(skyMarks_,
                  [&](const SkyMark& m) { return !((now_ - m.time) / kMarkSeconds < 1); });
    for (const SkyMark& m : skyMarks_) {
        const std::size_t k = kept++;
        if (m.floor != view_.floor) continue;
        const double age = (now_ - m.time) / kMarkSeconds;
        render::Device::Weather::Mark& out = weather_.marks[k % 4];
        out.x = float(m.x * 32 + 16 - g.originX / scale + weather_.worldX);
        out.y = float(m.y * 32 + 16 - g.originY / scale + weather_.worldY);
        out.freshness = float(1 - std::max(age, 0.0));
        out.width = 13;
    }
}

} // namespace kr
