// Auto-walk: the search against a Python Dijkstra on seeded random grids,
// its bounds and ties, the steering that follows a path over the real map
// scene on the demo world, re-searches after refusals and hand walking.
#include "gameapi/game_api.hpp"
#include "scene/map_scene.hpp"
#include "tests/scene/demo_content.hpp"
#include "tests/scratch_folder.hpp"
#include "world/file_source.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

using kr::script::GameApi;
using Steps = std::vector<GameApi::Step>;

// A grid of ground speeds placed at (kLeft, kTop); 0 and everything outside block.
struct Grid {
    // The offset keeps map tiles and grid cells apart: tile (1013, 2010) is cell (13, 10), which
    // in a grid 60 wide is speed[613].
    static constexpr int kLeft = 1000, kTop = 2000;
    int width = 0, height = 0;
    std::vector<int> speed;
    int at(int x, int y) const {
        x -= kLeft, y -= kTop;
        // Outside counts as blocked, so a search cannot leave the grid.
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return speed[std::size_t(y * width + x)];
    }
    // The returned function holds a pointer to this grid. It sees later changes to speed, but the
    // grid must outlive it and stay at its address. The floor is ignored, and ground is left
    // untouched for a blocked tile.
    GameApi::TileQuery query() const {
        return [this](int x, int y, int, std::uint16_t& ground) {
            int s = at(x, y);
            if (s == 0) return false;
            ground = std::uint16_t(s);
            return true;
        };
    }
    // The milliseconds a path takes from (x, y).
    double cost(int x, int y, int v, const Steps& steps) const {
        // A step costs by the tile it enters, not the one it leaves, and is rounded to whole
        // milliseconds by itself. With ground 100 and speed 220, a straight step is 454.5, so 455,
        // and a diagonal one 818.2, so 818. Sums of whole numbers can be compared exactly.
        double total = 0;
        for (const GameApi::Step& s : steps) {
            x += s.dx, y += s.dy;
            double f = s.dx != 0 && s.dy != 0 ? 1.8 : 1.0;
            total += std::trunc(at(x, y) * 1000.0 / v * f + 0.5);
        }
        return total;
    }
};

Grid openGrid(int w, int h) {
    Grid g;
    g.width = w, g.height = h;
    g.speed.assign(std::size_t(w * h), 100);
    return g;
}

std::vector<std::string> runOracle(const std::string& input) {
    // Without the variable the script is looked for under the current directory.
    const char* source = std::getenv("KW_SOURCE_DIR");
    std::string script = std::string(source ? source : ".") + "/tests/gameapi/dijkstra_oracle.py";
    const kwtest::ScratchFolder scratch("gameapi-grids");
    const std::string file = scratch.file("grids.txt");
    // The unnamed stream closes at the end of the statement, so the grids are fully written before
    // Python reads them.
    std::ofstream(file) << input;
    std::vector<std::string> out;
    // If python3 cannot start, the shell still opens the pipe and it gives no lines. The result is
    // then empty, and the caller's size check reports it.
    FILE* p = popen(("python3 " + script + " < " + file).c_str(), "r");
    if (!p) return out;
    // One answer per line, with room for 63 characters. A longer line would be split into two
    // entries and upset the count.
    char line[64];
    while (std::fgets(line, sizeof line, p)) out.emplace_back(line, std::strcspn(line, "\n"));
    pclose(p);
    return out;
}

TEST(AutoWalkSearch, CostsEqualDijkstraOnRandomGrids) {
    // Walking speeds whose straight and diagonal units are whole, so that the
    // heuristic never overestimates.
    const int speeds[] = {100, 200, 250, 400};
    // A fixed seed gives the same 40 grids on each run. Adding or moving a draw changes all the
    // grids that follow it.
    std::mt19937 random(20261227);
    std::string input;
    std::vector<double> found; // -1 for no path
    for (int n = 0; n < 40; ++n) {
        Grid g = openGrid(24, 20);
        for (int& s : g.speed) {
            // Three tiles in ten are blocked, three have speed 100, and four have a speed from 100
            // to 499.
            int r = int(random() % 10);
            s = r < 3 ? 0 : r < 6 ? 100 : 100 + int(random() % 400);
        }
        int sx = int(random() % 24), sy = int(random() % 20), gx = int(random() % 24),
            gy = int(random() % 20);
        // Both ends are opened after the fill. A blocked goal would let the path end beside it,
        // and its cost would no longer be the cost of reaching the goal.
        g.speed[std::size_t(sy * 24 + sx)] = 100;
        g.speed[std::size_t(gy * 24 + gx)] = 150;
        int v = speeds[n % 4];
        Steps steps;
        bool ok = GameApi::findPath(Grid::kLeft + sx, Grid::kTop + sy, 7, Grid::kLeft + gx,
                                    Grid::kTop + gy, v, g.query(), steps, 0);
        // The cost is compared rather than the steps, since two different paths may be equally
        // short.
        found.push_back(ok ? g.cost(Grid::kLeft + sx, Grid::kTop + sy, v, steps) : -1);
        // The oracle gets cells without the map offset: one header line with size, speed, start
        // and goal, then one line per row.
        input += "grid 24 20 " + std::to_string(v) + " " + std::to_string(sx) + " " +
                 std::to_string(sy) + " " + std::to_string(gx) + " " + std::to_string(gy) + "\n";
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 24; ++x)
                input += std::to_string(g.speed[std::size_t(y * 24 + x)]) + " ";
            input += "\n";
        }
    }
    std::vector<std::string> oracle = runOracle(input);
    // A fatal check, because the loop below indexes both lists together.
    ASSERT_EQ(oracle.size(), found.size());
    int unreachable = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        if (oracle[i] == "none") {
            ++unreachable;
            EXPECT_EQ(found[i], -1);
        } else {
            EXPECT_EQ(found[i], std::stod(oracle[i]));
        }
    }
    EXPECT_LT(unreachable, 20); // the grids mostly have a way through
}

