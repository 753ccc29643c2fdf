// Drawing through the sprite store on a headless device: addon rows, dress
// colours, transparency, art scale, fitting and bands, checked in the frame;
// and the gallery of each kind over the demo asset pack, compared with a
// model of the frame and written as PNG.
#include "assets/gallery.hpp"
#include "assets/page_name.hpp"
#include "assets/sprites.hpp"
#include "tests/assets/asset_fixture.hpp"
#include "tools/assetbuild/asset_pack.hpp"
#include "tools/assetbuild/demo_art.hpp"
#include "tools/assetbuild/object_table_writer.hpp"

#include <algorithm>
#include <functional>
#include <tuple>

using kr::assets::ObjectInfo;
using kr::assets::ObjectKind;
using kr::assets::SpriteRect;
using kr::assets::Sprites;

namespace {

// Colours hold red in the lowest byte and alpha in the highest, the order in which the page and
// frame bytes follow each other.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

// Sprites of one page laid out by the tests: each a block of one colour.
struct PageArt {
    kr::assets::ObjectTable table;
    // The page starts as zeros, so whatever the blocks leave out is wholly transparent.
    kw::Bytes page = kw::Bytes(kr::assets::kPageBytes, 0);

    // Paints the block into the page and appends its rectangle. The result is the sprite's index,
    // so the order of calls decides which sprites an object owns. The block must lie inside the
    // 1024 pixel page, as nothing here cuts it.
    std::uint32_t block(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
                        std::uint32_t color, std::uint16_t ox = 0, std::uint16_t oy = 0) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                for (int c = 0; c < 4; ++c)
                    page[(std::size_t(j) * 1024 + i) * 4 + c] = std::uint8_t(color >> (8 * c));
        table.rects.push_back(SpriteRect{0, x, y, w, h, ox, oy});
        return std::uint32_t(table.rects.size() - 1);
    }
    // An object's id follows from its place in the list, so kinds must be added in the order of
    // their values: items before creatures. Callers finish with the returned reference before the
    // next add, since growing the list may move its records.
    ObjectInfo& add(ObjectKind kind, std::uint32_t first) {
        table.counts[static_cast<unsigned>(kind)]++;
        table.objects.emplace_back().firstSprite = first;
        return table.objects.back();
    }
};

class SpriteDraw : public krtest::DeviceTest {
  protected:
    void SetUp() override { openDevice(64, 64); }
    // Writes the table and its one page as a pack, then opens it through the store, so the drawing
    // goes through the real reader. Pages are reserved on the device before the first draw.
    void load(PageArt& art, const std::string& name) {
        art.table.pages = 1;
        const std::string path = krtest::outputPath(name);
        ASSERT_TRUE(
            krtest::writePack(path, {{"objects", kr::assetbuild::writeObjectTable(art.table)},
                                     {"page/00000", art.page}}));
        std::string error;
        ASSERT_TRUE(sprites.open(path, error)) << error;
        ASSERT_TRUE(sprites.reservePages(device, 8));
    }
    // The id must exist in the loaded table, since the result of the lookup is used without a
    // check for null.
    const ObjectInfo& object(ObjectKind kind, std::uint32_t id) {
        return *sprites.table().find(kind, id);
    }
    // The count belongs to the frame last drawn, so the tests read it after finish().
    std::uint32_t quads() { return device.frameStats().quads; }

    Sprites sprites;
};

