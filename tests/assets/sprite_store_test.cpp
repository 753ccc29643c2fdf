// The sprite store on a headless device: slot counts, least-recently-used
// replacement checked by drawing from each slot, damaged and missing pages,
// the loader threads' frame rules, and sprite outlines.
#include "assets/page_name.hpp"
#include "assets/sprites.hpp"
#include "tests/assets/asset_fixture.hpp"
#include "tools/assetbuild/object_table_writer.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <chrono>
#include <thread>

using kr::assets::ObjectKind;
using kr::assets::Sprites;

namespace {

class SpriteStore : public krtest::DeviceTest {
  protected:
    void SetUp() override { openDevice(64, 64); }

    void openPack(const std::string& name,
                  const std::vector<std::pair<std::string, kw::Bytes>>& entries) {
        const std::string path = krtest::outputPath(name);
        ASSERT_TRUE(krtest::writePack(path, entries));
        std::string error;
        ASSERT_TRUE(sprites.open(path, error)) << error;
        sprites.log = [this](const std::string& line) { logged.push_back(line); };
    }
    // Draws item 100 + p at the frame's top-left; the colour found there.
    std::uint32_t drawn(std::uint32_t p) {
        device.beginFrame(0xFF000000u);
        const auto* item = sprites.table().find(ObjectKind::Items, 100 + p);
        EXPECT_TRUE(sprites.draw(device, *item, item->firstSprite, 32, 32, 1, 0xFFFFFFFFu));
        return krtest::pixelAt(finish(), 64, 16, 16);
    }
    // Polls until done() holds, for at most a minute: the loaders' pace on a
    // busy machine under a sanitizer is no property of theirs, the bound only
    // turns a hang into a failure.
    template <class Done>
    static void waitUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Waits until the loaders have nothing left to do.
    void settle() {
        waitUntil([&] { return sprites.loadersIdle(); });
        ASSERT_TRUE(sprites.loadersIdle());
    }
    int resident() {
        int n = 0;
        for (std::uint32_t p = 0; p < sprites.pages(); ++p) n += sprites.pageState(p) >= 0;
        return n;
    }

