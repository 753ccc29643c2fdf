// The demo world's generated terrain. Every random choice comes from a hash
// of the tile's position, so the world depends on nothing but its source.
#include "tools/worldbuild/lib/demo_world.hpp"

#include "base/replace_file.hpp"
#include "tools/assetbuild/demo_art.hpp"
#include "tools/worldbuild/lib/world_map_builder.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace kr::worldbuild {

namespace {

// Generates the demo world in a fixed order: surface, borders and caves, then the hand-written
// source text on top, and roofs last, since they look for the wooden floors that the text has
// laid. Ground, caves and decoration are computed from position alone through this hash and the
// noise built on it, so neighbouring tiles can be asked about without looking at the world. The
// seeds differ from use to use, so that patterns do not coincide. The finished world is written as
// a world file, a creature file and a world-map pack.
std::uint32_t hash2(int x, int y, std::uint32_t seed) {
    std::uint32_t h =
        std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Smooth value noise in 0..1 with lattice cells of `cell` tiles.
double noise(int x, int y, int cell, std::uint32_t seed) {
    // For x 1030 and cell 16 the lattice column is 64 and fx is 6/16. Neighbouring cells share
    // their corner values, and ease is flat at 0 and 1, so no seam shows between them. Division
    // and remainder round toward zero, so this holds for coordinates that are not negative.
    int gx = x / cell, gy = y / cell;
    double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
    auto at = [&](int i, int j) { return (hash2(gx + i, gy + j, seed) & 0xFFFF) / 65535.0; };
    auto ease = [](double t) { return t * t * (3 - 2 * t); };
    double a = at(0, 0) + (at(1, 0) - at(0, 0)) * ease(fx);
    double b = at(0, 1) + (at(1, 1) - at(0, 1)) * ease(fx);
    return a + (b - a) * ease(fy);
}

struct Circle {
    int x, y, r;
};

constexpr int kRoad = 1056;                   // both roads run through it
// The same two limits serve for x and y: a square of 60 by 60 tiles, both ends included.
constexpr int kTownX0 = 1026, kTownX1 = 1085; // kept free of terrain things
constexpr Circle kLakes[] = {{940, 940, 20}, {1160, 935, 14}, {950, 1160, 16}};
constexpr Circle kDesert = {1165, 1165, 55};
// Cave chambers on floor 8, joined in a chain by corridors, and the deep
// chamber on floor 9 under the hole.
constexpr Circle kCaves[] = {{1120, 1050, 6}, {1120, 1020, 12}, {1150, 1000, 10}, {1095, 995, 9}};
constexpr Circle kDeep = {1150, 1000, 8};

// The wobble is added to the radius. Callers pass noise scaled to a few tiles for a ragged edge: a
// lake of radius 20 with a wobble of up to 6 ends somewhere between 20 and 26. No caller passes a
// negative one, so a circle never shrinks.
bool inside(const Circle& c, int x, int y, double wobble) {
    double dx = x - c.x, dy = y - c.y;
    return std::sqrt(dx * dx + dy * dy) < c.r + wobble;
}

// Holds two references, so both objects must outlive it. Names are looked up in one object and
// tiles put into another, which lets the world's own source be changed in between.
struct Terrain {
    const WorldSource& names;
    World& world;

    std::uint16_t id(const char* name) const { return names.item(name); }

    // Three tiles wide, 1055 to 1057, along both axes and over the full length of the map.
    bool road(int x, int y) const { return std::abs(x - kRoad) <= 1 || std::abs(y - kRoad) <= 1; }
    bool town(int x, int y) const {
        return x >= kTownX0 && x <= kTownX1 && y >= kTownX0 && y <= kTownX1;
    }
    // The centre line swings with y between about 992 and 1012, and the river is about five tiles
    // wide around it.
    bool river(int x, int y) const {
        double centre = 1000 + 8 * std::sin(y / 23.0) + 4 * noise(x, y, 16, 7);
        return std::abs(x - centre) < 2.5;
    }
    bool water(int x, int y) const {
        for (const Circle& c : kLakes)
            if (inside(c, x, y, 6 * noise(x, y, 8, 3))) return true;
        // The river gives way to the road, so that the crossing can be a bridge.
        return river(x, y) && !road(x, y);
    }
    bool sand(int x, int y) const { return inside(kDesert, x, y, 14 * noise(x, y, 12, 5)); }

    std::uint16_t ground(int x, int y) const {
        // The road is tested first, then water, then sand, so a lake or river inside the desert
        // stays water.
        if (road(x, y)) return river(x, y) ? id("wooden-floor") : id("dirt"); // the bridge
        if (water(x, y)) return id("water");
        return sand(x, y) ? id("sand") : id("grass");
    }

    // Trees, bushes, flowers and rocks away from roads and the town.
    void decorate(int x, int y, std::uint16_t under) {
        // Wider than the road itself, which leaves two clear tiles on each side of it.
        if (town(x, y) || std::abs(x - kRoad) <= 3 || std::abs(y - kRoad) <= 3) return;
        std::uint32_t h = hash2(x, y, 11);
        if (under == id("sand")) {
            if (h % 37 == 0) world.put(x, y, 7, id("rock"));
            return;
        }
        if (under != id("grass")) return;
        double forest = noise(x, y, 24, 13);
        // h % 4 uses up the two lowest bits, so the kind of tree comes from a higher one: 20 gives
        // an oak, 8 a pine. In a forest, tiles that get no tree still go through the tests below.
        if (forest > 0.62 && h % 4 == 0)
            world.put(x, y, 7, h & 16 ? id("oak") : id("pine"));
        else if (h % 29 == 0)
            world.put(x, y, 7, id("bush"));
        else if (h % 41 == 0)
            world.put(x, y, 7, id("flowers"));
        else if (h % 97 == 0)
            world.put(x, y, 7, id("rock"));
    }

    void surface() {
        for (int y = kDemoY0; y < kDemoY0 + kDemoSize; ++y) {
            for (int x = kDemoX0; x < kDemoX0 + kDemoSize; ++x) {
                std::uint16_t g = ground(x, y);
                // The ground goes in before the decoration, which is meant to lie on it.
                world.put(x, y, 7, g);
                decorate(x, y, g);
            }
        }
    }

    // Grass borders on the water and sand beside grass, sand borders on the
    // water beside sand: one item for each side that touches, else corners.
    void borders() {
        // The order of both tables is tied to the item ids: north, east, south, west are the first
        // four from the "-n" item on, then the corners north-east, south-east, south-west,
        // north-west.
        static constexpr int kSide[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
        static constexpr int kCorner[4][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
        for (int y = kDemoY0; y < kDemoY0 + kDemoSize; ++y) {
            for (int x = kDemoX0; x < kDemoX0 + kDemoSize; ++x) {
                std::uint16_t g = ground(x, y);
                if (g == id("water")) {
                    border(x, y, id("grass"), id("grass-border-n"), kSide, kCorner);
                    border(x, y, id("sand"), id("sand-border-n"), kSide, kCorner);
                } else if (g == id("sand")) {
                    border(x, y, id("grass"), id("grass-border-n"), kSide, kCorner);
                }
            }
        }
    }
    void border(int x, int y, std::uint16_t of, std::uint16_t first, const int side[4][2],
                const int corner[4][2]) {
        // Water with grass to the north and west gets first + 0 and first + 3. Corners are tried
        // only when no side touched, since a side piece already covers that edge.
        bool any = false;
        for (int i = 0; i < 4; ++i) {
            if (ground(x + side[i][0], y + side[i][1]) != of) continue;
            world.put(x, y, 7, std::uint16_t(first + i));
            any = true;
        }
        for (int i = 0; i < 4 && !any; ++i)
            if (ground(x + corner[i][0], y + corner[i][1]) == of)
                world.put(x, y, 7, std::uint16_t(first + 4 + i));
    }

    bool cave(int x, int y) const {
        double wobble = 2.5 * noise(x, y, 6, 17);
        for (const Circle& c : kCaves)
            if (inside(c, x, y, wobble)) return true;
        // A corridor is every tile closer than 2.2 to the line between two successive chambers, so
        // the order of kCaves decides which are joined.
        for (std::size_t i = 0; i + 1 < std::size(kCaves); ++i) {
            const Circle &a = kCaves[i], &b = kCaves[i + 1];
            double vx = b.x - a.x, vy = b.y - a.y, len2 = vx * vx + vy * vy;
            // Position of the nearest point on that line, held between its ends. From (1120,1050)
            // to (1120,1020), tile (1122,1035) gives 450 / 900 = 0.5, the point (1120,1035) and a
            // squared distance of 4, below 4.84, so it is open.
            double t = std::clamp(((x - a.x) * vx + (y - a.y) * vy) / len2, 0.0, 1.0);
            double dx = x - (a.x + t * vx), dy = y - (a.y + t * vy);
            if (dx * dx + dy * dy < 2.2 * 2.2) return true;
        }
        return false;
    }

    // Floor 8: cave floor where the caves are, rock walls around them.
    void caves() {
        // These limits must enclose every chamber with its wobble and wall; a cave moved or
        // widened beyond them would be cut off.
        for (int y = 970; y < 1070; ++y) {
            for (int x = 1070; x < 1175; ++x) {
                // A wall is a closed tile with an open one among its eight neighbours, so diagonal
                // gaps are closed as well. Tiles that are neither stay empty.
                bool open = cave(x, y), wall = false;
                for (int dy = -1; dy <= 1 && !open; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) wall = wall || cave(x + dx, y + dy);
                if (!open && !wall) continue;
                std::uint32_t h = hash2(x, y, 23);
                world.put(x, y, 8, noise(x, y, 5, 29) > 0.7 ? id("dirt") : id("stone-floor"));
                if (wall)
                    world.put(x, y, 8, id("rock"));
                else if (h % 89 == 0)
                    world.put(x, y, 8, id("brazier"));
                else if (h % 31 == 0)
                    world.put(x, y, 8, id("puddle"), 1);
            }
        }
        // The margin of 2 takes in the ring of rock, which reaches 1.5 beyond the radius.
        for (int y = kDeep.y - kDeep.r - 2; y <= kDeep.y + kDeep.r + 2; ++y) {
            for (int x = kDeep.x - kDeep.r - 2; x <= kDeep.x + kDeep.r + 2; ++x) {
                bool open = inside(kDeep, x, y, 0), wall = !open && inside(kDeep, x, y, 1.5);
                if (!open && !wall) continue;
                world.put(x, y, 9, id("stone-floor"));
                // One seed picks the tiles with coins and another the amount, 1 to 99, so the
                // amount does not follow from the choice.
                if (wall)
                    world.put(x, y, 9, id("rock"));
                else if (hash2(x, y, 31) % 41 == 0)
                    world.put(x, y, 9, id("gold-coins"), std::uint16_t(1 + hash2(x, y, 37) % 99));
            }
        }
    }

    // A roof on floor 6 over every tile of a house: wooden floor, or the
    // walls and doors beside it.
    void roofs() {
        // Collected first and roofed afterwards, so that the world does not change while forEach
        // walks it.
        std::vector<std::pair<int, int>> under;
        world.forEach([&](int x, int y, int z, const World::Tile& t) {
            // The lowest item decides. Road tiles are left out because the bridge has a wooden
            // floor too.
            if (z == 7 && !t.items.empty() && t.items.front().id == id("wooden-floor") &&
                !road(x, y))
                under.push_back({x, y});
        });
        // Anything already on floor 6 is kept, so the source text can lay its own upper floor
        // there.
        for (auto [x, y] : under)
            if (!world.find(x, y, 6)) world.put(x, y, 6, id("roof"));
    }
};

} // namespace

const DemoItems& demoItems() {
    // Built on the first call and shared from then on.
    static const DemoItems items = [] {
        DemoItems d;
        const std::vector<assetbuild::ObjectEntry> specs =
            assetbuild::makeDemoArt().description.objects;
        // Starts at 99, one below the first item id, so that no matching items would give a count
        // of 0.
        std::uint32_t last = 99;
        for (const assetbuild::ObjectEntry& o : specs) {
            if (o.kind != assets::ObjectKind::Items || o.id < 100 || o.id > 0xFFFF) continue;
            std::string name = o.name;
            // Source texts name items by these keys, which have hyphens for spaces.
            std::replace(name.begin(), name.end(), ' ', '-');
            d.names[name] = std::uint16_t(o.id);
            last = std::max(last, o.id);
        }
        // Item ids start at 100: with a last id of 130 there are 31 entries, id 100 at index 0 and
        // id 130 at index 30. Ids missing in between keep a default entry.
        d.table.counts[0] = last - 99;
        d.table.objects.resize(last - 99);
        for (const assetbuild::ObjectEntry& o : specs)
            if (o.kind == assets::ObjectKind::Items && o.id >= 100 && o.id <= last)
                d.table.objects[o.id - 100] = o.info;
        return d;
    }();
    return items;
}

bool makeDemoWorld(std::string_view source, WorldSource& out, std::string& error) {
    out = WorldSource();
    out.items = demoItems().names;
    // Holds each name that Terrain looks up, so a missing one is reported here and not put into
    // the world as item 0. A name newly used in Terrain belongs in this list too.
    for (const char* needed : {"grass", "dirt", "sand", "stone-floor", "wooden-floor", "water",
                               "grass-border-n", "sand-border-n", "oak", "pine", "bush", "flowers",
                               "rock", "roof", "brazier", "puddle", "gold-coins"}) {
        if (!out.item(needed)) {
            error = std::string("the demo object table has no item ") + needed;
            return false;
        }
    }
    // A copy, because readWorldText fills out while the roofs still need the demo's names
    // afterwards.
    WorldSource names = out;
    Terrain t{names, out.world};
    t.surface();
    t.borders();
    t.caves();
    if (!readWorldText(source, out, error)) return false;
    t.roofs();
    return true;
}

bool writeDemoWorld(const std::string& sourcePath, const std::string& folder,
                    const std::string& name, std::string& error) {
    std::ifstream in(sourcePath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end sets eof, which is fine; a file that did not open has failed without
    // reaching it.
    if (!in.good() && !in.eof()) {
        error = "cannot read " + sourcePath;
        return false;
    }
    if (text.empty()) {
        error = "cannot read " + sourcePath;
        return false;
    }
    WorldSource demo;
    if (!makeDemoWorld(text, demo, error)) {
        error = sourcePath + ": " + error;
        return false;
    }
    std::string creatures = demo.creatureFile();
    kw::packer::PackWriter map;
    // The chain stops at the first step that fails, and error then holds that step's reason.
    return kw::replaceFile(folder + "/" + name + ".kwmp", demo.world.worldFile(), error) &&
           kw::replaceFile(folder + "/" + name + ".creatures", kw::asBytes(creatures), error) &&
           addWorldMap(drawWorldMap(demo.world, demoItems().table, 4), 4, map, error) &&
           map.write(folder + "/" + name + ".worldmap", false, error);
}

} // namespace kr::worldbuild