TEST_F(SpriteDraw, CreatureRowsFollowTheAddonBits) {
    PageArt art;
    ObjectInfo& c = art.add(ObjectKind::Creatures, 0);
    // Row 0 is the creature itself and rows 1 to 3 belong to addon bits 0 to 2. Each row's block
    // sits 8 pixels lower in the box than the one before, so a single pixel in each band tells
    // whether that row was drawn.
    c.patternY = 4;
    for (std::uint16_t row = 0; row < 4; ++row)
        art.block(std::uint16_t(10 * row), 0, 8, 8, kWhite, 0, std::uint16_t(8 * row));
    load(art, "rows.pack");
    struct Row {
        std::uint8_t addons;
        std::uint32_t quads;
        std::uint32_t rowsDrawn; // bit r: row r's band of the box is white
    };
    // Addons 0b101 add rows 1 and 3 to row 0, hence three quads and bands 0b1011. With 0xFF the
    // five bits that have no row must add nothing.
    for (const Row& r : {Row{0b101, 3, 0b1011}, Row{0, 1, 0b0001}, Row{0xFF, 4, 0b1111}}) {
        device.beginFrame(kBlack);
        // The position is the lower right corner of the box, so (32, 32) puts a one-cell box at
        // the frame's origin.
        EXPECT_TRUE(sprites.drawLayers(device, object(ObjectKind::Creatures, 1), 0, 0,
                                       {0, r.addons}, 32, 32, 1, kWhite));
        const kw::Bytes frame = finish();
        EXPECT_EQ(quads(), r.quads) << int(r.addons);
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(krtest::pixelAt(frame, 64, 2, 8 * row + 2) == kWhite,
                      bool(r.rowsDrawn >> row & 1))
                << "addons " << int(r.addons) << " row " << row;
    }
}

TEST_F(SpriteDraw, DressColoursTheMaskedParts) {
    PageArt art;
    ObjectInfo& c = art.add(ObjectKind::Creatures, 0);
    // Layer 0 is the white block, sprite 0, and layer 1 is the colour mask, sprite 1. White lets
    // the dress colours come through unchanged.
    c.layers = 2;
    art.block(0, 0, 32, 32, kWhite);
    const std::uint32_t mask = art.block(100, 0, 16, 16, 0xFF00FFFFu); // yellow quarter...
    art.block(116, 0, 16, 16, 0xFF0000FFu);                            // red
    art.block(100, 16, 16, 16, 0xFF00FF00u);                           // green
    art.block(116, 16, 16, 16, 0xFFFF0000u);                           // blue
    // The four quarters were painted as separate blocks, but the mask must be one sprite. Their
    // rectangles are dropped and replaced by a single one of 32 x 32 over all four.
    art.table.rects.resize(mask + 1);
    art.table.rects[mask] = SpriteRect{0, 100, 0, 32, 32, 0, 0};
    load(art, "dress.pack");
    const std::uint8_t places[4] = {1, 77, 88, 132};
    // The places are packed lowest byte first, in the order of the mask's quarters: yellow, red,
    // green, blue.
    const kr::assets::Outfit outfit{
        places[0] | places[1] << 8 | places[2] << 16 | std::uint32_t(places[3]) << 24, 0};
    device.beginFrame(kBlack);
    ASSERT_TRUE(sprites.drawLayers(device, object(ObjectKind::Creatures, 1), 0, 0, outfit, 32, 32,
                                   1, kWhite));
    const kw::Bytes frame = finish();
    EXPECT_EQ(quads(), 2u);
    // One point well inside each 16 pixel quarter, in the same order as the places, clear of the
    // seams between mask colours.
    const int at[4][2] = {{4, 4}, {20, 4}, {4, 20}, {20, 20}};
    for (int q = 0; q < 4; ++q) {
        const std::uint32_t want = kr::render::dressColor(places[q]) | 0xFF000000u;
        const std::uint32_t got = krtest::pixelAt(frame, 64, at[q][0], at[q][1]);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(int(got >> (8 * ch) & 255), int(want >> (8 * ch) & 255), 2)
                << "quarter " << q;
    }
}

