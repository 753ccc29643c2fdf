// The map scene suites' object tables, in-memory world and output paths.
#include "tests/scene/scene_fixture.hpp"

#include "assets/page_name.hpp"
#include "tools/assetbuild/object_table_writer.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace scenetest {

namespace {

// Supplies what the scene tests draw from and what they use to judge the result. Object types
// collected by add are numbered and laid out by table, painted onto one page by writePack and
// loaded back by openSprites. The in-memory world answers the scene's queries from a map of tiles
// and from lists that are paired by index, so an entry and its tile or floor have to be added and
// removed together. After a frame, orderFault walks the recorded draw calls as a small state
// machine, and countCalls tallies them.
constexpr std::uint32_t kCells = 32 * 32; // 32 x 32 squares on the one page

// Each step can be undone modulo 2^32 (a shifted xor or a multiplication by an odd number), so
// different inputs give different 32-bit results. Zero maps to zero.
std::uint32_t hash32(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    return v ^ (v >> 16);
}

} // namespace

// The 1 added to the sprite number keeps sprite 0 away from the zero that hash32 maps to itself.
// The top byte is forced to 0xFF so that the colour is opaque.
kr::render::Color spriteColor(std::uint32_t sprite) {
    const std::uint32_t h = hash32(sprite + 1);
    return (h & 0x00FFFFFF) | 0xFF000000u;
}

// Adding a kind and id again resets the type to its defaults before the flags are set. The
// returned reference is to a map node, so it stays valid while further types are added, and
// callers set the remaining fields through it.
ObjectInfo& Objects::add(ObjectKind kind, std::uint32_t id, std::uint32_t flags) {
    ObjectInfo& o = kinds_[unsigned(kind)][id];
    o = ObjectInfo{};
    o.flags = flags;
    return o;
}

kr::assets::ObjectTable Objects::table() const {
    kr::assets::ObjectTable t;
    t.pages = 1;
    t.rects.push_back(kr::assets::SpriteRect{}); // sprite 0: empty, for blank types
    for (unsigned k = 0; k < 4; ++k) {
        const auto& kind = kinds_[k];
        // A kind without types adds no object and leaves its count as the table starts with it.
        if (kind.empty()) continue;
        const std::uint32_t first = kr::assets::firstId(ObjectKind(k));
        const std::uint32_t last = kind.rbegin()->first;
        // The count spans the whole id range, gaps included, because objects are found by
        // position: with first id 100 and ids 100 and 103 added, it is 4, and 101 and 102 become
        // blank types. Ids must not lie below the kind's first id.
        t.counts[k] = last - first + 1;
        for (std::uint32_t id = first; id <= last; ++id) {
            auto it = kind.find(id);
            ObjectInfo o = it == kind.end() ? ObjectInfo{} : it->second;
            if (it == kind.end()) {
                o.firstSprite = 0;
            } else {
                // The next free index is taken before the loop appends the type's squares, so its
                // sprites are numbered consecutively from here.
                o.firstSprite = std::uint32_t(t.rects.size());
                for (std::uint64_t i = 0; i < o.spriteCount(); ++i) {
                    // The sprite number doubles as its square on the page: sprite 33 gets x 32 and
                    // y 32. Numbers repeat their squares from 1024 on, so distinct colours need a
                    // table below that size.
                    const std::uint32_t cell = std::uint32_t(t.rects.size()) % kCells;
                    t.rects.push_back(kr::assets::SpriteRect{
                        0, std::uint16_t(cell % 32 * 32), std::uint16_t(cell / 32 * 32), 32, 32,
                        std::uint16_t((o.width * o.scale() - 1) * 32),
                        std::uint16_t((o.height * o.scale() - 1) * 32)});
                }
            }
            t.objects.push_back(o);
        }
    }
    return t;
}

// The path is returned even if a step failed; the expectations record the failure without ending
// the function.
std::string Objects::writePack(const std::string& name) const {
    const kr::assets::ObjectTable t = table();
    kw::Bytes page(kr::assets::kPageBytes, 0);
    // Sprite 0 is the empty rectangle and has nothing to paint.
    for (std::uint32_t s = 1; s < t.rects.size(); ++s) {
        const kr::assets::SpriteRect& r = t.rects[s];
        const kr::render::Color c = spriteColor(s);
        // A pixel takes four bytes, lowest byte of the colour first, in rows of 1024 pixels. The
        // top left pixel of sprite 33, at 32,32, starts at byte (32 x 1024 + 32) x 4 = 131200.
        for (std::uint32_t j = r.y; j < std::uint32_t(r.y + r.height); ++j)
            for (std::uint32_t i = r.x; i < std::uint32_t(r.x + r.width); ++i)
                for (int b = 0; b < 4; ++b)
                    page[(std::size_t(j) * 1024 + i) * 4 + std::size_t(b)] =
                        std::uint8_t(c >> (8 * b));
    }
    kw::packer::PackWriter pack;
    kw::packer::EntryOptions options;
    std::string error;
    const std::string path = outputPath(name);
    EXPECT_TRUE(pack.add("objects", 0, kr::assetbuild::writeObjectTable(t), options, error))
        << error;
    EXPECT_TRUE(pack.add(kr::assets::pageName(0), 0, page, options, error)) << error;
    EXPECT_TRUE(pack.write(path, false, error)) << error;
    return path;
}

