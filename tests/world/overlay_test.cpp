// The overlay over the file source and over nothing, driven by an injected
// clock: tile effects, attachments and floating texts added, expired and
// removed, and the number-text rules it shares with the world link.
#include "tools/worldbuild/lib/world_writer.hpp"
#include "world/file_source.hpp"
#include "world/overlay.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace kr::world {
namespace {

// A file source with two creatures of the creature file on tile (10, 10, 7),
// wrapped by an overlay. Creatures of the creature file have id 0.
struct OverFile : ::testing::Test {
    // Declared ahead of the overlay so that it is destroyed after it: SetUp hands the overlay only
    // a raw pointer taken with get().
    std::unique_ptr<FileSource> file = std::make_unique<FileSource>();
    kw::Bytes bytes;
    Overlay overlay;

    void SetUp() override {
        worldbuild::World w;
        w.put(10, 10, 7, 100);
        bytes = w.worldFile();
        std::string error;
        ASSERT_TRUE(file->worldFile().openBytes(bytes, "w", error));
        // Both P lines place the same creature type on one tile and differ only in the last
        // number, which comes back as the facing.
        file->parseCreatures("T 1 w 5 0 0 0 0 0 0 0 0 0 0 A\nP 1 10 10 7 0\nP 1 10 10 7 1\n");
        file->creatures = true;
        overlay.setInner(file.get());
    }
    // Gives each query a fresh vector, so results of an earlier query cannot mix in.
    std::vector<PlacedEffect> effectsIn(int z, int x0, int y0, int x1, int y1) {
        std::vector<PlacedEffect> out;
        overlay.effectsIn(z, x0, y0, x1, y1, out);
        return out;
    }
};

TEST_F(OverFile, ForwardsToTheInnerSource) {
    Chunk c;
    EXPECT_TRUE(overlay.chunk(0, 0, 7, c));
    EXPECT_EQ(c.tiles.size(), 1u);
    EXPECT_TRUE(overlay.loadChunk(0, 0, 7, c));
    // Chunks are 32 tiles wide, so tile (10, 10) lies in chunk (0, 0); chunk (1, 0) starts at x =
    // 32, where the world file has nothing.
    EXPECT_FALSE(overlay.chunk(1, 0, 7, c));
    std::vector<CreatureView> views;
    overlay.creaturesAt(10, 10, 7, views);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1].facing, 1);
    EXPECT_EQ(overlay.texts(), nullptr);
    EXPECT_EQ(overlay.missiles(), nullptr);
    EXPECT_EQ(overlay.selfEffects(), nullptr);
    EXPECT_EQ(overlay.selfHealthPercent(), 100);
}

TEST_F(OverFile, TileEffectsLiveFourSeconds) {
    overlay.tick(10);
    ASSERT_TRUE(overlay.addEffect(10, 10, 7, 33));
    // The last moment counts as alive: at 14 the effect is exactly 4 s old and still listed, at
    // 14.01 it is gone.
    overlay.tick(14);
    std::vector<TileEffect> at;
    overlay.effectsAt(10, 10, 7, at);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].effect, 33);
    EXPECT_EQ(at[0].start, 10);
    // The end of life is not written into the effect: until stays 0, and the overlay itself drops
    // the effect when the clock moves on.
    EXPECT_EQ(at[0].until, 0);
    EXPECT_EQ(at[0].fadeClass, 0);
    EXPECT_EQ(effectsIn(7, 0, 0, 20, 20).size(), 1u);
    overlay.tick(14.01);
    // The vector still holds the effect found at 14, so it has to be emptied before its emptiness
    // can prove anything.
    at.clear();
    overlay.effectsAt(10, 10, 7, at);
    EXPECT_TRUE(at.empty());
    EXPECT_TRUE(effectsIn(7, 0, 0, 20, 20).empty());
    // The store itself must be empty, not just the query results, or ended effects would go on
    // counting toward the cap.
    EXPECT_TRUE(overlay.ownEffects().empty());
}