TEST_F(SpriteDraw, TransparencyArtScaleFittingAndBands) {
    PageArt art;
    // The block is made before the object, as an argument of add, so the sprites here are 0 for
    // item 100, 1 for item 102 and 2 for item 103. Item 101 shares sprite 0, since it is never to
    // be seen.
    ObjectInfo& ghost = art.add(ObjectKind::Items, art.block(0, 0, 32, 32, kWhite));
    ghost.transparency = 128;
    ObjectInfo& gone = art.add(ObjectKind::Items, 0);
    gone.transparency = 255;
    ObjectInfo& fine = art.add(ObjectKind::Items, art.block(100, 0, 64, 64, kWhite));
    fine.artScale = 2;
    art.add(ObjectKind::Items, art.block(200, 0, 20, 10, kWhite, 6, 4));
    art.table.rects.push_back(SpriteRect{}); // sprite 3, empty
    load(art, "draw.pack");

    device.beginFrame(kBlack);
    EXPECT_TRUE(sprites.draw(device, object(ObjectKind::Items, 101), 0, 32, 32, 1, kWhite));
    finish();
    // A wholly transparent object still returns true: the caller is told that there was a sprite,
    // not that pixels changed.
    EXPECT_EQ(quads(), 0u); // invisible: nothing queued, yet drawn

    device.beginFrame(kBlack);
    EXPECT_TRUE(sprites.draw(device, object(ObjectKind::Items, 100), 0, 32, 32, 1, kWhite));
    EXPECT_NEAR(int(krtest::pixelAt(finish(), 64, 16, 16) & 255), 127, 2); // alpha 127 over black

    device.beginFrame(kBlack);
    // At art scale 2 the 64 x 64 art covers 32 x 32 on screen. Ending at 40, it starts at 8, which
    // is why 39 is white and 40 is black.
    EXPECT_TRUE(sprites.draw(device, object(ObjectKind::Items, 102), 1, 40, 40, 1, kWhite));
    kw::Bytes frame = finish();
    EXPECT_EQ(krtest::pixelAt(frame, 64, 8, 8), kWhite); // the box (8, 8)-(40, 40) exactly
    EXPECT_EQ(krtest::pixelAt(frame, 64, 39, 39), kWhite);
    EXPECT_EQ(krtest::pixelAt(frame, 64, 40, 40), kBlack);
    EXPECT_EQ(krtest::pixelAt(frame, 64, 7, 7), kBlack);

    device.beginFrame(kBlack);
    // The 20 x 10 sprite would fit the square at 3.2 times its size, but the last argument holds
    // it at 2. The resulting 40 x 20 is centred: (64 - 40) / 2 = 12 and (64 - 20) / 2 = 22.
    EXPECT_TRUE(sprites.drawSpriteFitted(device, object(ObjectKind::Items, 103), 2, 0, 0, 64, 64,
                                         kWhite, 2));
    frame = finish();
    EXPECT_EQ(krtest::pixelAt(frame, 64, 12, 22), kWhite); // 40 x 20 at (12, 22)
    EXPECT_EQ(krtest::pixelAt(frame, 64, 51, 41), kWhite);
    EXPECT_EQ(krtest::pixelAt(frame, 64, 52, 41), kBlack);
    EXPECT_EQ(krtest::pixelAt(frame, 64, 11, 22), kBlack);

    device.beginFrame(kBlack);
    const std::array<std::uint32_t, 4> red = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
    // The band from 0.5 to 1 keeps rows 5 to 9 of the sprite's 10. With the offset (6, 4) inside a
    // box at the origin, these land at y 9 to 13 and x 6 to 25.
    EXPECT_TRUE(sprites.drawBand(device, object(ObjectKind::Items, 103), 2, 32, 32, 1, red, false,
                                 0.5f, 1));
    frame = finish();
    EXPECT_EQ(krtest::pixelAt(frame, 64, 6, 4), kBlack); // sprite rows 0 to 4 left out
    EXPECT_EQ(krtest::pixelAt(frame, 64, 6, 9), 0xFF0000FFu);
    EXPECT_EQ(krtest::pixelAt(frame, 64, 25, 13), 0xFF0000FFu);

    // An index outside the table and an empty rectangle both return false, unlike the transparent
    // object above.
    EXPECT_FALSE(
        sprites.draw(device, object(ObjectKind::Items, 100), 99, 32, 32, 1, kWhite)); // outside
    EXPECT_FALSE(
        sprites.draw(device, object(ObjectKind::Items, 100), 3, 32, 32, 1, kWhite)); // empty
}

