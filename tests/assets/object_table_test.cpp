// The object table reader over tables from the builder: each rule of the
// format broken once (a table of cases, with the rule each refusal names),
// 32-bit wrap-arounds that only 64-bit arithmetic refuses, and the lookups.
#include "assets/object_table.hpp"
#include "tools/assetbuild/object_table_writer.hpp"

#include <functional>
#include <gtest/gtest.h>

using kr::assetbuild::writeObjectTable;
using kr::assets::ObjectInfo;
using kr::assets::ObjectKind;
using kr::assets::ObjectTable;
using kr::assets::SpriteRect;

namespace {

// Two items (one sprite each), a creature of 2 layers x 4 directions, an
// effect of 2 phases; two pages.
ObjectTable fixture() {
    ObjectTable t;
    t.counts = {2, 1, 1, 0};
    t.pages = 2;
    ObjectInfo a, b, creature, effect;
    // The first sprites follow from the sizes: one sprite for each item (0 and 1), 2 x 4 = 8 for
    // the creature (2 to 9) and two for the effect (10 and 11). That uses up the twelve rectangles
    // exactly, so moving the effect on by one already runs past the end.
    b.firstSprite = 1;
    creature.firstSprite = 2;
    creature.layers = 2;
    creature.patternX = 4;
    effect.firstSprite = 10;
    effect.phases = 2;
    t.objects = {a, b, creature, effect};
    // Pages alternate between 0 and 1, and x runs from 0 to 440. With offset 2 and height 30 each
    // sprite ends at 32, the lower edge of a one-cell box, so the valid table already touches that
    // limit.
    for (std::uint16_t i = 0; i < 12; ++i)
        t.rects.push_back(SpriteRect{std::uint16_t(i % 2), std::uint16_t(i * 40), 8, 20, 30, 4, 2});
    // One of the creature's sprites is empty, so the valid table also covers the rule that lets an
    // empty rectangle pass.
    t.rects[5].page = SpriteRect::kEmpty;
    return t;
}

// Writes the low byte first whatever the host's byte order, to match the layout of the table's
// bytes.
void put32(kw::Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
std::uint32_t get32(const kw::Bytes& b, std::size_t at) {
    // The last byte is made unsigned before the shift; as an int, a value of 128 or more would be
    // shifted into the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// One way to change the valid fixture. edit breaks rules the writer can still put into bytes,
// while patch reaches the header and the length, which no edit of the table could get wrong.
// refusal is a part of the message to look for, not the whole of it.
struct Case {
    const char* name;
    std::function<void(ObjectTable&)> edit; // on the table before writing
    std::function<void(kw::Bytes&)> patch;  // on the written bytes
    const char* refusal;                    // null: accepted
    std::uint32_t version = 3;
};

void noEdit(ObjectTable&) {}
void noPatch(kw::Bytes&) {}

std::vector<Case> cases() {
    // The edit is captured by value because the returned function outlives this call and runs
    // later, in the test's loop.
    const auto obj = [](int i, std::function<void(ObjectInfo&)> f) {
        return [i, f](ObjectTable& t) { f(t.objects[i]); };
    };
    const auto rect = [](int i, std::function<void(SpriteRect&)> f) {
        return [i, f](ObjectTable& t) { f(t.rects[i]); };
    };
    // An item of art scale k and box w x h whose one sprite fills the box.
    const auto scaled = [](std::uint8_t k, std::uint8_t w, int extraX) {
        // The width is capped at 1024 so that the page's edge is not what gets refused. Scale 2
        // and width 16 give 32 * 16 * 2 = 1024, which just fits; width 17 would need 1088, so the
        // box itself is too large.
        return [=](ObjectTable& t) {
            t.objects[0].artScale = k;
            t.objects[0].width = w;
            t.rects[0] =
                SpriteRect{0, 0, 0, std::uint16_t(std::min(1024, 32 * w * k + extraX)), 8, 0, 0};
        };
    };
    return {
        {"valid version 3", noEdit, noPatch, nullptr},
        {"valid version 2", noEdit, noPatch, nullptr, 2},
        {"magic", noEdit, [](kw::Bytes& b) { b[3] = 'C'; }, "KROB"},
        {"three bytes", noEdit, [](kw::Bytes& b) { b.resize(3); }, "KROB"},
        {"version 1", noEdit, [](kw::Bytes& b) { put32(b, 4, 1); }, "version"},
        {"version 4", noEdit, [](kw::Bytes& b) { put32(b, 4, 4); }, "version"},
        {"header cut", noEdit, [](kw::Bytes& b) { b.resize(30); }, "header"},
        {"counts above total", noEdit, [](kw::Bytes& b) { put32(b, 8, 3); }, "add up"},
        {"counts wrap to the total in 32 bits", noEdit,
         [](kw::Bytes& b) {
             // The counts become 1, 2, 2 and 2^32 - 1. Their true sum is 2^32 + 4, which in 32
             // bits is 4, the total in the header.
             put32(b, 8, get32(b, 8) - 1), put32(b, 12, get32(b, 12) + 1),
                 put32(b, 20, 0xFFFFFFFFu), put32(b, 16, 2);
         },
         "add up"},
        {"one byte longer", noEdit, [](kw::Bytes& b) { b.push_back(0); }, "size"},
        {"one byte shorter", noEdit, [](kw::Bytes& b) { b.pop_back(); }, "size"},
        {"record bytes wrap in 32 bits", noEdit,
         [](kw::Bytes& b) {
             // The count and the total grow together, so the sum still holds and only the size
             // check can refuse. With a record size divisible by 4, 2^30 more records add a
             // multiple of 2^32 bytes, which vanishes in 32 bits. The rectangle case below does
             // the same with 2^31.
             put32(b, 8, get32(b, 8) + (1u << 30)), put32(b, 24, get32(b, 24) + (1u << 30));
         },
         "size"},
        {"rectangle bytes wrap in 32 bits", noEdit,
         [](kw::Bytes& b) { put32(b, 28, get32(b, 28) + (1u << 31)); }, "size"},
        {"zero width", obj(0, [](ObjectInfo& o) { o.width = 0; }), noPatch, "zero"},
        {"zero height", obj(1, [](ObjectInfo& o) { o.height = 0; }), noPatch, "zero"},
        {"zero layers", obj(2, [](ObjectInfo& o) { o.layers = 0; }), noPatch, "zero"},
        {"zero pattern x", obj(2, [](ObjectInfo& o) { o.patternX = 0; }), noPatch, "zero"},
        {"zero pattern y", obj(3, [](ObjectInfo& o) { o.patternY = 0; }), noPatch, "zero"},
        {"zero pattern z", obj(3, [](ObjectInfo& o) { o.patternZ = 0; }), noPatch, "zero"},
        {"zero phases", obj(3, [](ObjectInfo& o) { o.phases = 0; }), noPatch, "zero"},
        {"art scale 2, width 16", scaled(2, 16, 0), noPatch, nullptr},
        {"art scale 2, width 17", scaled(2, 17, 0), noPatch, "box"},
        {"art scale 5", scaled(5, 1, 0), noPatch, "art scale"},
        {"art scale 4 sprite one pixel past its box", scaled(4, 1, 1), noPatch,
         "outside its object's box"},
        {"sprite one pixel past its box",
         rect(1, [](SpriteRect& r) { r.offsetX = 3, r.width = 30; }), noPatch,
         "outside its object's box"},
        {"sprite ends at its box", rect(1, [](SpriteRect& r) { r.offsetX = 2, r.width = 30; }),
         noPatch, nullptr},
        {"effect ends at the last sprite", noEdit, noPatch, nullptr},
        {"effect one past the last sprite", obj(3, [](ObjectInfo& o) { o.firstSprite = 11; }),
         noPatch, "past the sprite table"},
        {"sprite product above 32 bits",
         obj(3,
             [](ObjectInfo& o) {
                 // 255 to the fifth power is about 1.08e12, far above 2^32, so the product must be
                 // formed in 64 bits before it is compared with the sprite count.
                 o.layers = o.patternX = o.patternY = o.patternZ = o.phases = 255;
             }),
         noPatch, "past the sprite table"},
        {"empty rectangle with any values",
         rect(5,
              [](SpriteRect& r) {
                  // The page stays at the empty mark; the other fields are then not checked, even
                  // at their largest values.
                  r.x = r.y = r.width = r.height = r.offsetX = r.offsetY = 0xFFFF;
              }),
         noPatch, nullptr},
        {"page equal to the page count", rect(4, [](SpriteRect& r) { r.page = 2; }), noPatch,
         "outside its page"},
        {"x + width = 1025",
         rect(4, [](SpriteRect& r) { r.x = 1000, r.width = 25, r.offsetX = 0; }), noPatch,
         "outside its page"},
        {"x + width = 1024",
         rect(4, [](SpriteRect& r) { r.x = 1000, r.width = 24, r.offsetX = 0; }), noPatch, nullptr},
        {"y + height = 1025",
         rect(4, [](SpriteRect& r) { r.y = 1000, r.height = 25, r.offsetY = 0; }), noPatch,
         "outside its page"},
        {"zero width rectangle", rect(4, [](SpriteRect& r) { r.width = 0; }), noPatch,
         "outside its page"},
    };
}

TEST(ObjectTable, ReadsOrRefusesEachRule) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case keeps one case's change out of the next. The edit must
        // come before the writing and the patch after it.
        ObjectTable t = fixture();
        c.edit(t);
        kw::Bytes bytes = writeObjectTable(t, c.version);
        c.patch(bytes);
        ObjectTable read;
        std::string why;
        const bool ok = read.read(bytes, &why);
        if (!c.refusal) {
            // An accepted case ends here; the checks below are for refusals only.
            EXPECT_TRUE(ok) << why;
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        // A refused read must leave nothing behind, not even the parts that were valid before the
        // broken rule was met.
        EXPECT_TRUE(read.objects.empty() && read.rects.empty() && read.pages == 0);
    }
}

TEST(ObjectTable, KeepsEveryFieldOfBothVersions) {
    ObjectTable t = fixture();
    ObjectInfo& o = t.objects[2];
    // The values differ from one another and include negative ones, so a field read from the wrong
    // place or without its sign shows up.
    o.flags = 0x40001234;
    o.spare = 9;
    o.displaceX = -8;
    o.displaceY = 12;
    o.elevation = 24;
    o.groundSpeed = -3;
    o.lightLevel = 7;
    o.lightColor = 215;
    o.mapColor = 129;
    o.idlePhases = 1;
    o.transparency = 40;
    o.directionOffsets = {{{-1, 2}, {3, -4}, {5, 6}, {-7, -8}}};
    o.frameMs = 120;
    o.animFlags = 1;
    o.artScale = 1;
    // The same table is written in both versions. Version 2 does not carry the frame time, the
    // animation flags or the art scale, so these must read back as 0 rather than as leftovers.
    for (std::uint32_t version : {2u, 3u}) {
        ObjectTable read;
        ASSERT_TRUE(read.read(writeObjectTable(t, version)));
        const ObjectInfo& r = read.objects[2];
        EXPECT_EQ(r.flags, o.flags);
        EXPECT_EQ(r.spare, 9);
        EXPECT_EQ(r.displaceX, -8);
        EXPECT_EQ(r.displaceY, 12);
        EXPECT_EQ(r.groundSpeed, -3);
        EXPECT_EQ(r.lightColor, 215);
        EXPECT_EQ(r.mapColor, 129);
        EXPECT_EQ(r.transparency, 40);
        EXPECT_EQ(r.directionOffsets[3].x, -7);
        EXPECT_EQ(r.directionOffsets[1].y, -4);
        EXPECT_EQ(r.frameMs, version == 3 ? 120 : 0);
        EXPECT_EQ(r.animFlags, version == 3 ? 1 : 0);
        EXPECT_EQ(r.artScale, version == 3 ? 1 : 0);
        EXPECT_EQ(read.rects[7].x, t.rects[7].x);
        EXPECT_EQ(read.rects[7].offsetY, 2);
        EXPECT_EQ(read.pages, 2u);
    }
}

TEST(ObjectTable, FindsIdsOfEachKind) {
    ObjectTable one;
    one.counts = {1, 0, 0, 0};
    one.objects.resize(1);
    one.rects.resize(1);
    // No pages are needed, as the single rectangle is left at its default, which is empty.
    one.pages = 0;
    ObjectTable t;
    ASSERT_TRUE(t.read(writeObjectTable(one, 2)));
    // Item ids start at 100, so with one item both 99 and 101 fall outside.
    EXPECT_NE(t.find(ObjectKind::Items, 100), nullptr);
    EXPECT_EQ(t.find(ObjectKind::Items, 99), nullptr);
    EXPECT_EQ(t.find(ObjectKind::Items, 101), nullptr);
    EXPECT_EQ(t.lastId(ObjectKind::Items), 100u);
    // A kind without objects reports the id before its first, here 0, so a loop from the first id
    // to the last does nothing.
    EXPECT_EQ(t.lastId(ObjectKind::Creatures), 0u);
    EXPECT_EQ(t.lastId(ObjectKind::Items) + 1, 101u);
    EXPECT_EQ(t.find(ObjectKind::Creatures, 1), nullptr);
    // Id 0 lies below the first creature id, so the lookup must not wrap round when it subtracts
    // that first id.
    EXPECT_EQ(t.find(ObjectKind::Creatures, 0), nullptr);

    // Reading into a table already in use replaces its contents: item 101, missing before, is now
    // found.
    ASSERT_TRUE(t.read(writeObjectTable(fixture())));
    EXPECT_EQ(t.find(ObjectKind::Items, 101)->firstSprite, 1u);
    EXPECT_EQ(t.find(ObjectKind::Creatures, 1)->layers, 2);
    EXPECT_EQ(t.find(ObjectKind::Effects, 1)->phases, 2);
    EXPECT_EQ(t.find(ObjectKind::Effects, 2), nullptr);
    EXPECT_EQ(t.find(ObjectKind::Missiles, 1), nullptr);
    // A kind past the four that exist must give null rather than index beyond the counts.
    EXPECT_EQ(t.find(static_cast<ObjectKind>(4), 1), nullptr);
    EXPECT_EQ(t.lastId(ObjectKind::Missiles), 0u);
    EXPECT_EQ(t.lastId(ObjectKind::Effects), 1u);
}

} // namespace