// The explicit vector selects the other overload; passing the list on as it is would call this one
// again without end.
void TestWorld::put(int x, int y, int z, std::initializer_list<Item> items) {
    put(x, y, z, std::vector<Item>(items));
}

// Neither revision counter changes here, so a test that edits tiles after a frame sets chunkRev or
// tileRev itself.
void TestWorld::put(int x, int y, int z, const std::vector<Item>& items) {
    tiles_[kr::world::tileKey(x, y, z)] = items;
}

// Both corners are included: 0,0 to 40,40 makes 41 x 41 tiles. A tile already there loses its old
// stack.
void TestWorld::fill(int x0, int y0, int x1, int y1, int z, std::uint16_t ground) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) put(x, y, z, {{ground}});
}

// Chunks are 32 tiles wide and high, so chunk 1 holds x 32 to 63. Once its tiles are gone, chunk()
// returns false for it.
void TestWorld::removeChunk(int cx, int cy, int z) {
    std::erase_if(tiles_, [&](const auto& t) {
        return kr::world::tileKeyZ(t.first) == z && kr::world::tileKeyX(t.first) / 32 == cx &&
               kr::world::tileKeyY(t.first) / 32 == cy;
    });
}

// A read is counted even when nothing is found, and false means that the chunk has no tile. The
// items of its tiles go into one shared list, where firstItem and itemCount mark each tile's part.
bool TestWorld::chunk(int cx, int cy, int z, kr::world::Chunk& out) {
    ++chunkReads;
    out.clear();
    for (const auto& [key, items] : tiles_) {
        const int x = kr::world::tileKeyX(key), y = kr::world::tileKeyY(key);
        if (kr::world::tileKeyZ(key) != z || x / 32 != cx || y / 32 != cy) continue;
        kr::world::Chunk::Tile t;
        t.x = std::uint8_t(x % 32);
        t.y = std::uint8_t(y % 32);
        // The count is kept in 8 bits, so a stack may hold at most 255 items.
        t.itemCount = std::uint8_t(items.size());
        t.firstItem = std::uint32_t(out.items.size());
        for (const Item& i : items) out.items.push_back({i.id, i.value});
        // The grid leads from a square to its tile's index: x 40, y 5 is square 8,5 of chunk 1,0,
        // at position 5 x 32 + 8 = 168.
        out.grid[std::size_t(t.y) * 32 + t.x] = std::int16_t(out.tiles.size());
        out.tiles.push_back(t);
    }
    return !out.tiles.empty();
}

void TestWorld::addCreature(int x, int y, int z, const kr::world::CreatureView& v) {
    creatures.push_back(v);
    creatureTiles.push_back({x, y, z});
}

// Matches are appended in the order they were added, and what out already holds is kept. A test
// that clears creatures must clear creatureTiles too, or later additions pair with old tiles.
void TestWorld::creaturesAt(int x, int y, int z, std::vector<kr::world::CreatureView>& out) {
    for (std::size_t i = 0; i < creatures.size(); ++i)
        if (creatureTiles[i] == std::array<int, 3>{x, y, z}) out.push_back(creatures[i]);
}

void TestWorld::addEffect(int x, int y, int z, const kr::world::TileEffect& e) {
    effects.push_back({x, y, e});
    effectFloors.push_back(z);
}

void TestWorld::effectsIn(int z, int x0, int y0, int x1, int y1,
                          std::vector<kr::world::PlacedEffect>& out) {
    // Earlier contents of out stay in place, and sorting starts behind them.
    const std::size_t from = out.size();
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const kr::world::PlacedEffect& e = effects[i];
        if (effectFloors[i] == z && e.x >= x0 && e.x <= x1 && e.y >= y0 && e.y <= y1)
            out.push_back(e);
    }
    // Results go row by row, so 5,2 comes before 1,3. The stable sort keeps effects on one tile in
    // the order they were added.
    std::stable_sort(
        out.begin() + std::ptrdiff_t(from), out.end(),
        [](const auto& a, const auto& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
}

// The folder is created on demand, and one that already exists is no error. Without KW_BINARY_DIR
// the files go to the system's temporary folder.
std::string outputPath(const std::string& name) {
    const char* dir = std::getenv("KW_BINARY_DIR");
    const std::filesystem::path base =
        dir ? std::filesystem::path(dir) / "scene-output"
            : std::filesystem::temp_directory_path() / "scene-output";
    std::filesystem::create_directories(base);
    return (base / name).string();
}

// The object is returned even when opening failed, so the caller gets a non-null pointer along
// with a failed test.
std::unique_ptr<kr::assets::Sprites> openSprites(const std::string& pack) {
    auto sprites = std::make_unique<kr::assets::Sprites>();
    std::string error;
    EXPECT_TRUE(sprites->open(pack, error)) << error;
    return sprites;
}

} // namespace scenetest

