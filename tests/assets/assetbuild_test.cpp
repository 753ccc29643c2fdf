// The asset builder: the description's keys and faults, shelf packing, the
// build from sheets (trimming, shared sprites, blank ids, sheet faults), PNG
// files and the demo art.
#include "assets/page_name.hpp"
#include "tests/scratch_folder.hpp"
#include "tools/assetbuild/asset_builder.hpp"
#include "tools/assetbuild/demo_art.hpp"
#include "tools/assetbuild/sprite_pages.hpp"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using namespace kr::assetbuild;
using kr::assets::ObjectKind;
using kr::assets::ObjectTable;

namespace {

// Parses one object that sets many keys and one with few, checks chosen fields, then writes the
// result, parses that text and writes it again. Both written texts must agree, which also covers
// written keys that have no check of their own.
TEST(Description, ReadsEveryKeyAndWritesItBack) {
    const char* text = R"({"version": 3, "objects": [
        {"kind": "creatures", "id": 3, "name": "wolf", "flags": ["Stacked", "Light", "Splash"],
         "size": [2, 1], "layers": 2, "patterns": [4, 3, 2], "phases": 5, "spare": 7,
         "displace": [-8, 4], "elevation": 12, "groundSpeed": -20, "light": [6, 199], "mapColor": 55,
         "idlePhases": 2, "transparency": 90, "directionOffsets": [[1, -1], [2, -2], [3, -3], [4, -4]],
         "frameMs": 150, "animFlags": 1, "artScale": 2, "sheet": "a/wolf.png", "columns": 8},
        {"kind": "items", "id": 100, "flags": 196609}]})";
    Description d;
    std::string error;
    ASSERT_TRUE(parseDescription(text, d, error)) << error;
    ASSERT_EQ(d.objects.size(), 2u);
    const ObjectEntry& w = d.objects[0];
    EXPECT_EQ(w.kind, ObjectKind::Creatures);
    // The three flag names are combined into one mask, 0x12020000.
    EXPECT_EQ(w.info.flags, 0x20000u | 0x10000000u | 0x2000000u);
    EXPECT_EQ(w.info.width, 2);
    EXPECT_EQ(w.info.patternZ, 2);
    EXPECT_EQ(w.info.displaceX, -8);
    EXPECT_EQ(w.info.groundSpeed, -20);
    EXPECT_EQ(w.info.lightColor, 199);
    EXPECT_EQ(w.info.directionOffsets[3].y, -4);
    EXPECT_EQ(w.info.artScale, 2);
    EXPECT_EQ(w.columns, 8u);
    // Flags may also be a plain number, which is kept as it stands: 196609 is 0x30001.
    EXPECT_EQ(d.objects[1].info.flags, 196609u);

    Description again;
    ASSERT_TRUE(parseDescription(writeDescription(d), again, error)) << error;
    EXPECT_EQ(writeDescription(again), writeDescription(d));
}

// Each row must be refused with a message that contains its fault text. Only that part is
// compared, so the wording around it may change, but the place, such as "objects[0] (box)", must
// stay where a row names it.
TEST(Description, NamesTheFault) {
    struct Row {
        const char* text;
        const char* fault;
    };
    // Several rows sit just outside a limit: item id 99 lies below the first id, 100, and phases
    // 256 is one more than a byte holds. The number 1e400 is too large for a double, yet the
    // message must still name displace and not merely report unreadable text.
    const Row rows[] = {
        {"3", "must be an object"},
        {"{\"objects\": 3}", "objects must be a list"},
        {"{\"version\": 4, \"objects\": []}", "version"},
        {"{\"objects\": [{\"kind\": \"trees\", \"id\": 1}]}", "objects[0]: kind"},
        {"{\"objects\": [{\"kind\": \"items\"}]}", "id is missing"},
        {"{\"objects\": [{\"kind\": \"items\", \"id\": 99}]}", "id must be"},
        {"{\"objects\": [{\"kind\": \"items\", \"id\": 100.5}]}", "id must be"},
        {"{\"objects\": [{\"kind\": \"items\", \"id\": 100, \"name\": \"box\", \"layers\": 0}]}",
         "objects[0] (box): layers"},
        {"{\"objects\": [{\"kind\": \"items\", \"id\": 100, \"phases\": 256}]}", "phases"},
        {"{\"objects\": [{\"kind\": \"items\", \"id\": 100, \"size\": [1]}]}",
         "size must be a list of 2"},
        {"{\"objects\": [{\"kind\": \"items\", \"id\": 100, \"patterns\": [1, 1]}]}", "patterns"},
        {"{\"objects\": [{\"kind\": \"items\", \"id\": 100, \"flags\": [\"Grund\"]}]}",
         "unknown flag"},
        {"{\"objects\": [{\"kind\": \"items\", \"id\": 100, \"artScale\": 5}]}", "artScale"},
        {"{\"objects\": [{\"kind\": \"items\", \"id\": 100, \"sheet\": 4}]}",
         "sheet must be a text"},
        {"{\"objects\": [{\"kind\": \"items\", \"id\": 100, \"directionOffsets\": [[1, 2]]}]}",
         "directionOffsets"},
        {"{\"objects\": [{\"kind\": \"items\", \"id\": 100, \"displace\": [1e400, 0]}]}",
         "displace must be a whole number"},
        {"{\"objects\": [{\"kind\": \"items\", \"id\": 100, \"elevation\": -1}]}", "elevation"},
    };
    for (const Row& r : rows) {
        // A fresh error for each row keeps the message of the row before from satisfying the
        // search.
        Description d;
        std::string error;
        EXPECT_FALSE(parseDescription(r.text, d, error)) << r.text;
        EXPECT_NE(error.find(r.fault), std::string::npos) << r.text << " gave " << error;
    }
}

