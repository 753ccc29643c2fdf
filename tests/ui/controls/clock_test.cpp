// What changes with the view's clock, on an injected clock: animation runs,
// repeats, delays and chained steps, their ends reported after each frame's
// stepping, sequences read from a sheet, stops, reduced motion, transition
// tracks, toasts that fade and slide, and the tooltip of a resting pointer.
#include "tests/ui/core/ui_fixture.hpp"
#include "ui/numbers.hpp"

#include <cmath>

using namespace kr::ui;
using uitest::build;
using uitest::loadSheet;

namespace {

// Runs a View on a clock the tests set by hand, so the result of each frame can be stated exactly.
// The fixture builds a panel with two labels, tags the panel as module 4 and turns each reported
// animation end into a string in reports; at() moves the clock and runs one frame. Animation tests
// start a key or a sheet sequence, step through chosen times, and compare the element's fade and
// offsets with those reports. Toast and tooltip tests use the same clock to watch roots come and
// go, while the remaining tests build their own track or View and need no frame.
struct ClockTest : ::testing::Test {
    View view;
    std::vector<std::string> reports; // "id:done" or "id:stopped"
    Element* root = nullptr;
    void SetUp() override {
        root = &view.addRoot(build({"panel", {}, {{"label"}, {"label"}}}));
        root->module = 4;
        view.hooks.animationDone = [this](int module, int id, bool finished) {
            // The tests animate the child labels, yet the module reported is the one set on their
            // root.
            EXPECT_EQ(module, 4);
            reports.push_back(std::to_string(id) + (finished ? ":done" : ":stopped"));
        };
    }
    Element& child(int i) { return *root->children[std::size_t(i)]; }
    // The time is absolute, not a step: at(0.3) after at(0.1) moves the clock on by 0.2 seconds.
    void at(double seconds) {
        view.setNow(seconds);
        view.advance();
    }
};

// Linear from 0 to 1, so within a forward play the expected fade is simply the elapsed share of
// ms: 0.1 s into 200 ms gives 0.5. A plays of 0 repeats for ever.
AnimationKey fadeIn(float ms, std::int32_t plays, bool yoyo) {
    AnimationKey k;
    k.hasFade = true;
    k.fade = 1;
    k.fromHasFade = true;
    k.fromFade = 0;
    k.ms = ms;
    k.plays = plays;
    k.yoyo = yoyo;
    k.ease = Easing::Linear;
    return k;
}

TEST_F(ClockTest, RunsRepeatsAndDelays) {
    struct Case {
        const char* name;
        AnimationKey key;
        std::vector<std::pair<double, float>> fades; // time, fade after the frame
        int doneAfter;                               // frames until done, -1 never
    };
    // With 300 ms of delay before a 200 ms run, the frames at 0.2 and 0.3 still show the start
    // value, 0.4 is half way and 0.5 is the end.
    AnimationKey delayed = fadeIn(200, 1, false);
    delayed.delay = 300;
    // With yoyo each second play runs backwards. Two plays of 200 ms are half way back at 0.3 and
    // at 0 again at 0.4, while three plays end at 0.6 on the target. In the endless case 10.1 s is
    // 50 plays and a half, hence 0.5, and 99 s is exactly 495 plays, where the fade turns at 1.
    std::vector<Case> cases = {
        {"one run", fadeIn(200, 1, false), {{0.1, 0.5f}, {0.2, 1}}, 2},
        {"yoyo twice ends where it began",
         fadeIn(200, 2, true),
         {{0.1, 0.5f}, {0.3, 0.5f}, {0.4, 0}},
         3},
        {"yoyo three times ends at the target", fadeIn(200, 3, true), {{0.5, 0.5f}, {0.7, 1}}, 2},
        {"for ever", fadeIn(200, 0, true), {{10.1, 0.5f}, {10.3, 0.5f}, {99.0, 1}}, -1},
        {"a delay holds the start", delayed, {{0.2, 0}, {0.3, 0}, {0.4, 0.5f}, {0.5, 1}}, 4},
        {"no duration lands at once", fadeIn(0, 5, true), {{0, 1}}, 1},
    };
    for (const Case& c : cases) {
        reports.clear();
        // The times in a case count from the start of its animation, so the clock goes back to 0
        // before each one.
        view.setNow(0);
        Element& e = child(0);
        // 0.7 is neither end of the key, so a fade of 0 right after animate shows that the start
        // value was written.
        e.fade = 0.7f;
        std::int32_t id = view.animate(e, c.key);
        EXPECT_EQ(e.fade, 0) << c.name << ": the start value applies before the first frame";
        for (std::size_t i = 0; i < c.fades.size(); ++i) {
            at(c.fades[i].first);
            EXPECT_NEAR(e.fade, c.fades[i].second, 1e-5) << c.name << " at " << c.fades[i].first;
            // i counts from 0, so i + 1 is the number of frames run: with doneAfter 2 the first
            // frame expects no report and the second expects one. With -1 none is expected at any
            // frame.
            bool done = c.doneAfter >= 0 && int(i) + 1 >= c.doneAfter;
            EXPECT_EQ(reports.size(), done ? 1u : 0u) << c.name << " at " << c.fades[i].first;
        }
        if (c.doneAfter >= 0 && !reports.empty()) {
            EXPECT_EQ(reports.back(), std::to_string(id) + ":done");
        }
        // The endless case is still running here and would carry over into the next one. The
        // report of its stop is dropped by the clear at the top of the loop.
        view.stopAnimations(e);
    }
}

TEST_F(ClockTest, StopsAreReportedUnfinished) {
    Element& e = child(0);
    std::int32_t first = view.animate(e, fadeIn(200, 1, false));
    at(0.1);
    // Starting on an element that is already animated ends the earlier animation, which is
    // reported as stopped inside this call.
    std::int32_t second = view.animate(e, fadeIn(200, 0, false));
    EXPECT_EQ(reports, std::vector<std::string>{std::to_string(first) + ":stopped"})
        << "reported before the new id returns";
    EXPECT_EQ(second, first + 1);
    at(0.15);
    // The second run began at 0.1, so 50 of its 200 ms have passed and the kept fade is near 0.25,
    // a value that neither end of the key could give.
    float kept = e.fade;
    view.stopAnimations(e);
    EXPECT_EQ(e.fade, kept) << "a stop keeps the values";
    view.animate(e, fadeIn(200, 1, false));
    view.animate(child(1), fadeIn(200, 1, false));
    view.unloadModule(4);
    // The four reports are the first animation, replaced by the second; the second, ended by
    // stopAnimations; and the two that were running on both labels when the module was unloaded.
    EXPECT_EQ(reports.size(), 4u) << "unloading stops the module's animations";
    EXPECT_TRUE(view.animations.empty());
}

TEST_F(ClockTest, EndsReportedAfterTheStepping) {
    view.animate(child(0), fadeIn(100, 1, false));
    view.animate(child(1), fadeIn(100, 1, false));
    std::vector<std::size_t> running;
    // Replaces the fixture's hook, so reports stays empty here. It notes how many animations the
    // view still holds at the moment of each report.
    view.hooks.animationDone = [&](int, int, bool) { running.push_back(view.animations.size()); };
    at(0.1);
    // Both runs end in the same frame and both reports see an empty list. A report sent in the
    // middle of the stepping would have found the other animation still there.
    EXPECT_EQ(running, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(child(1).fade, 1) << "the second was stepped in the frame of the first's end";
}

TEST_F(ClockTest, ReducedMotionLandsAtOnce) {
    view.setReduceMotion(true);
    loadSheet(view, "sequence s { step: opacity 0.5 ms 400; step: opacity 0 ms 300 play 3 yoyo; }");
    Element& e = child(0);
    view.playSequence(e, "s");
    ASSERT_EQ(view.animations.size(), 1u);
    // The 400 ms of the first step are already 0 when the sequence starts, before any frame.
    EXPECT_EQ(view.animations[0].key.ms, 0);
    // One frame at time 0 passes through both steps, first to 0.5 and then to 0, and the sequence
    // as a whole gives a single report.
    at(0);
    EXPECT_EQ(e.fade, 0) << "each later step ends in the frame it begins, on its target";
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(ClockTest, SequencesChainStepsInOneFrame) {
    // The steps of pop last 100, 0 and 100 ms, so at 0.1 the first and the second both end and the
    // third begins. In words good and bad words are mixed within one step to see what is kept, and
    // late puts its from behind a step.
    loadSheet(view, "sequence pop { from: opacity 0 y 10; step: opacity 1 y 0 ms 100 ease linear;"
                    " step: x 20 ms 0; step: x 40 ms 100 ease linear; }\n"
                    "sequence words { step: play 2.9 ms nan bogus yoyo ease sideways delay 5 x; }\n"
                    "sequence late { step: opacity 1; from: opacity 0; }");
    Element& e = child(0);
    std::int32_t id = view.playSequence(e, "pop");
    EXPECT_EQ(e.fade, 0);
    EXPECT_EQ(e.offsetY, 10);
    at(0.05);
    EXPECT_NEAR(e.fade, 0.5f, 1e-5);
    at(0.1);
    EXPECT_EQ(e.fade, 1);
    EXPECT_EQ(e.offsetX, 20) << "the zero-length step ended and the next began in this frame";
    EXPECT_TRUE(reports.empty());
    // The third step began at 0.1 from x 20 and needs its full 100 ms, so the whole sequence ends
    // here.
    at(0.2);
    EXPECT_EQ(e.offsetX, 40);
    // Three steps give one report, under the id that playSequence returned.
    EXPECT_EQ(reports, std::vector<std::string>{std::to_string(id) + ":done"});

    std::vector<AnimationKey> words = view.sequenceKeys("words");
    ASSERT_EQ(words.size(), 1u);
    // The fraction of 2.9 is cut off, not rounded up to 3.
    EXPECT_EQ(words[0].plays, 2);
    EXPECT_EQ(words[0].ms, 200) << "a duration that is no number stays the default";
    // The unknown word before yoyo is passed over and the rest of the step is still read.
    EXPECT_TRUE(words[0].yoyo);
    // An unknown easing name leaves the easing at Out.
    EXPECT_EQ(words[0].ease, Easing::Out);
    EXPECT_EQ(words[0].delay, 5);
    // The x ends the step with no number after it: the offset still counts as given, with the
    // value 0.
    EXPECT_TRUE(words[0].hasX);
    EXPECT_EQ(words[0].x, 0);
    std::vector<AnimationKey> late = view.sequenceKeys("late");
    ASSERT_EQ(late.size(), 1u);
    EXPECT_FALSE(late[0].fromHasFade) << "a from after the first step gives no start";

    view.setScale(2);
    // Index 1 is the step written as x 20, doubled by the scale of 2; the step written as x 40 is
    // the one after it.
    EXPECT_EQ(view.sequenceKeys("pop")[1].x, 40) << "offsets at the interface scale";
    std::int32_t running = view.animate(e, fadeIn(200, 0, false));
    // An id of 0 means that nothing was started.
    EXPECT_EQ(view.playSequence(e, "missing"), 0);
    ASSERT_EQ(view.animations.size(), 1u);
    EXPECT_EQ(view.animations[0].id, running) << "a missing sequence leaves the running one";
}

TEST(Tracks, ValuesAtATime) {
    // The track starts at 1.0 and lasts 200 ms, so 1.1 is half way, and past its end it stays on
    // the target colour.
    ColorTrack c{0xFF000000u, 0xFFFFFFFFu, 1.0, 200, Easing::Linear};
    EXPECT_EQ(c.at(1.1), 0xFF808080u) << "127.5 rounds to 128";
    EXPECT_EQ(c.at(5), 0xFFFFFFFFu);
    c.durationMs = 0;
    // Time 0 lies before the start at 1.0, yet a track with no duration already gives its target.
    EXPECT_EQ(c.at(0), 0xFFFFFFFFu);
    FadeTrack f{1, 0, 0, 100, Easing::Linear};
    // 25 of 100 ms take a quarter off the fade of 1.
    EXPECT_FLOAT_EQ(f.at(0.025), 0.75f);
}

TEST_F(ClockTest, ToastsFadeSlideAndGo) {
    view.setNow(10);
    view.toast("Saved", 0.2f);
    ASSERT_EQ(view.toasts.size(), 1u);
    // The view owns this element. The frame at 10.5 removes the toast, so t is not read after it
    // until it points to the next toast.
    Element* t = view.toasts[0].root;
    EXPECT_EQ(t->kind, "toast");
    EXPECT_EQ(t->module, -1);
    EXPECT_EQ(t->children.at(0)->attribute("text"), "Saved");
    EXPECT_EQ(view.roots().back().get(), t);
    EXPECT_DOUBLE_EQ(view.toasts[0].end, 10.5) << "at least half a second";
    at(10.075);
    EXPECT_NEAR(t->fade, 0.5f, 1e-4);
    // The slide goes by the same half as the fade, but through the Out easing: what is left of 12
    // pixels, rounded to a whole pixel.
    EXPECT_EQ(t->offsetY, float(roundHalfAway(12 * (1 - ease(Easing::Out, 0.5f)))));
    at(10.4);
    EXPECT_LT(t->fade, 0.5f);
    // The toast fades out where it stands; it does not slide back.
    EXPECT_EQ(t->offsetY, 0);
    at(10.5);
    EXPECT_TRUE(view.toasts.empty());
    EXPECT_EQ(view.roots().size(), 1u);

    view.setReduceMotion(true);
    view.toast("Still", std::nanf(""));
    // The clock stands at 10.5, so a duration that is no number also gets the least time, half a
    // second.
    EXPECT_DOUBLE_EQ(view.toasts[0].end, 11.0);
    t = view.toasts[0].root;
    // 50 ms in, an ordinary toast would still be fading and sliding, as the frame at 75 ms above
    // shows.
    at(10.55);
    EXPECT_EQ(t->fade, 1);
    EXPECT_EQ(t->offsetY, 0);
}

TEST(Tooltips, OwnerText) {
    View view;
    Element& root = view.addRoot(build({"panel",
                                        {{"tooltip", "outer"}},
                                        {{"label"},
                                         {"column", {{"tooltip", ""}}, {{"label"}}},
                                         {"slot", {}, {{"icon"}}},
                                         {"globe", {{"tooltip", "map"}}}}}));
    // The label has no tooltip of its own, so the search climbs to the panel.
    EXPECT_EQ(view.tooltipOwner(root.children[0].get()), &root);
    EXPECT_EQ(view.tooltipOwner(root.children[1]->children[0].get()), nullptr)
        << "an empty tooltip hides its ancestors'";
    // The slot has no tooltip attribute and still ends the climb, so the panel's text does not
    // show over a slot.
    EXPECT_EQ(view.tooltipOwner(root.children[2]->children[0].get()), root.children[2].get());
    EXPECT_EQ(view.tooltipOwner(nullptr), nullptr);
    EXPECT_EQ(view.tooltipTextOf(root), "outer");
    EXPECT_EQ(view.tooltipTextOf(*root.children[3]), "") << "a globe's tip comes from its pins";
}

// A slot shows its item's text, from the application's hook, also over the
// elements inside it; a slot with no item, or showing a creature, shows none.
TEST(Tooltips, SlotsAskTheItemText) {
    View view;
    std::vector<std::pair<unsigned, unsigned>> asked;
    view.hooks.itemText = [&](unsigned id, unsigned count) {
        asked.emplace_back(id, count);
        return "item " + std::to_string(id) + " x" + std::to_string(count);
    };
    // A missing count and a count of 0 both read as 1. An own tooltip is taken before the item,
    // item 0 means no item, and a creature wins over an item.
    const struct {
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string text;
    } cases[] = {
        {{{"item", "140"}, {"count", "100"}}, "item 140 x100"},
        {{{"item", "142"}}, "item 142 x1"},
        {{{"item", "142"}, {"count", "0"}}, "item 142 x1"},
        {{{"item", "150"}, {"tooltip", "own"}}, "own"},
        {{{"item", "0"}, {"count", "5"}}, ""},
        {{}, ""},
        {{{"creature", "12"}, {"item", "140"}}, ""},
    };
    for (const auto& c : cases) {
        ElementPtr slot = Element::make("slot");
        for (const auto& [name, value] : c.attributes) slot->attributes.set(name, value);
        EXPECT_EQ(view.tooltipTextOf(*slot), c.text) << c.text;
    }
    // The calls come from the first three rows. The check has to stand before the last slot below,
    // which asks a fourth time.
    EXPECT_EQ(asked.size(), 3u) << "asked only for items";
    Element& slot = view.addRoot(build({"slot", {{"item", "140"}}, {{"icon"}}}));
    Element* owner = view.tooltipOwner(slot.children[0].get());
    ASSERT_EQ(owner, &slot);
    EXPECT_EQ(view.tooltipTextOf(*owner), "item 140 x1");
}

TEST_F(ClockTest, TooltipAfterTheDelay) {
    root->attributes.set("tooltip", "Hello");
    Element& blank = child(1);
    blank.kind = "slot"; // no item text: the tooltip is empty
    View::Interaction& in = view.interaction;
    // The hover state is written directly, in place of pointer events.
    in.tooltipCandidate = root;
    in.tooltipSince = 1.0;
    in.tooltipX = 50;
    // 0.44 s of rest is too short and 0.5 s is enough, so the delay lies between the two.
    at(1.44);
    EXPECT_EQ(in.tooltip, nullptr);
    in.dragging = true;
    at(1.5);
    EXPECT_EQ(in.tooltip, nullptr) << "not while dragging";
    in.dragging = false;
    // The same time as the frame before, so the end of the drag is the one thing that lets the
    // tooltip appear.
    at(1.5);
    ASSERT_NE(in.tooltip, nullptr);
    EXPECT_EQ(view.tooltipText(), "Hello");
    EXPECT_EQ(in.tooltip->kind, "tooltip");
    EXPECT_EQ(in.tooltip->module, -1);
    const Element& label = *in.tooltip->children.at(0);
    EXPECT_TRUE(label.hasClass("tooltip"));
    EXPECT_TRUE(label.has("wrap"));
    EXPECT_EQ(view.roots().back().get(), in.tooltip);
    // Dismissing popups takes the tooltip away too.
    view.dismissPopup();
    EXPECT_EQ(view.tooltipText(), "");

    in.tooltipCandidate = &blank;
    at(2.0);
    EXPECT_EQ(in.tooltip, nullptr);
    EXPECT_EQ(in.tooltipDone, &blank) << "tried once, not asked again";
    blank.attributes.set("tooltip", "now");
    // The element has a text by now, but as tooltipDone it is not tried again while the pointer
    // stays on it.
    at(3.0);
    EXPECT_EQ(in.tooltip, nullptr);
}

} // namespace