TEST(AutoWalkSearch, BoundsReachAndTies) {
    Grid open = openGrid(200, 200);
    Grid walled = openGrid(200, 200);
    // From the middle there are 99 tiles to the east edge, so a goal 65 away is refused for its
    // distance and not for lying outside the grid.
    const int sx = Grid::kLeft + 100, sy = Grid::kTop + 100;
    walled.speed[std::size_t(100 * 200 + 101)] = 0; // east of the start
    walled.speed[std::size_t(100 * 200 + 105)] = 0; // five east
    struct Case {
        const char* name;
        const Grid* grid;
        int dx, dy, reach;
        bool found;
        // An empty list leaves the exact path open, for instance where several are equally good;
        // the count is compared in either case.
        Steps steps; // checked when not empty
        std::size_t count;
    };
    // Reach goes by the larger of the two distances, so a goal at (16, 16) is within it. Past the
    // block, the ways by north and by south each take two diagonals, 818 + 818 ms, and the tie
    // must go north. Blocked goals are met from beside: at 1 tile the start is already there, with
    // 0 steps, and at 5 tiles the path has 4.
    const Case cases[] = {
        {"the goal is the start", &open, 0, 0, 0, true, {}, 0},
        {"within reach", &open, 3, 0, 3, true, {}, 0},
        {"reach above 16 is 16", &open, 16, 16, 20, true, {}, 0},
        {"negative reach is 0", &open, 1, 0, -4, true, {{1, 0}}, 1},
        {"three diagonals", &open, 3, 3, 0, true, {{1, 1}, {1, 1}, {1, 1}}, 3},
        {"three east", &open, 3, 0, 0, true, {{1, 0}, {1, 0}, {1, 0}}, 3},
        {"past a block the northern way wins", &walled, 2, 0, 0, true, {{1, -1}, {1, 1}}, 2},
        {"a blocked goal next to the start", &walled, 1, 0, 0, true, {}, 0},
        {"a blocked goal five away ends beside it", &walled, 5, 0, 0, true, {}, 4},
        {"64 tiles is searched", &open, 64, 0, 0, true, {}, 64},
        {"65 tiles is too far", &open, 65, 3, 0, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The leftover step must be gone afterwards, also when nothing is found or the path has no
        // steps.
        Steps steps{{9, 9}};
        bool ok = GameApi::findPath(sx, sy, 7, sx + c.dx, sy + c.dy, 220, c.grid->query(), steps,
                                    c.reach);
        EXPECT_EQ(ok, c.found);
        EXPECT_EQ(steps.size(), c.count);
        // Stops at the shorter list, so a wrong count fails above without a read past the end.
        for (std::size_t i = 0; i < c.steps.size() && i < steps.size(); ++i)
            EXPECT_TRUE(steps[i].dx == c.steps[i].dx && steps[i].dy == c.steps[i].dy) << i;
    }
    // Goals and starts off the map's 0..65535 tiles find nothing.
    auto any = [](int, int, int, std::uint16_t&) { return true; };
    Steps steps;
    // The query accepts every tile, so the refusals here come from the map's bounds alone.
    EXPECT_FALSE(GameApi::findPath(2, 2, 7, -3, 2, 220, any, steps, 0));
    EXPECT_FALSE(GameApi::findPath(65535, 5, 7, 65536, 5, 220, any, steps, 0));
    // The two columns lie 4294967295 apart, more than an int holds, so subtracting them before the
    // range check would overflow. The smallest int is written as a difference because 2147483648
    // does not fit an int literal.
    EXPECT_FALSE(GameApi::findPath(-2147483647 - 1, 0, 7, 2147483647, 0, 220, any, steps, 0));
    // 65535 is the last valid column and can still be a goal.
    EXPECT_TRUE(GameApi::findPath(65530, 0, 7, 65535, 0, 220, any, steps, 0));
    EXPECT_EQ(steps.size(), 5u);
}

// A game API over a grid with a viewpoint the test moves.
struct Walker {
    // The host comes before the API that is built from it. The constructor's functions point into
    // this object, so a Walker must not be copied or moved.
    kr::script::Host host;
    GameApi api{host, nullptr, nullptr};
    Grid grid = openGrid(60, 60);
    int x = Grid::kLeft + 10, y = Grid::kTop + 10, floor = 7;
    // These stand in for the scene's counters: walkStep learns what happened from their changes,
    // so a test raises them by hand along with x and y.
    std::uint32_t steps = 0, refused = 0, corrections = 0;
    Walker() {
        api.viewpoint = [this](int& a, int& b, int& f) { a = x, b = y, f = floor; };
        api.tileQuery = grid.query();
    }
    // The direction goes both ways: in comes what the player presses, (0, 0) for nothing, and out
    // comes the direction to walk.
    std::pair<int, int> step(int dx = 0, int dy = 0) {
        api.walkStep(steps, refused, corrections, dx, dy);
        return {dx, dy};
    }
};

TEST(AutoWalkSteering, FollowsRefusalsCorrectionsAndHands) {
    Walker w;
    w.api.goal = {w.x + 6, w.y, 7, 0};
    // Starting a walk by hand takes the goal, a fresh count of searches, and then the first
    // search.
    w.api.searchesInRow = 0;
    w.api.searchAgain();
    ASSERT_EQ(w.api.path.size(), 6u);
    EXPECT_EQ(w.step(), std::make_pair(1, 0));
    EXPECT_EQ(w.step(), std::make_pair(1, 0)); // no step taken yet: the same head
    // A step taken shows as a raised counter together with the new position. The next walkStep
    // drops the head of the path, so 6 steps become 5.
    ++w.steps, ++w.x;
    EXPECT_EQ(w.step(), std::make_pair(1, 0));
    EXPECT_EQ(w.api.path.size(), 5u);
    // Refusals: three searches from where the player stands, then the walk ends.
    for (int i = 0; i < 3; ++i) {
        ++w.refused;
        EXPECT_EQ(w.step(), std::make_pair(1, 0)) << i;
        EXPECT_EQ(w.api.path.size(), 5u);
    }
    // The fourth refusal in a row gets no new search: the path is dropped and the player stands.
    ++w.refused;
    EXPECT_EQ(w.step(), std::make_pair(0, 0));
    EXPECT_TRUE(w.api.path.empty());

    // A step in between starts the count again; a correction searches from the new tile.
    w.api.searchesInRow = 0;
    w.api.searchAgain();
    w.step();
    // This refusal uses one search. The step after it sets the count back, and the correction then
    // searches once, so the count ends at 1; without the reset it would be higher.
    ++w.refused;
    w.step();
    ++w.steps, ++w.x;
    w.step();
    w.y += 2, ++w.corrections;
    w.step();
    EXPECT_EQ(w.api.searchesInRow, 1);
    // The player now stands 4 tiles west and 2 south of the goal, which two diagonal and two
    // straight steps cover.
    EXPECT_EQ(w.api.path.size(), 4u);
    // The player's own direction drops the path and stands.
    EXPECT_EQ(w.step(0, -1), std::make_pair(0, -1));
    EXPECT_TRUE(w.api.path.empty());
    EXPECT_FALSE(w.api.pathStarted);
}

TEST(AutoWalkSteering, ScriptFunctions) {
    Walker w;
    w.api.offer();
    w.grid.speed[std::size_t(10 * 60 + 13)] = 0; // a blocked goal: the walk ends beside it
    const kwtest::ScratchFolder scratch("gameapi-walk");
    const std::string folder = scratch.path.string();
    std::filesystem::create_directories(folder + "/walker");
    std::ofstream(folder + "/walker/main.lua") << "";
    std::string error;
    ASSERT_TRUE(w.host.addModule(folder + "/walker", error)) << error;
    ASSERT_TRUE(w.host.loadWith("walker", error)) << error;
    auto run = [&](const std::string& chunk) {
        std::string e;
        w.host.engine().run(w.host.module("walker")->environment, chunk, "test", e);
        // Keeps the first line of an error and drops whatever follows it, such as a traceback.
        return e.substr(0, e.find('\n'));
    };
    std::string here = "{x = " + std::to_string(w.x) + ", y = " + std::to_string(w.y) + "}";
    // walkTo takes a table with a pos as well as a bare position, and returns the number of steps
    // found.
    EXPECT_EQ(run("assert(kr.game.walkTo({pos = {x = " + std::to_string(w.x + 5) +
                  ", y = " + std::to_string(w.y) +
                  "}}) == 5)\n"
                  "local a, b = kr.game.walking() assert(a == 5 and b == 5)"),
              "");
    // A reach of 0/0 raises no error; the goal is the player's own tile, so the walk has 0 steps.
    EXPECT_EQ(run("assert(kr.game.walkTo(" + here + ", 0/0) == 0)"), "");
    // A goal that cannot be reached gives nil, while a position that is not made of real numbers,
    // as in the next two calls, raises an error.
    EXPECT_EQ(run("assert(kr.game.walkTo({x = 1, y = 1, z = 6}) == nil)"), "");
    EXPECT_EQ(run("assert(kr.game.walkTo({x = 0/0, y = 1}) == nil)"),
              "test:1: kr.game.walkTo(pos)");
    EXPECT_EQ(run("kr.game.walkTo(5)"), "test:1: kr.game.walkTo(pos)");
    // The tile three to the east is the blocked one, so the path has 2 steps and ends beside it.
    EXPECT_EQ(run("assert(kr.game.walkTo({x = " + std::to_string(w.x + 3) +
                  ", y = " + std::to_string(w.y) +
                  "}) == 2) kr.game.stop()"
                  "local a, b = kr.game.walking() assert(a == 0 and b == 0)"),
              "");
}

// The demo world's real map scene: a walk across the town is taken step by
// step as the scene's own walking moves the player.
class DemoWalk : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Built once and shared by the tests of this class. The process id in the folder's name
        // keeps test programs running at the same time out of each other's files.
        content = new scenetest::DemoContent;
        std::string error;
        ASSERT_TRUE(
            scenetest::buildDemoContent(std::filesystem::temp_directory_path() /
                                            ("kr-gameapi-demo-" + std::to_string(::getpid())),
                                        *content, error))
            << error;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // The error code form does not throw, so a failed removal cannot upset the end of the
        // suite.
        std::filesystem::remove_all(std::filesystem::path(content->pack).parent_path(), ec);
        delete content;
    }
    static inline scenetest::DemoContent* content = nullptr;
};