// What a draw reports of the quads the device took: the placed box, cut by
// the clip, moved by the layer; nothing when faded, clipped away, wholly
// transparent or absent; the rows of a creature and a band as they land.
TEST_F(SpriteDraw, DrawsReportWhatTheDeviceTook) {
    PageArt art;
    art.add(ObjectKind::Items, art.block(200, 0, 20, 10, kWhite, 6, 4));
    art.add(ObjectKind::Items, 0).transparency = 255;
    // The creature's first sprite is the number of rectangles so far, read before its own four
    // blocks are appended.
    ObjectInfo& c = art.add(ObjectKind::Creatures, std::uint32_t(art.table.rects.size()));
    c.patternY = 4;
    for (std::uint16_t row = 0; row < 4; ++row)
        art.block(std::uint16_t(10 * row), 20, 8, 8, kWhite, 0, std::uint16_t(8 * row));
    load(art, "took.pack");
    using Drawn = kr::assets::SpriteDrawn;
    using Draw = std::function<bool(Drawn&)>;
    // The functions keep copies of the ids, because they outlive this call and run later in the
    // loop over the cases. Drawing at (40, 40) puts the box at (8, 8), so item 100's offset of (6,
    // 4) gives the (14, 12) expected below.
    const auto item = [this](std::uint32_t id, std::uint32_t sprite) -> Draw {
        return [this, id, sprite](Drawn& d) {
            return sprites.draw(device, object(ObjectKind::Items, id), sprite, 40, 40, 1, kWhite,
                                &d);
        };
    };
    // The report for several rows is the one rectangle around them all. Rows 0, 1 and 3 end at 8,
    // 16 and 32, so it is 32 high although row 2 is missing in between.
    const auto rows = [this](std::uint8_t addons) -> Draw {
        return [this, addons](Drawn& d) {
            return sprites.drawLayers(device, object(ObjectKind::Creatures, 1), 0, 0, {0, addons},
                                      32, 32, 1, kWhite, &d);
        };
    };
    // The lower half of a sprite 10 high at y = 12 starts at 17 and is 5 high.
    const Draw band = [this](Drawn& d) {
        const std::array<std::uint32_t, 4> red = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu,
                                                  0xFF0000FFu};
        return sprites.drawBand(device, object(ObjectKind::Items, 100), 0, 40, 40, 1, red, false,
                                0.5f, 1, &d);
    };
    using Rect = kr::render::Rect;
    // had is the draw's return value and drawn is what the report says. They part when a sprite
    // exists but leaves nothing on the device, as when it is clipped away, faded out or
    // transparent.
    const struct Case {
        const char* name;
        Draw draw;
        Rect clip; // none when empty
        float dx, dy, opacity;
        bool had, drawn;
        Rect rect;
    } cases[] = {
        {"placed", item(100, 0), {}, 0, 0, 1, true, true, {14, 12, 20, 10}},
        {"cut by the clip", item(100, 0), {0, 0, 20, 64}, 0, 0, 1, true, true, {14, 12, 6, 10}},
        {"clipped away", item(100, 0), {40, 0, 24, 64}, 0, 0, 1, true, false, {}},
        {"moved by the layer", item(100, 0), {}, 5, -3, 1, true, true, {19, 9, 20, 10}},
        {"faded out", item(100, 0), {}, 0, 0, 0, true, false, {}},
        {"absent", item(100, 99), {}, 0, 0, 1, false, false, {}},
        {"transparent", item(101, 0), {}, 0, 0, 1, true, false, {}},
        {"rows 0, 1 and 3", rows(0b101), {}, 0, 0, 1, true, true, {0, 0, 8, 32}},
        {"row 0 alone", rows(0), {}, 0, 0, 1, true, true, {0, 0, 8, 8}},
        {"a band", band, {}, 0, 0, 1, true, true, {14, 17, 20, 5}},
    };
    for (const Case& k : cases) {
        device.beginFrame(kBlack);
        // An empty clip rectangle stands for no clip at all, so the clip is pushed and popped
        // under the same condition.
        if (k.clip.w > 0) device.pushClip(k.clip.x, k.clip.y, k.clip.w, k.clip.h);
        device.pushLayer(k.dx, k.dy, k.opacity);
        // A new report for each case, so that a draw which adds nothing shows the untouched
        // default and not the rectangle of the case before.
        Drawn d;
        EXPECT_EQ(k.draw(d), k.had) << k.name;
        // The layer was pushed last, so it is popped before the clip.
        device.popLayer();
        if (k.clip.w > 0) device.popClip();
        finish();
        EXPECT_EQ(d.drawn, k.drawn) << k.name;
        EXPECT_EQ(std::make_tuple(d.rect.x, d.rect.y, d.rect.w, d.rect.h),
                  std::make_tuple(k.rect.x, k.rect.y, k.rect.w, k.rect.h))
            << k.name;
    }
}