TEST_F(OverFile, EffectsInIsSortedByRowThenColumnAndStable) {
    overlay.tick(1);
    overlay.addEffect(5, 9, 7, 1);
    overlay.addEffect(2, 9, 7, 2);
    overlay.addEffect(5, 3, 7, 3);
    overlay.addEffect(5, 9, 7, 4);  // same tile as the first: keeps its order
    overlay.addEffect(5, 9, 8, 5);  // another floor
    overlay.addEffect(50, 9, 7, 6); // outside
    // The rectangle is looked up tile by tile when small, the store scanned
    // when large: both give the same order.
    for (auto [x1, y1] : {std::pair{10, 10}, {40, 40000}}) {
        // Row 3 comes before row 9, and within row 9 column 2 before column 5, which gives 3, 2,
        // 1, 4. The first rectangle covers 11 x 11 = 121 tiles, the second 41 x 40001, over 1.6
        // million.
        auto e = effectsIn(7, 0, 0, x1, y1);
        ASSERT_EQ(e.size(), 4u);
        EXPECT_EQ(e[0].effect.effect, 3);
        EXPECT_EQ(e[1].effect.effect, 2);
        EXPECT_EQ(e[2].effect.effect, 1);
        EXPECT_EQ(e[3].effect.effect, 4);
        EXPECT_EQ(e[3].x, 5);
        EXPECT_EQ(e[3].y, 9);
    }
    EXPECT_TRUE(effectsIn(7, 10, 0, 0, 10).empty()); // x1 < x0
    EXPECT_TRUE(effectsIn(7, 0, 10, 10, 0).empty()); // y1 < y0
    // A valid rectangle, columns 6 to 10 and rows 0 to 2, that simply holds none of the effects.
    EXPECT_TRUE(effectsIn(7, 6, 0, 10, 2).empty());
}

TEST_F(OverFile, AddsRefuseOutsideTheWorldAndBeyondTheCap) {
    EXPECT_FALSE(overlay.addEffect(-1, 0, 7, 1));
    // Coordinates run from 0 to 65535 and floors from 0 to 15, so 65536 and floor 16 are each the
    // first value outside.
    EXPECT_FALSE(overlay.addEffect(0, 65536, 7, 1));
    EXPECT_FALSE(overlay.addEffect(0, 0, 16, 1));
    EXPECT_FALSE(overlay.addText(0, 0, -1, "a", 0));
    EXPECT_FALSE(overlay.addNumberText(-5, 0, 7, "12", 180));
    // The effects are spread a hundred to a row, so the cap counts the whole store and not a
    // single tile. All kMaxEffects adds succeed, which shows that the refused ones above took no
    // room.
    for (std::size_t i = 0; i < Overlay::kMaxEffects; ++i)
        ASSERT_TRUE(overlay.addEffect(int(i % 100), int(i / 100), 7, 1));
    EXPECT_FALSE(overlay.addEffect(0, 0, 7, 1));
    // All of these share one tile, text and start time; plain texts are not merged, so each takes
    // its own place and the cap is reached.
    for (std::size_t i = 0; i < Overlay::kMaxTexts; ++i)
        ASSERT_TRUE(overlay.addText(0, 0, 7, "a", 0));
    EXPECT_FALSE(overlay.addText(0, 0, 7, "a", 0));
    // Number texts count against the same cap as plain ones.
    EXPECT_FALSE(overlay.addNumberText(0, 0, 7, "5", 180));
    // Everything was added at clock 0, so 5 s is past both the 4 s of an effect and the 1.3 s of a
    // text.
    overlay.tick(5); // everything has ended: room again
    EXPECT_TRUE(overlay.addEffect(0, 0, 7, 1));
    EXPECT_TRUE(overlay.addText(0, 0, 7, "a", 0));
}

TEST_F(OverFile, CreaturesOfTheCreatureFileNeverWearAttachments) {
    // Attaching to id 0 succeeds and returns an id; it is the creature lookup that leaves it out.
    // All creatures of the file share id 0, so otherwise both on this tile would wear the effect.
    EXPECT_NE(overlay.attach(Bearer::creature(0), 7, 0, 1), 0);
    std::vector<CreatureView> views;
    overlay.creaturesAt(10, 10, 7, views);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].effects, nullptr);
}

