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

render::Color paletteColor(int c, std::uint8_t alpha) {
    c = std::clamp(c, 0, int(world::kWhiteLight));
    const std::uint32_t r = std::uint32_t(c / 36 % 6) * 51, g = std::uint32_t(c / 6 % 6) * 51,
                        b = std::uint32_t(c % 6) * 51;
    return r | g << 8 | b << 16 | std::uint32_t(alpha) << 24;
}

MapScene::MapScene(assets::Sprites& sprites, world::Source& source)
    : sprites_(sprites), source_(source), cache_(kCacheEntries) {
    weather.scale = 1;
    weather.viewSize = 1;
}

const assets::ObjectInfo* MapScene::item(std::uint16_t number) const {
    return sprites_.table().find(assets::ObjectKind::Items, number);
}

void MapScene::setCamera(int tx, int ty, int floor, std::uint16_t type, std::uint16_t pace) {
    x = tx;
    y = ty;
    fromX = tx;
    fromY = ty;
    z = clampFloor(floor);
    look = type;
    speed = pace ? pace : kDefaultSpeed;
    progress = 1.0;
    pendingChange = false;
}

void MapScene::jumpTo(int tx, int ty, int floor) {
    x = tx;
    y = ty;
    fromX = tx;
    fromY = ty;
    z = clampFloor(floor);
    ++counters_.corrections;
    progress = 1.0;
    pendingChange = false;
}

void MapScene::changeFloor(int delta) {
    if (progress < 1.0) return;
    const int target = z + delta;
    if (target >= 0 && target < world::kFloors) z = target;
}

MapScene::Position MapScene::position() const {
    if (viewpointSet) return viewpoint;
    return Position{x, y, z, fromX, fromY, progress};
}

double MapScene::effectSeconds(std::uint16_t effect) const {
    const assets::ObjectInfo* info = sprites_.table().find(assets::ObjectKind::Effects, effect);
    if (!info) return 0;
    return info->phases * (effect == 33 ? 0.3 : 0.075);
}

void MapScene::tick(double time, double seconds, int dx, int dy) {
    now = time;
    seconds = sane(seconds);
    const float f = float(1 - std::exp(-seconds / 0.22));
    for (auto& [module, list] : besidePictures) {
        for (BesidePicture& p : list) {
            p.currentX += (p.targetX - p.currentX) * f;
            p.currentY += (p.targetY - p.currentY) * f;
        }
    }
    double left = 0;
    if (progress < 1.0) {
        progress += seconds / stepSeconds;
        if (progress < 1.0) return;
        left = (progress - 1) * stepSeconds;
        progress = 1.0;
        if (pendingChange) {
            x = pendingX;
            y = pendingY;
            z = pendingZ;
            pendingChange = false;
        }
        fromX = x;
        fromY = y;
    }
    dx = std::clamp(dx, -1, 1);
    dy = std::clamp(dy, -1, 1);
    if (dx == 0 && dy == 0) return;
    if (dy < 0) direction = 0;
    if (dy > 0) direction = 2;
    if (dx > 0) direction = 1;
    if (dx < 0) direction = 3;
    if (look == 0) { // a free camera goes anywhere inside the world at once
        x = clampCoordinate(x + dx);
        y = clampCoordinate(y + dy);
        fromX = x;
        fromY = y;
        return;
    }
    std::uint16_t ground = 100;
    if (!walkable(x + dx, y + dy, z, ground)) {
        ++counters_.refused;
        return;
    }
    if (mayStep && !mayStep()) {
        ++counters_.held;
        return;
    }
    const double k = dx != 0 && dy != 0 ? 1.8 : 1.0;
    const double ms =
        std::floor(double(ground) * 1000 / double(speed ? speed : kDefaultSpeed) * k + 0.5);
    // At least a millisecond, so that progress always grows and the step ends.
    stepSeconds = std::max(ms, 1.0) / 1000;
    fromX = x;
    fromY = y;
    x += dx;
    y += dy;
    pendFloorChange();
    progress = std::min(left / stepSeconds, 0.99);
    ++counters_.steps;
    if (onStep) {
        if (pendingChange)
            onStep(dx, dy, pendingX, pendingY, pendingZ);
        else
            onStep(dx, dy, x, y, z);
    }
}

// The floor change of the tile just entered, when an item on it has a code.
void MapScene::pendFloorChange() {
    pendingChange = false;
    const std::uint8_t code = floorChangeAt(x, y, z);
    if (code == 0) return;
    int lx = 0, ly = 0, lz = 0;
    std::uint16_t ignored = 0;
    if (!landing(x, y, code, lx, ly, lz) || !walkable(lx, ly, lz, ignored)) return;
    ++counters_.floorChanges;
    pendingChange = true;
    pendingX = lx;
    pendingY = ly;
    pendingZ = lz;
}

// Where a floor-change code on (tx, ty) of the camera floor lands; false at
// the top or bottom of the world.
bool MapScene::landing(int tx, int ty, std::uint8_t code, int& lx, int& ly, int& lz) {
    lx = tx;
    ly = ty;
    if (code == 1) {
        if (z >= world::kFloors - 1) return false;
        lz = z + 1;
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
    if (z <= 0) return false;
    lz = z - 1;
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
    const double sx = x - (x - fromX) * (1 - progress);
    const double sy = y - (y - fromY) * (1 - progress);
    const double elapsed = now - lastFollow;
    lastFollow = now;
    const double hop = std::max(std::abs(tx - sx), std::abs(ty - sy));
    const bool animated = clampFloor(floor) == z && (hop <= 1 || (hop <= 5 && elapsed < 0.25));
    x = tx;
    y = ty;
    fromX = tx;
    fromY = ty;
    z = clampFloor(floor);
    ++counters_.corrections;
    progress = 1.0;
    pendingChange = false;
    if (!animated || (tx == sx && ty == sy)) return;
    if (tx != sx)
        direction = tx > sx ? 1 : 3;
    else
        direction = ty > sy ? 2 : 0;
    progress = 0;
    fromX = sx;
    fromY = sy;
    stepSeconds = std::clamp(elapsed, 0.04, 0.2);
}

} // namespace kr