// The demo asset pack, built the way the game's is.
std::string demoPack() {
    const std::string path = krtest::outputPath("demo-assets.pack");
    const kr::assetbuild::DemoArt art = kr::assetbuild::makeDemoArt();
    kr::assetbuild::AssetSet set;
    std::string error;
    // EXPECT and not ASSERT, since an ASSERT can only return from a function without a result. If
    // the build fails, opening the pack in SetUp stops the test.
    EXPECT_TRUE(
        kr::assetbuild::buildAssets(art.description, kr::assetbuild::sheetsOf(art), set, error))
        << error;
    EXPECT_TRUE(kr::assetbuild::writeAssetPack(set, path, {}, error)) << error;
    return path;
}

class GalleryFrames : public krtest::DeviceTest {
  protected:
    // A margin of 12 on both sides plus 72 for each cell: 24 + 10 * 72 = 744 and 24 + 6 * 72 =
    // 456.
    static constexpr int W = 744, H = 456; // 10 x 6 cells
    void SetUp() override {
        openDevice(W, H);
        std::string error;
        ASSERT_TRUE(sprites.open(demoPack(), error)) << error;
        ASSERT_TRUE(sprites.reservePages(device, 8));
        // The raw page bytes are kept beside the store, at the index that rectangles name, so the
        // model can work from the art itself and not from anything the device did with it.
        for (std::uint32_t p = 0; p < sprites.pages(); ++p) {
            kw::Bytes page;
            ASSERT_TRUE(sprites.pack().read(kr::assets::pageName(p), page));
            pages.push_back(std::move(page));
        }
    }
    // The frame the gallery should make with the sprite pick chooses of each
    // object (by default its first: clock 0, frame 0, first facing).
    krtest::FrameModel model(ObjectKind kind, kw::Bytes& loose,
                             std::uint32_t (*pick)(const ObjectInfo&) = firstOf) {
        krtest::FrameModel m(W, H, kBlack);
        // loose holds one byte for each pixel and marks those under art that is drawn scaled down.
        loose.assign(std::size_t(W) * H, 0);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 10; ++c)
                m.fill(12 + 72 * c, 12 + 72 * r, 70, 70, (r + c) % 2 ? 0xff322a26u : 0xff3c322eu);
        // A second pass, after all the backgrounds: a sprite larger than its cell reaches up and
        // left over its neighbours, and a background filled later would cover it.
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 10; ++c) {
                const ObjectInfo* o = sprites.table().find(kind, kr::assets::firstId(kind) +
                                                                     std::uint32_t(10 * r + c));
                // Ids past the last of the kind leave their cell with just its background.
                if (!o) continue;
                const SpriteRect& s = sprites.rects()[pick(*o)];
                if (s.empty()) continue;
                const int k = int(o->scale());
                // The box's right and lower edges lie 66 pixels into the cell, so a box one cell
                // wide starts at 34 and a wider one grows to the left. Offsets are in art pixels
                // and are divided by the scale: 6 at scale 2 is 3.
                const int x = 12 + 72 * c + 66 - 32 * o->width + s.offsetX / k;
                const int y = 12 + 72 * r + 66 - 32 * o->height + s.offsetY / k;
                if (k == 1)
                    m.sprite(pages[s.page], s, x, y, o->transparency);
                else // art scale: sampled, not compared
                    for (int j = 0; j < s.height / k + 1; ++j)
                        for (int i = 0; i < s.width / k + 1; ++i)
                            if (x + i >= 0 && y + j >= 0 && x + i < W && y + j < H)
                                loose[std::size_t(y + j) * W + x + i] = 1;
            }
        return m;
    }

    static std::uint32_t firstOf(const ObjectInfo& o) { return o.firstSprite; }
    // Pixels of the model marked loose take the frame's own.
    static void takeLoose(krtest::FrameModel& want, const kw::Bytes& loose,
                          const kw::Bytes& frame) {
        // Copying the drawn pixels into the model makes them agree by definition, so a comparison
        // afterwards says nothing about the marked places.
        for (std::size_t i = 0; i < loose.size(); ++i)
            if (loose[i])
                for (int c = 0; c < 4; ++c) want.pixels[i * 4 + c] = frame[i * 4 + c];
    }

    Sprites sprites;
    std::vector<kw::Bytes> pages;
};

