// Auto-walk: kr.game.walkTo's A* search over the tiles the map scene can
// enter (eight directions, step costs in milliseconds of walking, an octile
// heuristic, a box of 16 tiles around start and goal), and the per-tick
// steering that follows the path and searches again after refusals and
// corrections, at most three times without a step in between.
#include "gameapi/game_api.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <queue>

namespace kr::script {

namespace {

constexpr int kDefaultSpeed = 220;
constexpr std::int64_t kFarthest = 64;    // tiles from start to goal, either axis
constexpr std::int64_t kMargin = 16;      // tiles of the box around start and goal
constexpr std::int64_t kLastTile = 65535; // tile coordinates run 0..65535
constexpr std::int32_t kMostClosed = 20000;
constexpr int kMostReach = 16;
constexpr int kSearchesInRow = 3;
constexpr double kDiagonal = 1.8;

// Walking directions: north, east, south, west, then the diagonals.
constexpr int kDx[8] = {0, 1, 0, -1, 1, 1, -1, -1};
constexpr int kDy[8] = {-1, 0, 1, 0, -1, 1, 1, -1};

constexpr std::uint8_t kUnasked = 0, kOpen = 1, kBlocked = 2;

// An open-list entry in one 128-bit integer: the bits of f (a non-negative
// double, whose bits order as the number does) above the push's sequence
// number above the tile index (below 2^24: a box holds at most 97 x 97
// tiles). The smallest entry is the smallest f, then the earliest push.
using Open = unsigned __int128;

Open entry(double f, std::uint64_t sequence, std::int32_t tile) {
    return Open(std::bit_cast<std::uint64_t>(f)) << 64 | (sequence << 24 | std::uint64_t(tile));
}
std::int32_t tileOf(Open e) { return std::int32_t(std::uint64_t(e) & 0xFFFFFF); }

std::int64_t distance(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
    return std::max(std::llabs(ax - bx), std::llabs(ay - by));
}

bool onMap(std::int64_t x, std::int64_t y) {
    return x >= 0 && x <= kLastTile && y >= 0 && y <= kLastTile;
}

// The search over one box; tiles are numbered row by row within it.
class Search {
  public:
    Search(std::int64_t sx, std::int64_t sy, std::int64_t gx, std::int64_t gy, int floor, int speed,
           int reach, bool goalOpen, const GameApi::TileQuery& query)
        : sx_(sx), sy_(sy), gx_(gx), gy_(gy), floor_(floor), speed_(speed), reach_(reach),
          query_(query) {
        x0_ = std::max<std::int64_t>(std::min(sx, gx) - kMargin, 0);
        y0_ = std::max<std::int64_t>(std::min(sy, gy) - kMargin, 0);
        width_ = std::min<std::int64_t>(std::max(sx, gx) + kMargin, kLastTile) - x0_ + 1;
        height_ = std::min<std::int64_t>(std::max(sy, gy) + kMargin, kLastTile) - y0_ + 1;
        unit_ = std::trunc(1e5 / speed + 0.5);
        within_ = goalOpen ? reach : std::max(reach, 1);
        std::size_t n = std::size_t(width_ * height_);
        cost_.assign(n, -1.0);
        parent_.assign(n, -1);
        closed_.assign((n + 63) / 64, 0);
        asked_.assign(n, kUnasked);
        stepCost_.resize(n * 2);
    }

    bool run(std::vector<GameApi::Step>& out) {
        std::int32_t start = index(sx_, sy_);
        cost_[std::size_t(start)] = 0;
        std::uint64_t sequence = 0;
        open_.push(entry(heuristic(sx_, sy_), sequence++, start));
        std::int32_t closedCount = 0;
        while (!open_.empty()) {
            if (closedCount >= kMostClosed) return false;
            std::int32_t tile = tileOf(open_.top());
            open_.pop();
            if (isClosed(tile)) continue;
            close(tile);
            ++closedCount;
            std::int64_t x = x0_ + tile % width_, y = y0_ + tile / width_;
            if (distance(x, y, gx_, gy_) <= within_) return trace(tile, out);
            for (int i = 0; i < 8; ++i) expand(tile, x + kDx[i], y + kDy[i], i, sequence);
        }
        return false;
    }

  private:
    std::int32_t index(std::int64_t x, std::int64_t y) const {
        return std::int32_t((y - y0_) * width_ + (x - x0_));
    }
    bool inBox(std::int64_t x, std::int64_t y) const {
        return x >= x0_ && y >= y0_ && x < x0_ + width_ && y < y0_ + height_;
    }
    bool isClosed(std::int32_t t) const { return (closed_[std::size_t(t) / 64] >> (t % 64)) & 1u; }
    void close(std::int32_t t) { closed_[std::size_t(t) / 64] |= std::uint64_t(1) << (t % 64); }

    double heuristic(std::int64_t x, std::int64_t y) const {
        double hx = double(std::max<std::int64_t>(std::llabs(gx_ - x) - reach_, 0));
        double hy = double(std::max<std::int64_t>(std::llabs(gy_ - y) - reach_, 0));
        double lo = std::min(hx, hy), hi = std::max(hx, hy);
        return (hi - lo) * unit_ + lo * (unit_ * kDiagonal);
    }

