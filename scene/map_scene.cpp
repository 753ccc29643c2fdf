// The map scene's camera and walking: setting and moving the camera, the
// walker's steps with their timing, floor changes by stairs and holes, the
// glide of a server move, and the palette colours the scene draws with.
#include "scene/map_scene.hpp"

#include <algorithm>
#include <cmath>

namespace kr {

namespace {

constexpr std::size_t kCacheEntries = 400;
constexpr std::uint16_t kDefaultSpeed = 220;

int clampFloor(int floor) { return std::clamp(floor, 0, world::kFloors - 1); }
int clampCoordinate(int v) { return std::clamp(v, 0, world::kMaxCoordinate); }
// Tick lengths that are not finite or negative count as no time.
double sane(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0; }

} // namespace

// For c = 180, 180 / 36 gives red step 5 (255) while 30 mod 6 and 180 mod 6 give 0, so the result
// is pure red.
render::Color paletteColor(int c, std::uint8_t alpha) {
    c = std::clamp(c, 0, int(world::kWhiteLight));
    const std::uint32_t r = std::uint32_t(c / 36 % 6) * 51, g = std::uint32_t(c / 6 % 6) * 51,
                        b = std::uint32_t(c % 6) * 51;
    return r | g << 8 | b << 16 | std::uint32_t(alpha) << 24;
}

// Both arguments are kept by reference and must outlive the scene.
MapScene::MapScene(assets::Sprites& sprites, world::Source& source)
    : sprites_(sprites), source_(source), cache_(kCacheEntries) {
    weather_.scale = 1;
    weather_.viewSize = 1;
}

const assets::ObjectInfo* MapScene::item(std::uint16_t number) const {
    return sprites_.table().find(assets::ObjectKind::Items, number);
}

// Leaves the camera at rest: start equals target, progress is 1 and a pending floor change is
// dropped. Only the floor is clamped; a pace of 0 means the default.
void MapScene::setCamera(int tx, int ty, int floor, std::uint16_t type, std::uint16_t pace) {
    x_ = tx;
    y_ = ty;
    fromX_ = tx;
    fromY_ = ty;
    z_ = clampFloor(floor);
    walker_.look = type;
    walker_.speed = pace ? pace : kDefaultSpeed;
    progress_ = 1.0;
    pendingChange_ = false;
}

// Rests the camera as setCamera does, but keeps the walker's look and speed and counts as a
// correction.
void MapScene::jumpTo(int tx, int ty, int floor) {
    x_ = tx;
    y_ = ty;
    fromX_ = tx;
    fromY_ = ty;
    z_ = clampFloor(floor);
    ++counters_.corrections;
    progress_ = 1.0;
    pendingChange_ = false;
}

// Ignored during a step or glide. A target outside the world leaves the floor as it is instead of
// being clamped.
void MapScene::changeFloor(int delta) {
    if (progress_ < 1.0) return;
    const int target = z_ + delta;
    if (target >= 0 && target < world::kFloors) z_ = target;
}

void MapScene::holdWalker() {
    if (walker_.speed == 0) walker_.speed = kDefaultSpeed;
}

void MapScene::setViewpoint(const Position& at) {
    viewpoint_ = at;
    viewpointSet_ = true;
}

MapScene::Position MapScene::position() const { return viewpointSet_ ? viewpoint_ : camera(); }

// An effect of 8 phases lasts 0.6 s, or 2.4 s as number 33; an unknown effect lasts 0.
double MapScene::effectSeconds(std::uint16_t effect) const {
    const assets::ObjectInfo* info = sprites_.table().find(assets::ObjectKind::Effects, effect);
    if (!info) return 0;
    return info->phases * (effect == 33 ? 0.3 : 0.075);
}

void MapScene::tick(double time, double seconds, int dx, int dy) {
    now_ = time;
    seconds = sane(seconds);
    // The share of the remaining distance covered this tick: 0 for no time, about 63% for 0.22 s.
    // The exponential makes two short ticks move a picture as far as one long one.
    const float f = float(1 - std::exp(-seconds / 0.22));
    for (auto& [module, list] : besidePictures_) {
        for (BesidePicture& p : list) {
            p.currentX += (p.targetX - p.currentX) * f;
            p.currentY += (p.targetY - p.currentY) * f;
        }
    }
    double left = 0;
    if (progress_ < 1.0) {
        progress_ += seconds / stepSeconds_;
        if (progress_ < 1.0) return;
        // Time past the step's end is carried into the next step, so walking speed does not depend
        // on the frame rate: 0.5 s steps at progress 1.1 leave 0.05 s.
        left = (progress_ - 1) * stepSeconds_;
        progress_ = 1.0;
        // The floor changes only now, so the walker is first seen arriving on the stair or hole.
        if (pendingChange_) {
            x_ = pendingX_;
            y_ = pendingY_;
            z_ = pendingZ_;
            pendingChange_ = false;
        }
        fromX_ = x_;
        fromY_ = y_;
    }
    dx = std::clamp(dx, -1, 1);
    dy = std::clamp(dy, -1, 1);
    if (dx == 0 && dy == 0) return;
    // Sideways input is tested last and wins on diagonals. The walker turns even when the step is
    // then refused or held.
    if (dy < 0) walker_.direction = 0;
    if (dy > 0) walker_.direction = 2;
    if (dx > 0) walker_.direction = 1;
    if (dx < 0) walker_.direction = 3;
    if (walker_.look == 0) { // a free camera goes anywhere inside the world at once
        x_ = clampCoordinate(x_ + dx);
        y_ = clampCoordinate(y_ + dy);
        fromX_ = x_;
        fromY_ = y_;
        return;
    }
    std::uint16_t ground = 100;
    if (!walkable(x_ + dx, y_ + dy, z_, ground)) {
        ++counters_.refused;
        return;
    }
    // Asked only once the tile is known to be walkable, so a blocked step never reaches the hook.
    if (mayStep && !mayStep()) {
        ++counters_.held;
        return;
    }
    // Ground 100 at speed 220 takes 455 ms straight and 818 ms diagonally.
    const double k = dx != 0 && dy != 0 ? 1.8 : 1.0;
    const double ms = std::floor(
        double(ground) * 1000 / double(walker_.speed ? walker_.speed : kDefaultSpeed) * k + 0.5);
    // At least a millisecond, so that progress always grows and the step ends.
    stepSeconds_ = std::max(ms, 1.0) / 1000;
    // The target becomes the position at once; only the shown position lags behind, from the old
    // tile.
    fromX_ = x_;
    fromY_ = y_;
    x_ += dx;
    y_ += dy;
    // Must follow the move, as it reads the tile at the new x_ and y_.
    pendFloorChange();
    // The cap keeps the new step unfinished, so a tick starts at most one step and drops any
    // further surplus.
    progress_ = std::min(left / stepSeconds_, 0.99);
    ++counters_.steps;
    // Called as the step starts, with the tile where it will end, including the landing of a
    // pending floor change.
    if (onStep) {
        if (pendingChange_)
            onStep(dx, dy, pendingX_, pendingY_, pendingZ_);
        else
            onStep(dx, dy, x_, y_, z_);
    }
}

// The floor change of the tile just entered, when an item on it has a code.
void MapScene::pendFloorChange() {
    pendingChange_ = false;
    const std::uint8_t code = floorChangeAt(x_, y_, z_);
    if (code == 0) return;
    int lx = 0, ly = 0, lz = 0;
    std::uint16_t ignored = 0;
    // With no usable landing, the walker simply stays on the tile entered.
    if (!landing(x_, y_, code, lx, ly, lz) || !walkable(lx, ly, lz, ignored)) return;
    ++counters_.floorChanges;
    pendingChange_ = true;
    pendingX_ = lx;
    pendingY_ = ly;
    pendingZ_ = lz;
}

// Where a floor-change code on (tx, ty) of the camera floor lands; false at
// the top or bottom of the world.
bool MapScene::landing(int tx, int ty, std::uint8_t code, int& lx, int& ly, int& lz) {
    lx = tx;
    ly = ty;
    if (code == 1) {
        if (z_ >= world::kFloors - 1) return false;
        lz = z_ + 1;
        // A stair below puts the walker on the side opposite to where climbing it leads. With code
        // 2 at (10, 10), going down lands on (10, 11), while going up lands on (10, 9).
        switch (floorChangeAt(tx, ty, lz)) {
        case 2:
            ++ly;
            break;
        case 3:
            --ly;
            break;
        case 4:
            --lx;
            break;
        case 5:
            ++lx;
            break;
        default:
            break;
        }
        return true;
    }
    if (z_ <= 0) return false;
    lz = z_ - 1;
    switch (code) {
    case 2:
        --ly;
        break;
    case 3:
        ++ly;
        break;
    case 4:
        ++lx;
        break;
    default:
        --lx;
        break;
    }
    return true;
}

void MapScene::follow(int tx, int ty, int floor) {
    // The shown position, so a correction in mid-step glides from where the walker is seen.
    const double sx = x_ - (x_ - fromX_) * (1 - progress_);
    const double sy = y_ - (y_ - fromY_) * (1 - progress_);
    const double elapsed = now_ - lastFollow_;
    lastFollow_ = now_;
    const double hop = std::max(std::abs(tx - sx), std::abs(ty - sy));
    // Up to one tile on the same floor glides; up to five do so only when calls come less than
    // 0.25 s apart. Anything else snaps.
    const bool animated = clampFloor(floor) == z_ && (hop <= 1 || (hop <= 5 && elapsed < 0.25));
    x_ = tx;
    y_ = ty;
    fromX_ = tx;
    fromY_ = ty;
    z_ = clampFloor(floor);
    ++counters_.corrections;
    progress_ = 1.0;
    pendingChange_ = false;
    // The camera already rests on the target here, so returning is the snap.
    if (!animated || (tx == sx && ty == sy)) return;
    if (tx != sx)
        walker_.direction = tx > sx ? 1 : 3;
    else
        walker_.direction = ty > sy ? 2 : 0;
    progress_ = 0;
    fromX_ = sx;
    fromY_ = sy;
    // The glide lasts as long as the gap between the last two calls, within limits: 0.1 s stays
    // 0.1, 1.5 s becomes 0.2. The lower limit also keeps tick from dividing by zero.
    stepSeconds_ = std::clamp(elapsed, 0.04, 0.2);
}

} // namespace kr