TEST_F(GalleryFrames, EachKindMatchesItsModel) {
    kr::assets::Gallery gallery(sprites);
    for (unsigned k = 0; k < 4; ++k) {
        const ObjectKind kind = static_cast<ObjectKind>(k);
        SCOPED_TRACE(kr::assets::Gallery::kindName(kind));
        const std::uint32_t last = gallery.start(kind, 0);
        // The model has 60 cells, so the last object's index must be below 60 for the whole kind
        // to be covered by one frame.
        ASSERT_LT(last - kr::assets::firstId(kind), 60u) << "the kind fits one frame";
        device.beginFrame(kBlack);
        gallery.draw(device);
        const kw::Bytes frame = finish();
        // Written before the comparison, so the picture is there to look at when the comparison
        // fails. The expected frame is written beside it only when the two differ.
        krtest::writeFrame(std::string("gallery-") + kr::assets::Gallery::kindName(kind) + ".png",
                           W, H, frame);
        EXPECT_EQ(gallery.columns(), 10);
        EXPECT_EQ(std::uint32_t(gallery.lastDrawn()), last);
        kw::Bytes loose;
        krtest::FrameModel want = model(kind, loose);
        takeLoose(want, loose, frame);
        // Yields the largest difference found and the number of differences beyond the tolerance
        // of 2.
        const auto [worst, count] = krtest::compareFrames(frame, want.pixels, 2);
        EXPECT_EQ(count, 0u) << "worst difference " << worst;
        if (count)
            krtest::writeFrame(std::string("gallery-") + kr::assets::Gallery::kindName(kind) +
                                   "-want.png",
                               W, H, want.pixels);
    }
}