namespace scenetest {

namespace {

using Call = kr::MapScene::DrawCall;

// The pass of a floor a call belongs to; -1 for calls that are not checked.
int passOf(const Call& c) {
    // The numbers matter by their order: orderFault lets them stay equal or rise within a floor.
    // Pass 4 is the tile by tile pass, and 10 ends the floors.
    switch (c.what) {
    case Call::Ground:
        return 0;
    case Call::Effect:
        return c.layer == 1 ? 1 : c.layer == 4 ? 6 : 4;
    case Call::Weather:
        return c.layer == 1 ? 2 : 10;
    case Call::Flat:
        return 3;
    case Call::Walker:
        return c.layer == 1 ? 5 : 4;
    case Call::GroundPic:
        return c.layer == 1 ? 7 : 4;
    case Call::HeatPass:
        return 8;
    case Call::Shadow:
    case Call::Missile:
        return 9;
    // orderFault handles floor calls before asking for a pass, so this value does not reach its
    // comparison.
    case Call::Floor:
        return -1;
    default:
        return 4;
    }
}

// The layer of a main-pass call within its tile; -1 for calls about other tiles.
int tileLayerOf(const Call& c) {
    // These ranks are compared for calls on the same tile in pass 4, so a Square (3) after a
    // Walker (4) is a fault, while a Square beside a Creature may come in either order.
    switch (c.what) {
    case Call::Thing:
    case Call::GroundPic:
        return 0;
    case Call::Effect:
        return c.layer == 2 ? 2 : 6;
    case Call::Square:
    case Call::Creature:
        return 3;
    case Call::Walker:
        return 4;
    case Call::BigTop:
        return 5;
    case Call::Top:
        return 7;
    default:
        return -1;
    }
}

std::string describe(std::size_t i, const Call& c, const char* what) {
    return "call " + std::to_string(i) + " (kind " + std::to_string(int(c.what)) + " at " +
           std::to_string(c.x) + "," + std::to_string(c.y) + " floor " +
           std::to_string(int(c.floor)) + "): " + what;
}

} // namespace

std::string orderFault(const std::vector<Call>& calls) {
    // 99 stands above the first floor call's number, which has to be lower. A call before any
    // floor call is therefore reported as being of another floor, unless it is a highlight.
    int floor = 99, pass = 0, tileLayer = 0;
    long long tile = -1LL << 62;
    bool floorsDone = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (c.what == Call::Floor) {
            if (floorsDone) return describe(i, c, "a floor after the floors");
            if (c.floor >= floor) return describe(i, c, "floors not from the deepest up");
            // A new floor starts its passes and tiles afresh; its number must be strictly lower
            // than the last, so repeating a floor is a fault as well.
            floor = c.floor;
            pass = 0;
            tile = -1LL << 62;
            tileLayer = 0;
            continue;
        }
        const int p = passOf(c);
        // The closing weather is accepted before the floor comparison, so its own floor number
        // does not matter and it may come in several calls.
        if (p == 10) {
            floorsDone = true;
            continue;
        }
        if (floorsDone) return describe(i, c, "floor drawing after the weather");
        if (c.what != Call::Highlight && c.floor != floor)
            return describe(i, c, "a call of another floor");
        if (p < pass) return describe(i, c, "a pass out of order");
        pass = p;
        const int layer = tileLayerOf(c);
        if (p != 4 || layer < 0) continue;
        // With y in the high half, keys sort by row and then by column: 5,2 comes after 900,1.
        const long long key = (long long)c.y << 32 | (unsigned)c.x;
        if (key < tile) return describe(i, c, "tiles not row by row");
        if (key == tile && layer < tileLayer)
            return describe(i, c, "layers of a tile out of order");
        if (key > tile) tileLayer = 0;
        tile = key;
        tileLayer = layer;
    }
    return "";
}

// A negative floor counts the calls of all floors.
std::size_t countCalls(const std::vector<Call>& calls, Call::What what, int floor) {
    return std::size_t(std::count_if(calls.begin(), calls.end(), [&](const Call& c) {
        return c.what == what && (floor < 0 || c.floor == floor);
    }));
}

} // namespace scenetest