// Placements come back in the order of the sizes, so at[i] belongs to sizes[i] throughout. The
// test checks the page limits, then every pair on a shared page, then that a second run gives the
// same result.
TEST(SpritePages, ShelvesStayApartAndInsideTheirPages) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    // The multipliers share no factor with 90 and 120, so the widths run through all of 8 to 97
    // and the heights through all of 8 to 127 in a scattered but repeatable order.
    for (std::uint32_t i = 0; i < 300; ++i)
        sizes.emplace_back(8 + (i * 37) % 90, 8 + (i * 53) % 120);
    // The limits of a page: a sprite that fills one completely, and a strip of full width one
    // pixel high.
    sizes.emplace_back(1024, 1024);
    sizes.emplace_back(1024, 1);
    std::uint32_t pages = 0;
    const std::vector<Placement> at = packSprites(sizes, pages);
    ASSERT_EQ(at.size(), sizes.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        ASSERT_LE(at[i].x + sizes[i].first, 1024u);
        ASSERT_LE(at[i].y + sizes[i].second, 1024u);
        ASSERT_LT(at[i].page, pages);
        for (std::size_t j = 0; j < i; ++j) {
            if (at[i].page != at[j].page) continue;
            const std::uint32_t ix = at[i].x, iy = at[i].y, jx = at[j].x, jy = at[j].y;
            // In whole numbers, a < b + 1 means a <= b, so sprites may touch but not overlap. A
            // sprite at x 0 with width 10 and one at x 10 are apart (10 < 11); one at x 9 is not
            // (10 < 10 fails).
            const bool apart = ix + sizes[i].first < jx + 1 || jx + sizes[j].first < ix + 1 ||
                               iy + sizes[i].second < jy + 1 || jy + sizes[j].second < iy + 1;
            ASSERT_TRUE(apart) << i << " overlaps " << j;
        }
    }
    std::uint32_t again = 0;
    const std::vector<Placement> second = packSprites(sizes, again);
    EXPECT_EQ(again, pages);
    // Compares raw bytes, page numbers included. This holds only while Placement is plain data
    // without padding, since padding bytes need not be equal.
    EXPECT_EQ(std::memcmp(second.data(), at.data(), at.size() * sizeof(Placement)), 0);

    // Two such sprites would need 1200 pixels side by side or stacked, more than the 1024 of a
    // page. The variable still holds the earlier count, so packSprites must set it and not add to
    // it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> big(5, {600, 600});
    packSprites(big, pages);
    EXPECT_EQ(pages, 5u); // one 600 x 600 sprite a page
}

// A sheet of four 32 x 32 cells: a 4 x 3 block at (5, 7), the same block at
// (20, 1), a transparent cell and a full cell.
Image fourCells() {
    Image sheet(64, 64);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // The colours depend on the position within the block, not on the sheet, so both
            // copies have identical pixels and can share one place on a page.
            sheet.set(5 + x, 7 + y, rgba(10 * x, 20 * y, 200));
            sheet.set(32 + 20 + x, 1 + y, rgba(10 * x, 20 * y, 200));
        }
    // Every pixel has its own colour, so a shifted or turned copy would show. At alpha 128 the
    // pixels must still count as drawn, which keeps this cell at its full 32 x 32 size.
    for (int y = 32; y < 64; ++y)
        for (int x = 32; x < 64; ++x) sheet.set(x, y, rgba(x, y, 7, 128));
    return sheet;
}

// The returned function holds a reference to the sheet, so the sheet must outlive it; the tests
// keep theirs in a named variable. Any name other than "cells.png" fails with a message, which
// lets a test ask for a picture that does not exist.
PictureSource oneSheet(const Image& sheet) {
    return [&sheet](const std::string& name, Image& out, std::string& error) {
        if (name != "cells.png") return error = "no " + name, false;
        out = sheet;
        return true;
    };
}