// Demo things whose cell follows a count, a hook or a fluid, and a dressed
// creature walking east with both addons: each drawn sprite must be the one
// the object's rules pick, in its place.
TEST_F(GalleryFrames, DemoPatternsDrawTheirCells) {
    struct Row {
        ObjectKind kind;
        std::uint32_t id, count, hooks, phase;
    };
    // Pairs of rows name the same item with another count, hook or phase, so equal results within
    // a pair would mean that the value was ignored.
    const Row rows[] = {{ObjectKind::Items, 140, 1, 0, 0},  {ObjectKind::Items, 140, 50, 0, 0},
                        {ObjectKind::Items, 143, 5, 0, 0},  {ObjectKind::Items, 143, 19, 0, 0},
                        {ObjectKind::Items, 146, 0, 1, 2},  {ObjectKind::Items, 146, 0, 2, 1},
                        {ObjectKind::Items, 100, 0, 0, 0},  {ObjectKind::Items, 105, 0, 0, 3},
                        {ObjectKind::Missiles, 1, 0, 0, 0}, {ObjectKind::Effects, 6, 0, 0, 5}};
    device.beginFrame(kBlack);
    krtest::FrameModel want(W, H, kBlack);
    std::uint32_t x = 40;
    std::vector<std::uint32_t> seen;
    for (const Row& r : rows) {
        const ObjectInfo& o = *sprites.table().find(r.kind, r.id);
        // The index comes from the object's own rules and serves both the draw and the model. What
        // is compared is therefore the placing and the pixels, while the check for duplicates
        // below covers the choice of cells.
        const std::uint32_t n = o.spriteIndex(r.count, 1, 1, 0, r.phase, r.hooks);
        seen.push_back(n);
        const SpriteRect& s = sprites.rects()[n];
        // Stops the test here, since an empty rectangle has no real page to look up in pages
        // below.
        ASSERT_FALSE(s.empty()) << r.id;
        EXPECT_TRUE(sprites.draw(device, o, n, float(x), 40, 1, kWhite));
        // The model places sprites by their upper left corner: the box ends at (x, 40) and is 32
        // wide, so it starts at (x - 32, 8).
        want.sprite(pages[s.page], s, int(x) - 32 + s.offsetX, 8 + s.offsetY, o.transparency);
        x += 40;
    }
    // Sorting brings equal indices together, and unique then returns the end only if there were
    // none.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()); // every row a cell of its own

    const ObjectInfo& walker = *sprites.table().find(ObjectKind::Creatures, 1);
    // The lowest byte comes first, so the four places are 0x2C, 0x4D, 0x58 and 0x84; 0b11 turns on
    // both addons.
    const kr::assets::Outfit outfit{0x84584D2Cu, 0b11};
    EXPECT_TRUE(sprites.drawLayers(device, walker, 1, 2, outfit, 80, 120, 1, kWhite));
    const kw::Bytes frame = finish();
    krtest::writeFrame("demo-patterns.png", W, H, frame);
    // Only the upper 80 rows are compared. The walker stands lower in the same frame and is not
    // part of the model.
    const auto [worst, count] = krtest::compareFrames(
        kw::Bytes(frame.begin(), frame.begin() + std::ptrdiff_t(W) * 4 * 80),
        kw::Bytes(want.pixels.begin(), want.pixels.begin() + std::ptrdiff_t(W) * 4 * 80), 2);
    EXPECT_EQ(count, 0u) << "worst difference " << worst;
    // The walker's torso (grey 225 under the red mask) takes outfit place 0x4D.
    const std::uint32_t place = kr::render::dressColor(0x4D);
    // One pixel in the walker's box, 48 to 80 across and 88 to 120 down, is enough. It must match
    // in all three channels within 2, the grey scaling the place's colour by 225 / 255.
    bool dressed = false;
    for (int y = 88; y < 120; ++y)
        for (int xx = 48; xx < 80; ++xx) {
            const std::uint32_t got = krtest::pixelAt(frame, W, xx, y);
            bool near = true;
            for (int ch = 0; ch < 3; ++ch)
                near &= std::abs(int(got >> (8 * ch) & 255) -
                                 int((place >> (8 * ch) & 255) * 225 / 255)) <= 2;
            dressed |= near;
        }
    EXPECT_TRUE(dressed);
}

TEST_F(GalleryFrames, AnimatesAndTurnsWithTheClock) {
    kr::assets::Gallery gallery(sprites);
    gallery.start(ObjectKind::Creatures, 1);
    std::vector<kw::Bytes> frames;
    // The gallery runs at four frames a second: 0.25 * 4 = 1 and 2.0 * 4 = 8.
    for (double clock : {0.0, 0.25, 2.0}) { // frame 0; frame 1; frame 8: the next facing
        gallery.clock = clock;
        device.beginFrame(kBlack);
        gallery.draw(device);
        frames.push_back(finish());
    }
    krtest::writeFrame("gallery-creatures-turned.png", W, H, frames[2]);
    // This shows only that the picture changes between frames 0 and 1; the exact content is
    // checked for frame 8.
    EXPECT_TRUE(frames[0] != frames[1]);
    // At frame 8 every creature faces its second way (east), in its frame 8.
    kw::Bytes loose;
    // The lambda captures nothing, which lets it convert to the plain function pointer that model
    // takes. It picks facing 1 and phase 8 in place of each object's first sprite.
    krtest::FrameModel turned = model(ObjectKind::Creatures, loose, [](const ObjectInfo& o) {
        return o.spriteIndex(0, 1, 0, 0, 8, 0);
    });
    takeLoose(turned, loose, frames[2]);
    const auto [worst, count] = krtest::compareFrames(frames[2], turned.pixels, 2);
    EXPECT_EQ(count, 0u) << "worst difference " << worst;
}