    void expand(std::int32_t from, std::int64_t x, std::int64_t y, int direction,
                std::uint64_t& sequence) {
        if (!inBox(x, y)) return;
        std::int32_t t = index(x, y);
        if (isClosed(t)) return;
        if (!enterable(t, x, y)) return;
        double cost = cost_[std::size_t(from)] + stepCost_[std::size_t(t) * 2 + (direction >= 4)];
        double& known = cost_[std::size_t(t)];
        if (known >= 0 && !(cost < known)) return;
        known = cost;
        parent_[std::size_t(t)] = from;
        open_.push(entry(cost + heuristic(x, y), sequence++, t));
    }

    // The tile query's answer, asked once for each tile of the box, with the
    // durations of a straight and a diagonal step onto the tile.
    bool enterable(std::int32_t t, std::int64_t x, std::int64_t y) {
        std::uint8_t& known = asked_[std::size_t(t)];
        if (known == kUnasked) {
            std::uint16_t ground = 100;
            known = query_(int(x), int(y), floor_, ground) ? kOpen : kBlocked;
            double g = ground == 0 ? 100.0 : double(ground);
            stepCost_[std::size_t(t) * 2] = std::trunc(g * 1000.0 / speed_ + 0.5);
            stepCost_[std::size_t(t) * 2 + 1] = std::trunc(g * 1000.0 / speed_ * kDiagonal + 0.5);
        }
        return known == kOpen;
    }

    bool trace(std::int32_t tile, std::vector<GameApi::Step>& out) const {
        for (std::int32_t t = tile; parent_[std::size_t(t)] >= 0; t = parent_[std::size_t(t)]) {
            std::int32_t p = parent_[std::size_t(t)];
            out.push_back(
                {std::int32_t(t % width_ - p % width_), std::int32_t(t / width_ - p / width_)});
        }
        std::reverse(out.begin(), out.end());
        return true;
    }

    std::int64_t sx_, sy_, gx_, gy_;
    int floor_, speed_, reach_;
    const GameApi::TileQuery& query_;
    std::int64_t x0_ = 0, y0_ = 0, width_ = 0, height_ = 0, within_ = 0;
    double unit_ = 0;
    std::vector<double> cost_;
    std::vector<std::int32_t> parent_;
    std::vector<std::uint64_t> closed_;
    std::vector<std::uint8_t> asked_; // kUnasked, kOpen or kBlocked
    std::vector<double> stepCost_;    // straight and diagonal, by tile
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open_;
};

} // namespace

bool GameApi::findPath(int sx, int sy, int floor, int gx, int gy, int speed, const TileQuery& query,
                       std::vector<Step>& out, int reach) {
    out.clear();
    if (speed <= 0) speed = kDefaultSpeed;
    reach = std::clamp(reach, 0, kMostReach);
    if (!onMap(gx, gy) || !onMap(sx, sy)) return false;
    std::int64_t d = distance(sx, sy, gx, gy);
    if (d <= reach) return true;
    if (d > kFarthest) return false;
    std::uint16_t ground = 100;
    bool goalOpen = query(gx, gy, floor, ground);
    if (!goalOpen && d <= 1) return true;
    Search search(sx, sy, gx, gy, floor, speed, reach, goalOpen, query);
    return search.run(out);
}

int GameApi::walkingSpeed() const {
    int speed = link ? int(link->stats().speed) : 0;
    return speed > 0 ? speed : kDefaultSpeed;
}

void GameApi::walkStep(std::uint32_t steps, std::uint32_t refused, std::uint32_t corrections,
                       int& dx, int& dy) {
    if (dx != 0 || dy != 0) {
        path.clear();
        pathStarted = false;
        return;
    }
    if (path.empty()) {
        pathStarted = false;
        return;
    }
    if (!pathStarted) {
        stepsSeen = steps, refusedSeen = refused, correctionsSeen = corrections;
        pathStarted = true;
    }
    if (corrections != correctionsSeen) {
        stepsSeen = steps, refusedSeen = refused, correctionsSeen = corrections;
        searchAgain();
    } else {
        if (steps != stepsSeen) {
            stepsSeen = steps;
            searchesInRow = 0;
            path.erase(path.begin());
        }
        if (refused != refusedSeen) {
            refusedSeen = refused;
            searchAgain();
        }
    }
    if (!path.empty()) dx = path.front().dx, dy = path.front().dy;
}

void GameApi::searchAgain() {
    path.clear();
    if (++searchesInRow > kSearchesInRow) return;
    if (!viewpoint || !tileQuery) return;
    int x = 0, y = 0, floor = 0;
    viewpoint(x, y, floor);
    if (floor != goal.floor) return;
    findPath(x, y, floor, goal.x, goal.y, walkingSpeed(), tileQuery, path, goal.reach);
}

void GameApi::walkTo(Call& call) {
    if (!viewpoint || !tileQuery) return call.fail("kr.game.walkTo: there is no map");
    int gx = 0, gy = 0, gz = 0;
    if (!readPos(call.arg(1), gx, gy, gz)) return call.fail("kr.game.walkTo(pos)");
    int sx = 0, sy = 0, sz = 0;
    viewpoint(sx, sy, sz);
    path.clear();
    pathStarted = false;
    if (gz != sz) return;
    int reach = int(kw::script::toInteger(call.number(2, 0), 0, kMostReach, 0));
    if (!findPath(sx, sy, sz, gx, gy, walkingSpeed(), tileQuery, path, reach)) return;
    goal = {gx, gy, gz, reach};
    searchesInRow = 0;
    call.push(Value(double(path.size())));
}

void GameApi::walking(Call& call) {
    double sent = link ? double(link->unconfirmedSteps()) : 0.0;
    call.push(Value(sent + double(path.size())));
    call.push(Value(double(path.size())));
}

} // namespace kr::script
