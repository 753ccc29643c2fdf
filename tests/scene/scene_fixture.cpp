// The map scene suites' object tables, in-memory world and output paths.
#include "tests/scene/scene_fixture.hpp"

#include "assets/page_name.hpp"
#include "tools/assetbuild/object_table_writer.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace scenetest {

namespace {

constexpr std::uint32_t kCells = 32 * 32; // 32 x 32 squares on the one page

std::uint32_t hash32(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    return v ^ (v >> 16);
}

} // namespace

kr::render::Color spriteColor(std::uint32_t sprite) {
    const std::uint32_t h = hash32(sprite + 1);
    return (h & 0x00FFFFFF) | 0xFF000000u;
}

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
        if (kind.empty()) continue;
        const std::uint32_t first = kr::assets::firstId(ObjectKind(k));
        const std::uint32_t last = kind.rbegin()->first;
        t.counts[k] = last - first + 1;
        for (std::uint32_t id = first; id <= last; ++id) {
            auto it = kind.find(id);
            ObjectInfo o = it == kind.end() ? ObjectInfo{} : it->second;
            if (it == kind.end()) {
                o.firstSprite = 0;
            } else {
                o.firstSprite = std::uint32_t(t.rects.size());
                for (std::uint64_t i = 0; i < o.spriteCount(); ++i) {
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

std::string Objects::writePack(const std::string& name) const {
    const kr::assets::ObjectTable t = table();
    kw::Bytes page(kr::assets::kPageBytes, 0);
    for (std::uint32_t s = 1; s < t.rects.size(); ++s) {
        const kr::assets::SpriteRect& r = t.rects[s];
        const kr::render::Color c = spriteColor(s);
        for (std::uint32_t j = r.y; j < std::uint32_t(r.y + r.height); ++j)
            for (std::uint32_t i = r.x; i < std::uint32_t(r.x + r.width); ++i)
                for (int b = 0; b < 4; ++b)
                    page[(std::size_t(j) * 1024 + i) * 4 + std::size_t(b)] = std::uint8_t(c >> (8 * b));
    }
    kw::packer::PackWriter pack;
    kw::packer::EntryOptions options;
    std::string error;
    const std::string path = outputPath(name);
    EXPECT_TRUE(pack.add("objects", 0, kr::assetbuild::writeObjectTable(t), options, error)) << error;
    EXPECT_TRUE(pack.add(kr::assets::pageName(0), 0, page, options, error)) << error;
    EXPECT_TRUE(pack.write(path, false, error)) << error;
    return path;
}

void TestWorld::put(int x, int y, int z, std::initializer_list<Item> items) {
    put(x, y, z, std::vector<Item>(items));
}

void TestWorld::put(int x, int y, int z, const std::vector<Item>& items) {
    tiles_[kr::world::tileKey(x, y, z)] = items;
}

void TestWorld::fill(int x0, int y0, int x1, int y1, int z, std::uint16_t ground) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) put(x, y, z, {{ground}});
}

void TestWorld::removeChunk(int cx, int cy, int z) {
    std::erase_if(tiles_, [&](const auto& t) {
        return kr::world::tileKeyZ(t.first) == z && kr::world::tileKeyX(t.first) / 32 == cx &&
               kr::world::tileKeyY(t.first) / 32 == cy;
    });
}

bool TestWorld::chunk(int cx, int cy, int z, kr::world::Chunk& out) {
    ++chunkReads;
    out.clear();
    for (const auto& [key, items] : tiles_) {
        const int x = kr::world::tileKeyX(key), y = kr::world::tileKeyY(key);
        if (kr::world::tileKeyZ(key) != z || x / 32 != cx || y / 32 != cy) continue;
        kr::world::Chunk::Tile t;
        t.x = std::uint8_t(x % 32);
        t.y = std::uint8_t(y % 32);
        t.itemCount = std::uint8_t(items.size());
        t.firstItem = std::uint32_t(out.items.size());
        for (const Item& i : items) out.items.push_back({i.id, i.value});
        out.grid[std::size_t(t.y) * 32 + t.x] = std::int16_t(out.tiles.size());
        out.tiles.push_back(t);
    }
    return !out.tiles.empty();
}

void TestWorld::addCreature(int x, int y, int z, const kr::world::CreatureView& v) {
    creatures.push_back(v);
    creatureTiles.push_back({x, y, z});
}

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
    const std::size_t from = out.size();
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const kr::world::PlacedEffect& e = effects[i];
        if (effectFloors[i] == z && e.x >= x0 && e.x <= x1 && e.y >= y0 && e.y <= y1)
            out.push_back(e);
    }
    std::stable_sort(out.begin() + std::ptrdiff_t(from), out.end(), [](const auto& a, const auto& b) {
        return a.y < b.y || (a.y == b.y && a.x < b.x);
    });
}

std::string outputPath(const std::string& name) {
    const char* dir = std::getenv("KW_BINARY_DIR");
    const std::filesystem::path base =
        dir ? std::filesystem::path(dir) / "scene-output"
            : std::filesystem::temp_directory_path() / "scene-output";
    std::filesystem::create_directories(base);
    return (base / name).string();
}

std::unique_ptr<kr::assets::Sprites> openSprites(const std::string& pack) {
    auto sprites = std::make_unique<kr::assets::Sprites>();
    std::string error;
    EXPECT_TRUE(sprites->open(pack, error)) << error;
    return sprites;
}

} // namespace scenetest