TEST_F(DemoWalk, ReachesTheGoalStepByStep) {
    std::string error;
    kr::assets::Sprites sprites;
    ASSERT_TRUE(sprites.open(content->pack, error)) << error;
    kr::world::FileSource file;
    ASSERT_TRUE(file.load(content->map, content->creatures, error)) << error;
    kr::MapScene scene(sprites, file);
    scene.setCamera(1056, 1056, 7, 1, 220);
    kr::script::Host host;
    GameApi api(host, nullptr, nullptr);
    // Both functions refer to the scene, which is declared before the API and therefore outlives
    // it.
    api.viewpoint = [&](int& x, int& y, int& f) {
        x = scene.camera().x, y = scene.camera().y, f = scene.camera().floor;
    };
    api.tileQuery = [&](int x, int y, int f, std::uint16_t& g) {
        return scene.walkable(x, y, f, g);
    };
    // A goal the search reaches, some way off across the crossing.
    Steps steps;
    int gx = 0, gy = 0;
    // Tries the farthest goal first, (1068, 1062), and comes nearer until a path is found. The
    // loop relies on findPath leaving steps empty when it fails.
    for (int d = 12; d > 0 && steps.empty(); --d)
        if (GameApi::findPath(1056, 1056, 7, 1056 + d, 1056 + d / 2, 220, api.tileQuery, steps, 0))
            gx = 1056 + d, gy = 1056 + d / 2;
    ASSERT_FALSE(steps.empty());
    api.goal = {gx, gy, 7, 0};
    api.searchesInRow = 0;
    api.searchAgain();
    std::size_t taken = 0;
    double now = 0;
    // The frame limit, 100 seconds of scene time, ends the test if the player gets stuck.
    for (int frame = 0; frame < 2000 && !(scene.camera().x == gx && scene.camera().y == gy);
         ++frame) {
        int dx = 0, dy = 0;
        std::size_t before = api.path.size();
        const auto& c = scene.counters();
        // The counters are those of the tick before, so walkStep hears of a step one frame after
        // the scene took it.
        api.walkStep(c.steps, c.refused, c.corrections, dx, dy);
        if (api.path.size() < before) ++taken;
        now += 0.05;
        scene.tick(now, 0.05, dx, dy);
    }
    EXPECT_EQ(scene.camera().x, gx);
    EXPECT_EQ(scene.camera().y, gy);
    // No refusal means that the search and the scene agreed on each tile walked.
    EXPECT_EQ(scene.counters().refused, 0u);
    // The loop ends as soon as the camera is on the goal, before walkStep can drop the last step,
    // so the count may be one short.
    EXPECT_GE(taken + 1, steps.size());
    EXPECT_GT(steps.size(), 10u) << gx << "," << gy;
}

} // namespace
