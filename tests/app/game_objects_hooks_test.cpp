// Slot animation phases over time, item tooltip texts and globe markers.
#include "app/game_objects_hooks.hpp"

#include <gtest/gtest.h>

namespace kr::app {
namespace {

using ui::Thing;

// One row of the phase table. `clock` is in seconds, `phases` counts the idle ones too, and a
// `frameMs` of 0 stands for an item without a duration of its own.
struct PhaseCase {
    const char* what;
    Thing::Kind kind;
    bool animate, always;
    int phases, idle, frameMs;
    double clock;
    int expected;
};

TEST(SlotPhase, FollowsClock) {
    using K = Thing::Kind;
    // The walking times sit just past a step: 0.26 s is step 1, phase 1 + 1 = 2, and 0.51 s is
    // step 2, which wraps over the two moving phases to 1. Items wrap likewise: 1348 ms / 337 is
    // frame 4, back to 0, and 250 ms at 100 ms a frame is frame 2. An always animated creature of
    // 4 phases gets 250 ms each, so 1.75 s is step 7, phase 3. Standing for 1.6 s is step 3 of 3
    // idle phases, phase 0.
    const PhaseCase cases[] = {
        // Walking: 3 phases, 1 idle -> phases 1 and 2 at 4 frames a second.
        {"walk 0", K::Creature, true, false, 3, 1, 0, 0.0, 1},
        {"walk .25", K::Creature, true, false, 3, 1, 0, 0.26, 2},
        {"walk .5", K::Creature, true, false, 3, 1, 0, 0.51, 1},
        {"walk one phase", K::Creature, true, false, 1, 1, 0, 3.0, 0},
        // Animated item of 4 phases without a duration: 337 ms a frame.
        {"item 336", K::Item, true, false, 4, 0, 0, 0.336, 0},
        {"item 337", K::Item, true, false, 4, 0, 0, 0.337, 1},
        {"item 4 frames", K::Item, true, false, 4, 0, 0, 1.348, 0},
        {"item own ms", K::Item, true, false, 4, 0, 100, 0.25, 2},
        {"item before start", K::Item, true, false, 4, 0, 0, -1.0, 0},
        {"still item", K::Item, false, false, 4, 0, 0, 5.0, 0},
        // Always animated creature: once a second over 4 phases.
        {"always .5", K::Creature, false, true, 4, 0, 0, 0.5, 2},
        {"always 1.75", K::Creature, false, true, 4, 0, 0, 1.75, 3},
        // Standing: idle phases twice a second.
        {"stand", K::Creature, false, false, 5, 3, 0, 1.6, 0},
        {"stand .5", K::Creature, false, false, 5, 3, 0, 0.5, 1},
        {"stand one idle", K::Creature, false, false, 5, 1, 0, 0.5, 0},
    };
    for (const PhaseCase& c : cases) {
        assets::ObjectInfo info;
        // The casts cut silently, so a new row must keep phases and idle phases within 255 and the
        // duration within 65535 ms.
        info.phases = static_cast<std::uint8_t>(c.phases);
        info.idlePhases = static_cast<std::uint8_t>(c.idle);
        info.frameMs = static_cast<std::uint16_t>(c.frameMs);
        info.flags = c.always ? std::uint32_t{assets::ObjectFlag::AlwaysAnimated} : 0u;
        Thing thing;
        thing.kind = c.kind;
        thing.animate = c.animate;
        thing.clock = c.clock;
        EXPECT_EQ(thingPhase(info, thing), c.expected) << c.what;
    }
}

TEST(ItemTooltip, Texts) {
    struct Case {
        std::string_view name, description;
        std::uint32_t count;
        std::string_view expected;
    };
    // Counts 0 and 1 show no number. The accented name is expected unchanged, as its first letter
    // is not ASCII; its last e is written \x65 because a plain e would be read as one more hex
    // digit of the escape before it. The largest count would show as -1 if it passed through a
    // signed 32-bit number. Without a name the text is empty, whatever the description and count.
    const Case cases[] = {
        {"sword", "", 1, "Sword"},
        {"sword", "sharp", 2, "Sword (2)\nsharp"},
        {"\xc3\xa9p\xc3\xa9\x65", "", 0, "\xc3\xa9p\xc3\xa9\x65"},
        {"Axe", "", 4294967295u, "Axe (4294967295)"},
        {"", "lost", 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(itemTooltipText(c.name, c.description, c.count), c.expected) << c.name;
}

TEST(GlobeMarks, ShapesAndShifts) {
    std::vector<ui::CanvasShape> list;
    appendMarks(list, {}, 10, 20, 7);
    // An assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(list.size(), 4u); // the player's four alone
    EXPECT_EQ(list[0].kind, ui::ShapeKind::Ring);
    EXPECT_EQ(list[0].pin->pulse, 18.0f);
    // The centre of the player's cell, half a cell past 10 and 20, then the radius.
    EXPECT_EQ(list[3].numbers, (std::vector<float>{10.5f, 20.5f, 3.0f}));

    world::Minimap::Mark high{1, 0, 100, 100, 5, 215, 0, "camp"};
    world::Minimap::Mark edge{2, 0, 100, 100, 9, 1, 1, "deep"};
    const world::Minimap::Mark marks[] = {high, edge};
    // Appending keeps what the list holds, so the four shapes of the first call have to go before
    // the count below.
    list.clear();
    appendMarks(list, marks, 0, 0, 7);
    // Two shapes for the first mark, three for the edge mark with its extra ring, then the
    // player's four at the end.
    ASSERT_EQ(list.size(), 2u + 3u + 4u);
    // The mark is on floor 5 and the view on 7, so it shifts two cells on both axes: 100 + 0.5 - 2
    // = 98.5.
    EXPECT_EQ(list[1].numbers, (std::vector<float>{98.5f, 98.5f, 3.0f}));
    EXPECT_EQ(list[1].color, 0xff'ff'ff'ffu); // index 215: white
    EXPECT_EQ(list[1].pin->tip, "camp");
    EXPECT_FLOAT_EQ(list[1].pin->from, 0.15f);
    EXPECT_EQ(list[2].kind, ui::ShapeKind::Ring); // the edge mark's ring comes first
    EXPECT_EQ(list[2].numbers, (std::vector<float>{100.5f, 100.5f, 6.0f}));
    // Colours hold alpha in the top byte, then blue, green and red, so blue 51 (0x33) lands in the
    // second byte.
    EXPECT_EQ(list[2].color, 0xff'33'00'00u); // index 1: blue 51
    EXPECT_EQ(list[3].numbers[2], 6.0f);
    EXPECT_EQ(list[4].pin->tip, "deep");
    EXPECT_EQ(list[4].pin->from, 0.0f);
}

// Replacing reuses the shapes of the last call: the result equals a fresh
// list, shorter lists drop the rest, and a pin held elsewhere is not written.
TEST(GlobeMarks, ReplacingEqualsAFreshList) {
    // Pins are compared by content, since the two lists own different ones; a shape without a pin
    // counts as a difference.
    auto same = [](const ui::CanvasShape& a, const ui::CanvasShape& b) {
        return a.kind == b.kind && a.numbers == b.numbers && a.color == b.color &&
               a.width == b.width && a.text == b.text && a.pin && b.pin &&
               a.pin->pulse == b.pin->pulse && a.pin->from == b.pin->from &&
               a.pin->tip == b.pin->tip;
    };
    const world::Minimap::Mark marks[] = {{1, 0, 100, 100, 5, 215, 0, "camp"},
                                          {2, 0, 90, 91, 7, 1, 1, "deep"}};
    // The mark that stays changes its colour, loses its edge ring and has an empty tip, so a value
    // left over from the reused shape would show.
    const world::Minimap::Mark moved[] = {{2, 0, 90, 91, 7, 3, 0, ""}};
    std::vector<ui::CanvasShape> list;
    replaceMarks(list, marks, 0, 0, 7);
    // A second owner of the first mark's pin, as a reader still holding the old list would be.
    const std::shared_ptr<ui::GlobePin> held = list[1].pin;
    // The same list is replaced twice and shrinks from 9 shapes to 6, then to the player's 4.
    for (std::span<const world::Minimap::Mark> next :
         {std::span<const world::Minimap::Mark>(moved), std::span<const world::Minimap::Mark>()}) {
        replaceMarks(list, next, 4, 5, 6);
        std::vector<ui::CanvasShape> fresh;
        appendMarks(fresh, next, 4, 5, 6);
        ASSERT_EQ(list.size(), fresh.size());
        for (std::size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(same(list[i], fresh[i])) << i;
    }
    // Writing the new tip into the shared pin, rather than giving the shape another, would have
    // changed this one.
    EXPECT_EQ(held->tip, "camp");
}

} // namespace
} // namespace kr::app