// A source of one creature with its own effect list, and a player with one.
struct Creatures : Source {
    std::vector<std::uint16_t> own = {900};
    std::vector<std::uint16_t> self = {800};
    bool chunk(int, int, int, Chunk&) override { return false; }
    void creaturesAt(int x, int y, int, std::vector<CreatureView>& out) override {
        CreatureView v;
        // Tile (1, 2) gives id 1002 and (2, 1) gives 2001, so a test can attach to a creature
        // first and find it by its tile later.
        v.id = std::uint32_t(x * 1000 + y); // one creature a tile
        // Only column 1 has a list of its own, so both cases can be tested: adding to an existing
        // list and starting from null.
        v.effects = x == 1 ? &own : nullptr;
        v.name = "c";
        out.push_back(v);
    }
    const std::vector<std::uint16_t>* selfEffects() override { return &self; }
};

TEST(Overlay, AttachmentsOnCreaturesAndThePlayer) {
    Creatures inner;
    Overlay o;
    o.setInner(&inner);
    o.tick(100);
    // The arguments are bearer, effect, seconds and owner. A duration of 0 means no end: this one
    // outlives the 2.5 s attachment made next.
    std::int64_t a = o.attach(Bearer::creature(1002), 11, 0, 1);
    std::int64_t b = o.attach(Bearer::creature(1002), 12, 2.5, 2);
    std::int64_t c = o.attach(Bearer::creature(2002), 13, 0, 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    // With nothing attached to the player there is nothing to merge, so no list is built.
    EXPECT_EQ(o.selfEffects(), &inner.self); // the inner pointer itself, not a copy
    std::vector<CreatureView> views;
    o.creaturesAt(1, 2, 7, views);
    o.creaturesAt(2, 2, 7, views);
    o.creaturesAt(3, 2, 7, views);
    ASSERT_EQ(views.size(), 3u);
    ASSERT_NE(views[0].effects, nullptr);
    // The creature's own effects come first, then the attachments in the order they were made.
    EXPECT_EQ(*views[0].effects, (std::vector<std::uint16_t>{900, 11, 12}));
    EXPECT_EQ(inner.own, (std::vector<std::uint16_t>{900})); // copied, not changed
    EXPECT_EQ(*views[1].effects, (std::vector<std::uint16_t>{13}));
    EXPECT_EQ(views[2].effects, nullptr);

    // An id that reads as -1 in 32 bits is a creature like any other.
    std::int64_t p = o.attach(Bearer::player(), 14, 0, 1);
    o.attach(Bearer::creature(0xFFFFFFFFu), 15, 0, 1);
    ASSERT_NE(o.selfEffects(), nullptr);
    // Effect 15 must not show up here. It would if the player were told apart from creatures only
    // by a 32-bit id of -1.
    EXPECT_EQ(*o.selfEffects(), (std::vector<std::uint16_t>{800, 14}));

    o.tick(102.4);
    views.clear();
    o.creaturesAt(1, 2, 7, views);
    EXPECT_EQ(*views[0].effects, (std::vector<std::uint16_t>{900, 11, 12}));
    o.tick(102.5); // the 2.5 s attachment ends at the first tick at or after 102.5
    views.clear();
    o.creaturesAt(1, 2, 7, views);
    EXPECT_EQ(*views[0].effects, (std::vector<std::uint16_t>{900, 11}));

    EXPECT_FALSE(o.detach(a, 2)); // another module's
    EXPECT_TRUE(o.detach(a, 1));
    EXPECT_FALSE(o.detach(a, 1)); // gone already
    EXPECT_TRUE(o.detach(p, 0));  // owner 0 matches any
    // Once the player's last attachment is gone, the inner pointer is handed out again instead of
    // a merged list.
    EXPECT_EQ(o.selfEffects(), &inner.self);
    // Still attached at this point are 13 on creature 2002 and 15 on creature 0xFFFFFFFF, both of
    // owner 1.
    o.detachOwner(1);
    EXPECT_TRUE(o.attachments().empty());
    // Five attachments were made before, with ids 1 to 5, so the next is 6 although none of them
    // is left.
    EXPECT_EQ(o.attach(Bearer::player(), 1, 0, 1), 6); // ids are never reused
}

TEST(Overlay, ListsHandedOutSurviveDetachAndLaterQueriesUntilTheTick) {
    Creatures inner;
    Overlay o;
    o.setInner(&inner);
    std::vector<CreatureView> views;
    // Starts at column 2 because creatures in column 1 have a list of their own. Id x * 1000 + 1
    // is the creature on tile (x, 1).
    for (int x = 2; x < 200; ++x) o.attach(Bearer::creature(std::uint32_t(x * 1000 + 1)), 7, 0, 1);
    o.creaturesAt(2, 1, 7, views);
    const std::vector<std::uint16_t>* first = views[0].effects;
    o.detachOwner(1);
    // Runs 197 more lookups between handing out the list and reading it, so a lookup that reused
    // or moved the list's storage would show.
    for (int x = 3; x < 200; ++x) o.creaturesAt(x, 1, 7, views);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, (std::vector<std::uint16_t>{7})); // still readable (ASan checks)
    // The tick ends the promise: pointers handed out before it may not be read any more, so first
    // is left alone from here on.
    o.tick(1);
    views.clear();
    o.creaturesAt(2, 1, 7, views);
    EXPECT_EQ(views[0].effects, nullptr);
}

