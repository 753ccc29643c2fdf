// Object tables as the asset builder writes them, versions 2 and 3, behind
// the target's raw-input form byte: objects of every kind with several
// layers, patterns, phases and sprites on a few pages.
#include "fuzz/seeds/seeds.hpp"
#include "tools/assetbuild/object_table_writer.hpp"

namespace {

using kr::assets::ObjectInfo;
using kr::assets::ObjectTable;

// Builds a table whose objects own consecutive runs of rects. pages must not be 0, as it divides
// the sprite number.
ObjectTable table(unsigned objects, unsigned pages) {
    ObjectTable t;
    t.pages = pages;
    for (unsigned i = 0; i < objects; ++i) {
        ObjectInfo o;
        // Taken before this object's rects are appended, so it is the index of the first of them.
        o.firstSprite = static_cast<std::uint32_t>(t.rects.size());
        o.width = 1 + i % 2, o.height = 1 + (i / 2) % 2;
        o.layers = 1 + i % 2;
        o.patternX = 1 + i % 4, o.patternY = 1 + i % 3;
        o.phases = 1 + i % 3;
        o.elevation = static_cast<std::uint16_t>(8 * (i % 2));
        o.displaceX = static_cast<std::int16_t>(i % 3), o.displaceY = -1;
        o.lightLevel = static_cast<std::uint16_t>(i % 5), o.lightColor = 215;
        o.idlePhases = o.phases > 1 ? 1 : 0;
        o.frameMs = 200;
        o.artScale = static_cast<std::uint8_t>(i % 3);
        o.flags = i * 0x01010101u;
        t.objects.push_back(o);
        // Sprites lie on a grid of 32 columns of 32 pixels, so x + width never passes 1024. With 2
        // pages, sprite 33 lands on page 1 at (32, 32). The grid restarts for each object.
        for (std::uint64_t s = 0; s < o.spriteCount(); ++s)
            t.rects.push_back(kr::assets::SpriteRect{std::uint16_t(s % pages),
                                                     std::uint16_t((s * 32) % 1024),
                                                     std::uint16_t(32 * (s / 32)), 32, 32, 0, 0});
        // Keeps the sum of counts equal to objects.size(): 6 objects give 2, 2, 1, 1.
        ++t.counts[i % 4];
    }
    return t;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    const std::pair<unsigned, unsigned> shapes[] = {{1, 1}, {6, 2}, {20, 3}};
    for (auto [objects, pages] : shapes)
        for (std::uint32_t version : {2u, 3u}) {
            // The target takes an odd first byte as raw and reads the table from the next byte on.
            kw::Bytes input = {1}; // the raw form
            kw::Bytes t = kr::assetbuild::writeObjectTable(table(objects, pages), version);
            input.insert(input.end(), t.begin(), t.end());
            seeds.put("table-" + std::to_string(objects) + "-v" + std::to_string(version), input);
        }
}