// Follows one sheet through the whole build: cells are trimmed, equal pixels stored once, gaps in
// the ids filled with blank objects, and the finished table written and read back.
TEST(AssetBuilder, CutsSharesAndPlacesSprites) {
    Description d;
    std::string error;
    ASSERT_TRUE(parseDescription(R"({"objects": [
        {"kind": "items", "id": 102, "name": "cells", "patterns": [2, 2, 1], "sheet": "cells.png"},
        {"kind": "effects", "id": 2, "phases": 2}]})",
                                 d, error))
        << error;
    const Image sheet = fourCells();
    AssetSet set;
    ASSERT_TRUE(buildAssets(d, oneSheet(sheet), set, error)) << error;
    const ObjectTable& t = set.table;
    EXPECT_EQ(t.counts[0], 3u); // ids 100 and 101 are blank
    // Effect 2 is the only one described, so effect 1 is added as a blank.
    EXPECT_EQ(t.counts[2], 2u);
    ASSERT_EQ(t.objects.size(), 5u);
    EXPECT_EQ(t.objects[2].firstSprite, 2u);
    // Two blank items with one rectangle each, 2 x 2 patterns of item 102, one blank effect and
    // two phases of effect 2 make nine. Rectangles 2 to 5 are therefore the four cells of the
    // sheet, row by row, and 7 and 8 the phases.
    ASSERT_EQ(t.rects.size(), 2u + 4u + 1u + 2u);
    const auto& r = t.rects;
    EXPECT_TRUE(r[0].empty() && r[1].empty());
    EXPECT_EQ(r[2].width, 4);
    EXPECT_EQ(r[2].height, 3);
    EXPECT_EQ(r[2].offsetX, 5);
    EXPECT_EQ(r[2].offsetY, 7);
    EXPECT_EQ(r[3].offsetX, 20); // same pixels, own offset, shared place
    EXPECT_EQ(r[3].x, r[2].x);
    EXPECT_EQ(r[3].y, r[2].y);
    EXPECT_TRUE(r[4].empty());
    EXPECT_EQ(r[5].width, 32);
    // Effect 2 names no sheet, so its phases get empty rectangles and the build still succeeds.
    EXPECT_TRUE(r[7].empty() && r[8].empty());
    ASSERT_EQ(set.pages.size(), 1u);
    ASSERT_EQ(set.pages[0].size(), kr::assets::kPageBytes);
    const auto pagePixel = [&](int x, int y) {
        const std::uint8_t* p = &set.pages[0][(std::size_t(y) * 1024 + x) * 4];
        return rgba(p[0], p[1], p[2], p[3]);
    };
    // The last pixel of the trimmed block must equal the one at (8, 9) on the sheet, which proves
    // both the trimming and the row order of the copy.
    EXPECT_EQ(pagePixel(r[2].x + 3, r[2].y + 2), sheet.at(5 + 3, 7 + 2));
    // This pixel has alpha 128, so it also shows that colours are stored as drawn and not
    // multiplied by alpha.
    EXPECT_EQ(pagePixel(r[5].x + 31, r[5].y + 31), sheet.at(63, 63));

    ObjectTable read;
    ASSERT_TRUE(read.read(set.objectsEntry()));
    // Looks the object up by its id, 102, though it stands at index 2 in the list.
    EXPECT_EQ(read.find(ObjectKind::Items, 102)->patternX, 2);
}

// These descriptions are well formed, so parseDescription must accept them and the refusal has to
// come from buildAssets.
TEST(AssetBuilder, RefusesFaultyDescriptions) {
    struct Row {
        const char* text;
        const char* fault;
    };
    // Five phases need five cells where the sheet has four, and three columns of 32 pixels need 96
    // where it is 64 wide. The last row names no sheet, so its size has to be refused from the
    // description alone.
    const Row rows[] = {
        {R"({"objects": [{"kind": "items", "id": 100}, {"kind": "items", "id": 100}]})",
         "given twice"},
        {R"({"objects": [{"kind": "items", "id": 100, "phases": 5, "sheet": "cells.png"}]})",
         "holds 4 cells"},
        {R"({"objects": [{"kind": "items", "id": 100, "sheet": "other.png"}]})", "no other.png"},
        {R"({"objects": [{"kind": "items", "id": 100, "columns": 3, "sheet": "cells.png"}]})",
         "holds"},
        {R"({"version": 2, "objects": [{"kind": "items", "id": 100, "artScale": 2}]})",
         "need version 3"},
        {R"({"objects": [{"kind": "items", "id": 100, "size": [9, 1], "artScale": 4}]})",
         "wider or higher"},
    };
    const Image sheet = fourCells();
    for (const Row& r : rows) {
        Description d;
        AssetSet set;
        std::string error;
        ASSERT_TRUE(parseDescription(r.text, d, error)) << error;
        EXPECT_FALSE(buildAssets(d, oneSheet(sheet), set, error)) << r.text;
        EXPECT_NE(error.find(r.fault), std::string::npos) << r.text << " gave " << error;
    }
}