TEST(Overlay, AttachmentCaps) {
    Overlay o;
    for (std::size_t i = 0; i < Overlay::kMaxOwnerAttachments; ++i)
        ASSERT_NE(o.attach(Bearer::player(), 1, 0, 5), 0);
    // The cap is counted per owner: owner 5 is full while owner 6 can still attach, and detaching
    // all of owner 5 gives it room again.
    EXPECT_EQ(o.attach(Bearer::player(), 1, 0, 5), 0);
    EXPECT_NE(o.attach(Bearer::player(), 1, 0, 6), 0); // another module still can
    o.detachOwner(5);
    EXPECT_NE(o.attach(Bearer::player(), 1, 0, 5), 0);
}

TEST(Overlay, WithoutAnInnerSource) {
    Overlay o;
    Chunk c;
    EXPECT_FALSE(o.chunk(0, 0, 7, c));
    EXPECT_FALSE(o.loadChunk(0, 0, 7, c));
    EXPECT_EQ(o.chunkRevision(), 0u);
    EXPECT_EQ(o.tileRevision(), 0u);
    EXPECT_EQ(o.targetId(), 0u);
    EXPECT_EQ(o.followId(), 0u);
    EXPECT_EQ(o.selfHealthPercent(), 100);
    EXPECT_EQ(o.missiles(), nullptr);
    EXPECT_EQ(o.speeches(), nullptr);
    EXPECT_EQ(o.texts(), nullptr);
    std::uint8_t color = 215;
    // The colour is passed by reference; a source without light returns 0 and must leave the
    // caller's value as it was.
    EXPECT_EQ(o.selfLight(color), 0);
    EXPECT_EQ(color, 215);
    o.tick(3);
    o.addText(1, 2, 7, "hello", 0x00336699);
    const auto* texts = o.texts();
    ASSERT_NE(texts, nullptr);
    ASSERT_EQ(texts->size(), 1u);
    const FloatingText& t = (*texts)[0];
    EXPECT_EQ(t.text, "hello");
    EXPECT_EQ(t.kind, 4);
    EXPECT_EQ(t.duration, 1.3);
    EXPECT_EQ(t.start, 3);
    // The colour was given with a top byte of 0 and comes back with FF there.
    EXPECT_EQ(t.color, 0xFF336699u);
    EXPECT_EQ(t.mergedAt, -1);
    o.addText(1, 2, 7, "123", 0x000000FF);
    // Digits passed to addText are not read as a number: value stays 0.
    EXPECT_EQ((*o.texts())[1].text, "123"); // plain texts stay unchanged
    EXPECT_EQ((*o.texts())[1].value, 0u);
    o.attach(Bearer::player(), 9, 0, 1);
    ASSERT_NE(o.selfEffects(), nullptr);
    EXPECT_EQ(*o.selfEffects(), (std::vector<std::uint16_t>{9}));
    o.tick(4.3); // 1.3 s after the start: still shown
    EXPECT_EQ(o.texts()->size(), 2u);
    o.tick(4.31);
    // When the last own text has ended the answer is null, not a pointer to an empty list.
    EXPECT_EQ(o.texts(), nullptr);
}