    Sprites sprites;
    std::vector<std::string> logged;
};

TEST_F(SpriteStore, OpenNamesWhatFailed) {
    std::string error;
    EXPECT_FALSE(sprites.open(krtest::outputPath("no-such.pack"), error));
    EXPECT_EQ(error, "cannot open the pack " + krtest::outputPath("no-such.pack"));
    const std::string path = krtest::outputPath("no-objects.pack");
    ASSERT_TRUE(krtest::writePack(path, {{"page/00000", kw::Bytes(16)}}));
    EXPECT_FALSE(sprites.open(path, error));
    EXPECT_EQ(error, "the pack has no object table this client can read");
    auto entries = krtest::itemPerPageEntries(1);
    entries[0].second.pop_back();
    ASSERT_TRUE(krtest::writePack(path, entries));
    EXPECT_FALSE(sprites.open(path, error));
    EXPECT_EQ(error, "the pack has no object table this client can read");
}

// A sealed pack opened without its key says which option is missing; with
// its key it opens, and with a wrong one it reads as any unreadable pack.
TEST_F(SpriteStore, ASealedPackWithoutItsKeyAsksForIt) {
    kw::Key32 key{}, wrong{};
    key.fill(7), wrong.fill(8);
    kw::packer::PackWriter writer;
    writer.setKey(key);
    kw::packer::EntryOptions sealed;
    sealed.seal = true;
    std::string error;
    for (const auto& [name, bytes] : krtest::itemPerPageEntries(1))
        ASSERT_TRUE(writer.add(name, 0, bytes, sealed, error)) << error;
    const std::string path = krtest::outputPath("sealed.pack");
    ASSERT_TRUE(writer.write(path, false, error)) << error;
    struct Row {
        const kw::Key32* key;
        const char* error; // empty: opens
    } rows[] = {{nullptr, "the pack is sealed: give its key with --pack-key"},
                {&key, ""},
                {&wrong, "the pack has no object table this client can read"}};
    for (const Row& row : rows) {
        if (row.key)
            kw::setPackKey(*row.key);
        else
            kw::clearPackKey();
        error.clear();
        EXPECT_EQ(sprites.open(path, error), !*row.error) << row.error;
        EXPECT_EQ(error, row.error);
    }
    kw::clearPackKey();
}

TEST_F(SpriteStore, SlotCountFollowsTheRequestAndThePages) {
    struct Row {
        std::uint32_t pages;
        std::int32_t asked;
        std::size_t slots;
    };
    for (const Row& r :
         {Row{3, 2, 8}, Row{9, 128, 9}, Row{12, 10, 10}, Row{8, 8, 8}, Row{1, 128, 8}}) {
        kr::assets::ObjectTable t = krtest::itemPerPage(r.pages);
        openPack("slots.pack", {{"objects", kr::assetbuild::writeObjectTable(t)}});
        ASSERT_TRUE(sprites.reservePages(device, r.asked));
        EXPECT_EQ(sprites.slots().size(), r.slots) << r.pages << " pages, " << r.asked << " asked";
    }
}

// The slots never outnumber the pack's pages nor the request, floored at 8.
TEST(SpritePageSlots, SmallerOfPackAndRequestButAtLeastEight) {
    static constexpr std::int32_t asked[] = {0, 1, 8, 9, 128, 4000};
    struct Row {
        std::uint32_t pages;
        std::int32_t slots[std::size(asked)];
    };
    const Row rows[] = {
        {1, {8, 8, 8, 8, 8, 8}},       {7, {8, 8, 8, 8, 8, 8}},
        {8, {8, 8, 8, 8, 8, 8}},       {9, {8, 8, 8, 9, 9, 9}},
        {127, {8, 8, 8, 9, 127, 127}}, {128, {8, 8, 8, 9, 128, 128}},
        {129, {8, 8, 8, 9, 128, 129}}, {4000, {8, 8, 8, 9, 128, 4000}},
    };
    for (const Row& r : rows)
        for (std::size_t i = 0; i < std::size(asked); ++i)
            EXPECT_EQ(kr::assets::pageSlotCount(r.pages, asked[i]), r.slots[i])
                << r.pages << " pages, " << asked[i] << " asked";
}

TEST_F(SpriteStore, ReplacesThePageUsedLongestAgo) {
    openPack("twelve.pack", krtest::itemPerPageEntries(12));
    ASSERT_TRUE(sprites.reservePages(device, 8));
    for (std::uint32_t p = 0; p < 8; ++p) {
        EXPECT_EQ(sprites.pageSlot(device, p), std::int32_t(p)); // empty slots in order
        EXPECT_EQ(drawn(p), krtest::pageColor(p));
    }
    EXPECT_EQ(sprites.slotsFilled(), 8u);
    EXPECT_EQ(sprites.pageSlot(device, 0), 0); // page 0 used again: page 1 is now the oldest
    EXPECT_EQ(sprites.pageSlot(device, 8), 1);
    EXPECT_EQ(sprites.pageState(1), Sprites::Absent);
    EXPECT_EQ(drawn(8), krtest::pageColor(8));
    EXPECT_EQ(drawn(2), krtest::pageColor(2)); // still in slot 2
    EXPECT_EQ(sprites.pageSlot(device, 9), 3);
    EXPECT_EQ(drawn(1), krtest::pageColor(1)); // read again, into the oldest slot (4)
    EXPECT_EQ(sprites.pageState(1), 4);
    EXPECT_EQ(sprites.evictions(), 3u);
    EXPECT_EQ(sprites.uploads(), 11u);
    EXPECT_EQ(sprites.slotsFilled(), 8u);
    EXPECT_EQ(sprites.pageSlot(device, 12), -1); // past the pages
}

TEST_F(SpriteStore, DamagedOrMissingPageFailsAloneWithALogLine) {
    auto entries = krtest::itemPerPageEntries(6);
    entries[4].second.pop_back();       // page 3: 4,194,303 bytes
    entries.erase(entries.begin() + 6); // page 5 missing
    openPack("damaged.pack", entries);
    ASSERT_TRUE(sprites.reservePages(device, 8));
    EXPECT_EQ(sprites.pageSlot(device, 3), -1);
    EXPECT_EQ(sprites.pageState(3), Sprites::Failed);
    EXPECT_EQ(sprites.pageSlot(device, 3), -1);
    EXPECT_EQ(sprites.pageSlot(device, 5), -1);
    ASSERT_EQ(logged.size(), 2u); // once a page, never read again
    EXPECT_NE(logged[0].find("page/00003"), std::string::npos) << logged[0];
    EXPECT_NE(logged[1].find("page/00005"), std::string::npos) << logged[1];
    const auto* item = sprites.table().find(ObjectKind::Items, 103);
    EXPECT_FALSE(sprites.draw(device, *item, item->firstSprite, 32, 32, 1, 0xFFFFFFFFu));
    EXPECT_EQ(drawn(4), krtest::pageColor(4));
    const kr::assets::SpriteExtents* e = sprites.extents(item->firstSprite);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->rowEnd, std::vector<std::int16_t>(32, 0));
}

TEST_F(SpriteStore, LoadersDeliverPagesInLaterFramesFourAtATime) {
    openPack("loaders.pack", krtest::itemPerPageEntries(12));
    ASSERT_TRUE(sprites.reservePages(device, 12));
    sprites.setLoading(true);
    sprites.nextFrame();
    EXPECT_EQ(sprites.pageSlot(device, 0), -1);
    EXPECT_EQ(sprites.pageSlot(device, 0), -1);
    EXPECT_EQ(sprites.pagesInFlight(), 1); // queued once
    settle();
    EXPECT_EQ(sprites.pageSlot(device, 0), -1); // not in the frame that asked
    sprites.nextFrame();
    EXPECT_EQ(sprites.pageSlot(device, 0), 0);
    EXPECT_EQ(drawn(0), krtest::pageColor(0));

    for (std::uint32_t p = 1; p < 12; ++p) sprites.pageSlot(device, p);
    sprites.pageSlot(device, 0);
    settle();
    for (int frame = 1; frame <= 3; ++frame) {
        sprites.nextFrame();
        sprites.pageSlot(device, 0);
        EXPECT_EQ(resident(), std::min(1 + 4 * frame, 12)) << "frame " << frame;
    }
    EXPECT_EQ(sprites.pagesInFlight(), 0);
}