// The sheet mixes opaque, half transparent and fully transparent pixels, and the whole buffers are
// compared, so the colour and alpha of each must survive.
TEST(AssetBuilder, PngFilesKeepEveryPixel) {
    const kwtest::ScratchFolder scratch("assetbuild-png");
    const std::string path = scratch.file("sheet.png");
    const Image sheet = fourCells();
    std::string error;
    ASSERT_TRUE(writePng(path, sheet, error)) << error;
    Image back;
    ASSERT_TRUE(readPng(path, back, error)) << error;
    EXPECT_EQ(back.width, 64u);
    EXPECT_EQ(back.pixels, sheet.pixels);
    // The same path was readable a moment ago, so the second read can fail only because the file
    // is gone.
    std::filesystem::remove(path);
    EXPECT_FALSE(readPng(path, back, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(DemoArt, BuildsTheSameAssetsEveryTime) {
    const DemoArt art = makeDemoArt();
    AssetSet first, second;
    std::string error;
    ASSERT_TRUE(buildAssets(art.description, sheetsOf(art), first, error)) << error;
    // Description and sheets come from two further calls of makeDemoArt, so art that varied
    // between calls would show. The temporary passed to sheetsOf lives until the end of the full
    // expression, and so through the whole of buildAssets.
    ASSERT_TRUE(buildAssets(makeDemoArt().description, sheetsOf(makeDemoArt()), second, error))
        << error;
    EXPECT_EQ(first.objectsEntry(), second.objectsEntry());
    EXPECT_EQ(first.pages, second.pages);
    for (unsigned k = 0; k < 4; ++k) EXPECT_GT(first.table.counts[k], 3u) << k;
    EXPECT_LE(first.pages.size(), 3u);

    // Every type has at least one sprite drawn; creatures carry a dress mask.
    const ObjectTable& t = first.table;
    for (const auto& o : t.objects) {
        bool drawn = false;
        // An object's sprites are the run of spriteCount() rectangles from firstSprite on; one
        // that is not empty is enough.
        for (std::uint64_t i = o.firstSprite; i < o.firstSprite + o.spriteCount(); ++i)
            drawn |= !t.rects[i].empty();
        EXPECT_TRUE(drawn) << "object at sprite " << o.firstSprite;
    }
    const auto* adventurer = t.find(ObjectKind::Creatures, 1);
    ASSERT_NE(adventurer, nullptr);
    EXPECT_EQ(adventurer->layers, 2);
    EXPECT_EQ(adventurer->patternX, 4);
    EXPECT_GE(adventurer->patternY, 2);
    // With two layers, the second rectangle is the mask layer of the first picture. This depends
    // on layers being the index that changes fastest.
    EXPECT_FALSE(t.rects[adventurer->firstSprite + 1].empty());
}

// Sends the art through the folder, as objects.json and picture files, and expects the same table
// and pages as a build straight from memory. A value lost in writing or reading either kind of
// file shows as a difference, provided it affects the result.
TEST(DemoArt, FilesBuildLikeTheArtInMemory) {
    const kwtest::ScratchFolder scratch("assetbuild-demo");
    const std::filesystem::path folder = scratch.path / "art";
    const DemoArt art = makeDemoArt();
    std::string error;
    ASSERT_TRUE(writeDemoArt(art, folder.string(), error)) << error;
    std::string text;
    {
        std::FILE* f = std::fopen((folder / "objects.json").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        // A count of zero ends the loop, at the end of the file as well as on a read error; a text
        // cut short would then have to pass parseDescription.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    Description d;
    ASSERT_TRUE(parseDescription(text, d, error)) << error;
    AssetSet fromFiles, fromMemory;
    ASSERT_TRUE(buildAssets(d, picturesFromFolder(folder.string()), fromFiles, error)) << error;
    ASSERT_TRUE(buildAssets(art.description, sheetsOf(art), fromMemory, error)) << error;
    EXPECT_EQ(fromFiles.objectsEntry(), fromMemory.objectsEntry());
    EXPECT_EQ(fromFiles.pages, fromMemory.pages);
}

// Five digits are a minimum, not a limit: shorter numbers are padded with zeros and longer ones
// written in full, up to the largest 32-bit value.
TEST(PageName, FiveDigitsAtLeast) {
    EXPECT_EQ(kr::assets::pageName(42), "page/00042");
    EXPECT_EQ(kr::assets::pageName(0), "page/00000");
    EXPECT_EQ(kr::assets::pageName(123456), "page/123456");
    EXPECT_EQ(kr::assets::pageName(4294967295u), "page/4294967295");
}

} // namespace