// A source with floating texts of its own.
struct Texts : Source {
    std::vector<FloatingText> list;
    bool chunk(int, int, int, Chunk&) override { return false; }
    const std::vector<FloatingText>* texts() override { return &list; }
};

TEST(Overlay, TextsMergeWithTheInnerList) {
    Texts inner;
    inner.list.push_back({});
    inner.list.back().text = "server";
    Overlay o;
    o.setInner(&inner);
    EXPECT_EQ(o.texts(), &inner.list);
    o.addText(0, 0, 7, "mine", 0);
    const auto* merged = o.texts();
    // The merged list is a separate one, with the inner texts first; the inner source's list is
    // not appended to.
    ASSERT_NE(merged, &inner.list);
    ASSERT_EQ(merged->size(), 2u);
    EXPECT_EQ((*merged)[0].text, "server");
    EXPECT_EQ((*merged)[1].text, "mine");
}

FloatingText number(const char* text, std::uint8_t color, double start = 0) {
    FloatingText t;
    t.text = text;
    t.paletteColor = color;
    t.start = start;
    // Derives value, kind and duration from the text and the colour, so both must be set before
    // this call.
    t.classify();
    return t;
}

TEST(FloatingTexts, Classify) {
    struct {
        const char* text;
        std::uint8_t color;
        std::uint64_t value;
        int kind;
        double duration;
    } cases[] = {
        {"12", 180, 12, 0, 1.15},
        {"12", 194, 12, 2, 1.2},
        {"12", 215, 12, 3, 1.5},
        {"0", 215, 0, 4, 1.3},
        {"00", 180, 0, 4, 1.3},
        {"1a", 180, 0, 4, 1.3},
        {"", 180, 0, 4, 1.3},
        {"-5", 180, 0, 4, 1.3},
        {"999999999999", 1, 999999999999, 0, 1.15},
        {"1000000000000", 1, 0, 4, 1.3},
        {"007", 180, 7, 0, 1.15},
    };
    // Colour picks the kind only for a number above zero: 194 gives 2, 215 gives 3, the others
    // here 0. Zeros, letters, a sign or an empty text give kind 4 and value 0. The largest number
    // accepted here has 12 digits; with 13 it is treated as a word.
    for (const auto& c : cases) {
        FloatingText t = number(c.text, c.color);
        EXPECT_EQ(t.value, c.value) << c.text;
        EXPECT_EQ(t.kind, c.kind) << c.text;
        EXPECT_EQ(t.duration, c.duration) << c.text;
    }
}

TEST(FloatingTexts, Format) {
    struct {
        std::uint64_t value;
        int kind;
        const char* shown;
    } cases[] = {
        {1, 0, "1"},
        {999, 0, "999"},
        {1000, 0, "1.000"},
        {999999, 1, "-999.999"},
        {1000000, 2, "+1.000.000"},
        {1000000, 3, "+1.000.000 XP"},
        {999999999999, 0, "999.999.999.999"},
        {18446744073709551615ull, 4, "18.446.744.073.709.551.615"},
    };
    for (const auto& c : cases) {
        // Value and kind are set by hand, since classify would turn the 20-digit number into a
        // word. The text stays empty, so the output comes from the value alone.
        FloatingText t;
        t.value = c.value;
        t.kind = std::uint8_t(c.kind);
        EXPECT_EQ(t.format(), c.shown);
    }
    // With value 0, format falls back to the text as it stands.
    FloatingText word;
    word.text = "miss";
    EXPECT_EQ(word.format(), "miss");
}