TEST_F(SpriteStore, TurningLoadersOffSendsQueuedPagesBack) {
    openPack("off.pack", krtest::itemPerPageEntries(12));
    ASSERT_TRUE(sprites.reservePages(device, 12));
    sprites.setLoading(true);
    sprites.nextFrame();
    for (std::uint32_t p = 0; p < 12; ++p) sprites.pageSlot(device, p);
    sprites.setLoading(false);
    for (std::uint32_t p = 0; p < 12; ++p) EXPECT_EQ(sprites.pageState(p), Sprites::Absent);
    EXPECT_EQ(sprites.pagesInFlight(), 0);
    EXPECT_EQ(sprites.pageSlot(device, 7), 0); // read on the main thread
    EXPECT_EQ(drawn(7), krtest::pageColor(7));
}

// One item whose sprite is an L of opaque pixels with a soft corner, one
// empty item and one transparent item.
std::vector<std::pair<std::string, kw::Bytes>> outlineEntries() {
    kr::assets::ObjectTable t = krtest::itemPerPage(1);
    t.counts[0] = 3;
    t.objects.resize(3);
    t.objects[1].firstSprite = 1;
    t.objects[2].firstSprite = 2;
    t.rects = {{0, 10, 20, 6, 5, 0, 0}, {}, {0, 100, 100, 8, 8, 0, 0}};
    kw::Bytes page(kr::assets::kPageBytes, 0);
    const auto opaque = [&](int x, int y, std::uint8_t a) {
        page[(std::size_t(20 + y) * 1024 + 10 + x) * 4 + 3] = a;
    };
    for (int y = 0; y < 5; ++y) opaque(1, y, 255); // column 1, rows 0 to 4
    for (int x = 1; x < 5; ++x) opaque(x, 4, 255); // row 4, columns 1 to 4
    opaque(4, 1, 1);                               // a faint pixel still counts
    return {{"objects", kr::assetbuild::writeObjectTable(t)}, {"page/00000", page}};
}

void expectOutline(const kr::assets::SpriteExtents& e) {
    EXPECT_EQ(e.rowFirst, (std::vector<std::int16_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(e.rowEnd, (std::vector<std::int16_t>{2, 5, 2, 2, 5}));
    EXPECT_EQ(e.columnFirst, (std::vector<std::int16_t>{0, 0, 4, 4, 1, 0}));
    EXPECT_EQ(e.columnLength, (std::vector<std::int16_t>{0, 5, 1, 1, 4, 0}));
}

TEST_F(SpriteStore, OutlinesOnAndOffTheLoaders) {
    openPack("outlines.pack", outlineEntries());
    EXPECT_EQ(sprites.extents(1), nullptr); // empty sprite
    EXPECT_EQ(sprites.extents(3), nullptr); // outside the table
    const kr::assets::SpriteExtents* clear = sprites.extents(2);
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->rowEnd, std::vector<std::int16_t>(8, 0));
    EXPECT_EQ(clear->columnLength, std::vector<std::int16_t>(8, 0));
    expectOutline(sprites.readPage(0));

    sprites.setLoading(true);
    const kr::assets::SpriteExtents* e = nullptr;
    waitUntil([&] { return (e = sprites.extents(0)) != nullptr; });
    ASSERT_NE(e, nullptr);
    expectOutline(*e);
    EXPECT_EQ(sprites.extents(0), e); // computed once, cached
    EXPECT_EQ(sprites.extents(2), clear);
}

// Lookups, outlines and on/off switches racing the loaders (run under
// ThreadSanitizer to check the queue protocol).
TEST_F(SpriteStore, LoadersSurviveSwitchingUnderLoad) {
    openPack("race.pack", krtest::itemPerPageEntries(12));
    ASSERT_TRUE(sprites.reservePages(device, 8));
    for (int round = 0; round < 12; ++round) {
        sprites.setLoading(round % 3 != 2);
        for (int frame = 0; frame < 4; ++frame) {
            sprites.nextFrame();
            for (std::uint32_t p = 0; p < 12; ++p)
                sprites.pageSlot(device, (p * 7 + std::uint32_t(round)) % 12);
            sprites.extents(std::uint32_t(round + frame) % 12);
        }
    }
    sprites.setLoading(false);
    EXPECT_EQ(sprites.pagesInFlight(), 0);
    for (std::uint32_t p = 0; p < 12; ++p) EXPECT_NE(sprites.pageState(p), Sprites::Loading);
}

} // namespace