TEST_F(GalleryFrames, CellsFitTheTarget) {
    kr::assets::Gallery gallery(sprites);
    struct Row {
        int w, h, columns;
        std::uint32_t backgrounds;
    };
    // The margins take 24 and a cell 72. 1024 x 768 gives 13 columns and 10 rows, 130 backgrounds.
    // A width of 95 leaves 71, less than a cell, yet one column is kept. A height of 95 leaves no
    // row, so nothing at all is drawn.
    for (const Row& r : {Row{1024, 768, 13, 130}, Row{95, 200, 1, 2}, Row{300, 95, 3, 0}}) {
        device.resize(r.w, r.h);
        device.beginFrame(kBlack);
        gallery.start(ObjectKind::Effects, 100); // past the last: the last alone
        gallery.draw(device);
        device.endFrame();
        EXPECT_EQ(gallery.columns(), r.columns) << r.w << "x" << r.h;
        // One quad for each background and one for the single object, which is missing as well
        // when there are no cells.
        EXPECT_EQ(device.frameStats().quads, r.backgrounds + (r.backgrounds ? 1 : 0))
            << r.w << "x" << r.h;
    }
}

TEST(Gallery, PagesThroughKinds) {
    // The table is turned into one without art: no pages and only empty rectangles, so the pack
    // needs just its object entry. 250 items get the ids 100 to 349, and three creatures follow
    // them.
    kr::assets::ObjectTable t = krtest::itemPerPage(250);
    t.pages = 0;
    for (auto& r : t.rects) r = SpriteRect{};
    t.counts[1] = 3;
    t.objects.resize(253);
    const std::string path = krtest::outputPath("gallery-ids.pack");
    ASSERT_TRUE(krtest::writePack(path, {{"objects", kr::assetbuild::writeObjectTable(t)}}));
    Sprites sprites;
    std::string error;
    ASSERT_TRUE(sprites.open(path, error)) << error;
    kr::assets::Gallery g(sprites);
    // An id below the first is raised to 100, and the result is the last id: 100 + 250 - 1 = 349.
    EXPECT_EQ(g.start(ObjectKind::Items, 50), 349u);
    EXPECT_EQ(g.first(), 100);
    g.start(ObjectKind::Items, 400);
    EXPECT_EQ(g.first(), 349);
    g.start(ObjectKind::Items, 100);
    g.scroll(-1);
    EXPECT_EQ(g.first(), 100);
    // Scrolling counts rows, so two rows of 16 move the first id from 100 to 132.
    g.scroll(2); // 16 columns before any draw
    EXPECT_EQ(g.first(), 132);
    // Scrolling too far stops at the last object and not beyond it, just as scrolling up stopped
    // at the first.
    g.scroll(100);
    EXPECT_EQ(g.first(), 349);
    // Going back from the first kind wraps to the last. This table has no missiles, yet the
    // position must still be their first id, 1.
    g.switchKind(-1);
    EXPECT_EQ(g.kind(), ObjectKind::Missiles);
    EXPECT_EQ(g.first(), 1);
    g.switchKind(1);
    EXPECT_EQ(g.kind(), ObjectKind::Items);
    EXPECT_EQ(g.first(), 100);
    // Steps larger than the number of kinds wrap as well: 0 - 7 is 1 modulo 4, the creatures.
    g.switchKind(-7);
    EXPECT_EQ(g.kind(), ObjectKind::Creatures);
    EXPECT_EQ(g.start(ObjectKind::Creatures, 9), 3u);
    EXPECT_EQ(g.first(), 3);
}

} // namespace