TEST(FloatingTexts, MergeWhileYoung) {
    std::vector<FloatingText> list;
    double avg[2] = {0, 0};
    addFloatingText(list, number("12", 180, 0), avg);
    addFloatingText(list, number("12", 180, 0.3), avg);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "24");
    EXPECT_EQ(list[0].value, 24u);
    EXPECT_EQ(list[0].mergedAt, 0.3);
    // 0.4 x 1.15 = 0.46 s: a text 0.5 s after the first starts anew.
    addFloatingText(list, number("12", 180, 0.5), avg);
    // Age is counted from the start of the entry, not from its last merge: 0.5 s is only 0.2 s
    // after the merge at 0.3, yet a new entry begins.
    EXPECT_EQ(list.size(), 2u);
    // Another colour, tile or kind never merges.
    addFloatingText(list, number("12", 181, 0.55), avg);
    // At 0.55 the entry from 0.5 is only 0.05 s old, so age cannot be what prevents these merges.
    addFloatingText(list, number("12", 194, 0.55), avg);
    auto elsewhere = number("12", 180, 0.55);
    elsewhere.x = 1;
    addFloatingText(list, elsewhere, avg);
    EXPECT_EQ(list.size(), 5u);
    addFloatingText(list, number("miss", 180, 0.56), avg);
    addFloatingText(list, number("miss", 180, 0.57), avg);
    EXPECT_EQ(list.size(), 7u); // words never merge
    EXPECT_EQ(list[6].text, "miss");
}

TEST(FloatingTexts, BigNumbers) {
    std::vector<FloatingText> list;
    double avg[2] = {0, 0};
    auto add = [&](const char* text) {
        FloatingText t = number(text, 180);
        // The list grows by one with each add, so its size gives every number a tile of its own.
        t.x = int(list.size()); // no merging
        addFloatingText(list, t, avg);
        // Returned by value, so the copies kept below stay valid when the list grows.
        return list.back();
    };
    FloatingText first = add("10");
    EXPECT_FALSE(first.big); // the average is still 0
    EXPECT_EQ(avg[0], 10);
    EXPECT_FALSE(add("17").big);
    // Each add moves the average, so it is set back to 10. With that average 17 is not big and 18
    // is, which puts the border between 1.7 and 1.8 times the average.
    avg[0] = 10;
    FloatingText big = add("18");
    EXPECT_TRUE(big.big);
    EXPECT_EQ(big.duration, 1.45);
    // The new number weighs 15 percent: 8.5 + 2.7 = 11.2.
    EXPECT_DOUBLE_EQ(avg[0], 10 * 0.85 + 18 * 0.15);
    avg[0] = 1;
    EXPECT_FALSE(add("9").big); // 9 is never big
    // Kind 1 (world link) has its own average and durations.
    FloatingText own = number("50", 180);
    // Set after classify, so addFloatingText has to supply the duration and the minus sign of this
    // kind.
    own.kind = 1;
    avg[1] = 10;
    addFloatingText(list, own, avg);
    EXPECT_TRUE(list.back().big);
    EXPECT_EQ(list.back().duration, 1.3);
    EXPECT_EQ(list.back().text, "-50");
}

TEST(FloatingTexts, OverlayNumberTexts) {
    Overlay o;
    o.tick(2);
    o.addNumberText(3, 3, 7, "1000000", 215);
    // Same tile, time and colour as the number before it, but a zero is of kind 4 and so stays a
    // separate entry.
    o.addNumberText(3, 3, 7, "0", 215);
    ASSERT_EQ(o.ownTexts().size(), 2u);
    EXPECT_EQ(o.ownTexts()[0].text, "+1.000.000 XP");
    EXPECT_EQ(o.ownTexts()[0].kind, 3);
    EXPECT_EQ(o.ownTexts()[0].start, 2);
    EXPECT_EQ(o.ownTexts()[0].color, 0u);
    EXPECT_EQ(o.ownTexts()[1].text, "0");
    EXPECT_EQ(o.ownTexts()[1].kind, 4);
}

} // namespace
} // namespace kr::world
