// The world link's visuals against records from the test server: effects on
// tiles and their repeats, missiles, attached effects, floating texts and
// numbers, strikes and their numbers, speech from heard lines, and expiry.
#include "tests/net/game_fixture.hpp"
#include "tools/testserver/core/server_records.hpp"

#include <cmath>

using kr::net::WorldLink;
namespace rec = ts::rec;

namespace {

// Collects one tile's effects into a fresh vector, so the result shows the tile as it stood at the
// call. After each send or step of the clock a test has to ask again.
std::vector<kr::world::TileEffect> effectsOn(WorldLink& link, ts::Pos p) {
    std::vector<kr::world::TileEffect> out;
    link.effectsAt(p.x, p.y, p.z, out);
    return out;
}

// Plays effects on one tile, two east of the player. start() has to run before effect(), because
// it enters the world and sets spot, t0 and the cycle length. A failed ASSERT in start() returns
// from start() alone; the calling test still runs on.
struct EffectFixture : GameFixture {
    ts::Pos spot;
    double t0 = 0;
    void start(double length) {
        ASSERT_TRUE(enter());
        // The link asks this callback how long one cycle of an effect number lasts. The same
        // length is given for every number, and 0 stands for a length that is not known.
        link.effectLength = [length](std::uint16_t) { return length; };
        spot = east(here(), 2);
        t0 = now;
    }
    void effect(std::uint16_t number = 9) {
        // The final 1 is what the tests read back as fadeClass.
        send([&](ts::Out& o) { rec::effect(o, spot, number, 1); });
    }
};

} // namespace

// With cycles of 0.6 s, requests at 0.5, 1.0 and 1.5 s each arrive before the current end, so the
// single record is extended to 1.2, 1.8 and 2.4 s. The end stays a whole number of cycles from t0,
// not 0.6 s from the latest request.
TEST(WorldLinkEffects, ARepeatWhilePlayingLengthensTheEffectByWholeCycles) {
    EffectFixture w;
    w.start(0.6);
    w.effect();
    auto list = effectsOn(w.link, w.spot);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_DOUBLE_EQ(list[0].start, w.t0);
    EXPECT_NEAR(list[0].until, w.t0 + 0.6, 1e-9);
    EXPECT_EQ(list[0].fadeClass, 1);
    for (double end : {1.2, 1.8, 2.4}) {
        w.later(0.5);
        w.effect();
        list = effectsOn(w.link, w.spot);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_NEAR(list[0].until, w.t0 + end, 1e-9);
        EXPECT_NEAR(list[0].refreshed, w.now, 1e-9);
    }
    // Requests are counted, not records: four were sent and one record holds them.
    EXPECT_EQ(w.link.counters().effects, 4u);
}

// The first record ends at 0.6 s, so the request at 0.8 s is too late to lengthen it and adds a
// second one beside it. That one gets two cycles, 0.8 + 2 * 0.6 = 2.0 s. The request at 4.8 s
// comes 2.8 s after that end and gets a single cycle.
TEST(WorldLinkEffects, AnEffectAskedForJustAfterItEndedStartsAgainForWholeCycles) {
    EffectFixture w;
    w.start(0.6);
    w.effect();
    w.later(0.8);
    w.effect();
    auto list = effectsOn(w.link, w.spot);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NEAR(list[1].start, w.t0 + 0.8, 1e-9);
    EXPECT_NEAR(list[1].until, w.t0 + 2.0, 1e-9);
    w.later(4.0); // long after: a plain new record of one cycle
    w.effect();
    list = effectsOn(w.link, w.spot);
    ASSERT_EQ(list.size(), 2u); // the first has gone, 4 s after its end
    EXPECT_NEAR(list[1].until, w.now + 0.6, 1e-9);
}

// Expiry counts from a record's end, not its start, so the waits add the length: 3.9 s past the
// end the effect is still listed, 4.1 s past it is gone.
TEST(WorldLinkEffects, EffectsLiveFourSecondsPastTheirEndAndEmptyTilesGo) {
    for (double length : {0.0, 0.5}) {
        SCOPED_TRACE(length);
        EffectFixture w;
        w.start(length);
        w.effect(3);
        w.effect(3); // no known length: each request adds a record
        // With a length of 0.5 the second request, at the same moment, joins the first record and
        // leaves its end at 0.5 s. Had it added a cycle, the end would be 1.0 s and the record
        // would outlive the last check at 4.6 s.
        EXPECT_EQ(effectsOn(w.link, w.spot).size(), length == 0 ? 2u : 1u);
        std::vector<kr::world::PlacedEffect> placed;
        w.link.effectsIn(w.spot.z, w.spot.x - 1, w.spot.y - 1, w.spot.x + 1, w.spot.y + 1, placed);
        ASSERT_FALSE(placed.empty());
        EXPECT_EQ(placed[0].x, w.spot.x);
        w.later(3.9 + length);
        EXPECT_FALSE(effectsOn(w.link, w.spot).empty());
        w.later(0.2);
        EXPECT_TRUE(effectsOn(w.link, w.spot).empty());
    }
}

// The duration is 0.15 s times the square root of the distance in tiles: 9 tiles give 0.15 * 3 =
// 0.45 s. A missile that lands on its own tile counts as 0.6 tiles, about 0.116 s, so it does not
// last zero seconds.
TEST(WorldLinkEffects, MissilesLastBySquareRootOfTheirDistance) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    ts::Pos from = w.here();
    const struct {
        int dx;
        double seconds;
    } cases[] = {{1, 0.15}, {9, 0.45}, {0, 0.15 * std::sqrt(0.6)}};
    w.send([&](ts::Out& o) {
        for (const auto& c : cases) rec::missile(o, from, w.east(from, c.dx), 12, 2);
    });
    const auto* list = w.link.missiles();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR((*list)[i].duration, cases[i].seconds, 1e-9);
        EXPECT_EQ((*list)[i].toX, from.x + cases[i].dx);
        EXPECT_EQ((*list)[i].missile, 12);
        EXPECT_EQ((*list)[i].fadeClass, 2);
    }
    // At 0.2 s the missiles of 0.15 and 0.116 s are over, and at 0.5 s the one of 0.45 s is too.
    w.later(0.2);
    ASSERT_EQ(w.link.missiles()->size(), 1u);
    EXPECT_NEAR(w.link.missiles()->front().duration, 0.45, 1e-9);
    w.later(0.3);
    EXPECT_TRUE(w.link.missiles()->empty());
    EXPECT_EQ(w.link.counters().missiles, 3u);
}

// In these records 1 attaches and 0 detaches. Number 5 is attached twice but kept once, so one
// detach removes it entirely; a link that counted attachments would still show it. The player's
// own effects are read from selfEffects(), a creature's from its entity.
TEST(WorldLinkEffects, AttachedEffectsAreHeldOnceAndDetachedWhole) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    std::uint32_t wolf = w.creature(900, w.east(w.here(), 1));
    std::uint32_t self = w.me().id;
    w.send([&](ts::Out& o) {
        rec::effectAttach(o, 1, self, 5);
        rec::effectAttach(o, 1, self, 5);
        rec::effectAttach(o, 1, self, 6);
        rec::effectAttach(o, 1, wolf, 7);
        rec::effectAttach(o, 1, 424242, 8); // unknown: nothing
    });
    EXPECT_EQ(*w.link.selfEffects(), (std::vector<std::uint16_t>{5, 6}));
    EXPECT_EQ(w.link.entity(wolf)->effects, (std::vector<std::uint16_t>{7}));
    w.send([&](ts::Out& o) {
        rec::effectAttach(o, 0, self, 5);
        rec::effectAttach(o, 0, wolf, 7);
    });
    EXPECT_EQ(*w.link.selfEffects(), (std::vector<std::uint16_t>{6}));
    EXPECT_TRUE(w.link.entity(wolf)->effects.empty());
}

// The kind depends on text, color and tile. Plain numbers in color 180 are kind 1 on the player's
// tile or that of a creature it owns, and 0 elsewhere. Words in the same color are kind 4, and a
// number in color 215 is kind 3.
TEST(WorldLinkEffects, FloatingNumbersTakeThePlayersSideOnItsTilesAndExpire) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    ts::Pos mine = w.east(w.here(), 1), wild = w.east(w.here(), 2);
    w.creature(901, mine, true);
    w.creature(902, wild);
    w.send([&](ts::Out& o) {
        rec::floatingText(o, w.here(), "25", 180);
        rec::floatingText(o, mine, "26", 180);
        rec::floatingText(o, wild, "27", 180);
        rec::floatingText(o, wild, "well met", 180);
        rec::floatingText(o, wild, "30", 215);
    });
    const auto& texts = *w.link.texts();
    ASSERT_EQ(texts.size(), 5u);
    const int kinds[] = {1, 1, 0, 4, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(texts[i].kind, kinds[i]) << i;
    EXPECT_EQ(texts[3].text, "well met");
    // The worded text is counted along with the numbers.
    EXPECT_EQ(w.link.counters().numbers, 5u);
    w.later(2.0);
    EXPECT_TRUE(w.link.texts()->empty());
}

// With the clock standing nothing expires: each list of visuals keeps its
// limit and no more, the player's attached effects theirs, and a long
// floating text is cut to the name limit.
TEST(WorldLinkEffects, EachListHoldsAtMostItsLimit) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    const std::size_t limit = kr::net::visualLimit;
    const ts::Pos spot = w.east(w.here(), 2), far = w.east(w.here(), 9);
    const std::string longText(kr::net::nameLimit + 9, 't');
    w.send([&](ts::Out& o) {
        // Sent first so that it can be found at the front afterwards. It is still there after
        // limit + 5 more texts, which shows that a full list turns new texts away and does not
        // drop its oldest.
        rec::floatingText(o, spot, longText, 180);
        for (std::size_t i = 0; i < limit + 5; ++i) {
            rec::effect(o, spot, 9, 1);
            rec::missile(o, spot, far, 4, 0);
            rec::floatingText(o, spot, "well met", 180);
        }
        // Every line has a different speaker, because the smaller limit on speeches of one speaker
        // would otherwise be met first.
        for (std::size_t i = 0; i < kr::net::speechLimit + 5; ++i)
            rec::heard(o, 0, "S" + std::to_string(i), 1, 0, spot, "hi");
        // The numbers differ because a repeated one is held once and would not fill the list.
        for (std::uint16_t e = 1; e < kr::net::attachedEffectLimit + 5; ++e)
            rec::effectAttach(o, 1, w.me().id, e);
    });
    EXPECT_EQ(effectsOn(w.link, spot).size(), limit);
    EXPECT_EQ(w.link.missiles()->size(), limit);
    ASSERT_EQ(w.link.texts()->size(), limit);
    EXPECT_EQ(w.link.texts()->front().text, longText.substr(0, kr::net::nameLimit));
    EXPECT_EQ(w.link.speeches()->size(), kr::net::speechLimit);
    EXPECT_EQ(w.link.selfEffects()->size(), kr::net::attachedEffectLimit);
    EXPECT_EQ(w.link.counters().missiles, limit + 5); // every record is still counted
}

// Has a wild creature two tiles east and one the player owns one tile east, and keeps a copy of
// each blow the listener is given. start() must come before strike(), which needs the world
// entered and the two ids.
struct StrikeFixture : GameFixture {
    std::uint32_t wild = 0, mine = 0;
    std::vector<WorldLink::Blow> blows;
    void start() {
        ASSERT_TRUE(enter());
        wild = creature(910, east(here(), 2));
        mine = creature(911, east(here(), 1), true);
        link.onBlow = [this](const WorldLink::Blow& b) { blows.push_back(b); };
    }
    // A hit row reads: fell, target, damage, kind, health after. So {0, wild, 30, 0, 70} is 30
    // damage that leaves the wild creature standing at 70.
    void strike(std::uint32_t caster, std::vector<ts::HitRow> hits, std::uint64_t before = 0) {
        send([&](ts::Out& o) { rec::strike(o, caster, 3, here(), 1, before, hits, 180); });
    }
};

// Joining takes away the separate numbers of the player's own strike when several hits do damage.
// Health, the blow and the counters come out the same either way. Target 555 is unknown to the
// link: it gets no number, yet its hit stays in the blow and in the count of three.
TEST(WorldLinkStrikes, HitsSetHealthAndShowNumbersUnlessJoined) {
    for (bool join : {false, true}) {
        SCOPED_TRACE(join ? "joined" : "apart");
        StrikeFixture w;
        w.start();
        w.link.setTextOptions({true, join});
        w.strike(w.me().id, {{0, w.wild, 30, 0, 70}, {0, w.mine, 12, 0, 88}, {0, 555, 9, 0, 1}});
        EXPECT_EQ(w.link.entity(w.wild)->health, 70u);
        EXPECT_EQ(w.link.entity(w.mine)->health, 88u);
        const auto& texts = *w.link.texts();
        if (join) {
            EXPECT_TRUE(texts.empty());
        } else {
            ASSERT_EQ(texts.size(), 2u); // none for the unknown target
            EXPECT_EQ(texts[0].value, 30u);
            EXPECT_EQ(texts[0].kind, 0);
            EXPECT_EQ(texts[1].kind, 1); // over a creature the player owns
            EXPECT_EQ(texts[0].x, 3212);
        }
        ASSERT_EQ(w.blows.size(), 1u);
        EXPECT_EQ(w.blows[0].hits.size(), 3u);
        EXPECT_EQ(w.blows[0].caster, w.me().id);
        EXPECT_EQ(w.link.counters().strikes, 1u);
        EXPECT_EQ(w.link.counters().hits, 3u);
    }
}

TEST(WorldLinkStrikes, OneDamagingHitOrSomeoneElsesStrikeIsNeverJoined) {
    StrikeFixture w;
    w.start();
    w.link.setTextOptions({true, true});
    // The second hit does 0 damage, so one damaging hit remains: its number is shown despite
    // joining, and the zero gets none.
    w.strike(w.me().id, {{0, w.wild, 30, 0, 70}, {0, w.mine, 0, 2, 88}});
    EXPECT_EQ(w.link.texts()->size(), 1u);
    // Here the caster is not the player, so joining does not apply. The two hits on one target
    // still add up to a single number, 5 + 6 = 11.
    w.strike(w.wild, {{0, w.mine, 5, 0, 80}, {0, w.mine, 6, 0, 70}});
    EXPECT_EQ(w.link.texts()->size(), 2u); // the two merge into one number
    EXPECT_EQ(w.link.texts()->back().value, 11u);
}

// The fell flag outranks the health in the row: the entity drops to 0 although the row says 60,
// while the blow passes the 60 on unchanged.
TEST(WorldLinkStrikes, AFallenTargetHasNoHealthAndTheBlowCarriesTheWireFields) {
    StrikeFixture w;
    w.start();
    w.strike(w.wild, {{1, w.mine, 500, 5, 60}}, 0x1'0000'0000ull);
    EXPECT_EQ(w.link.entity(w.mine)->health, 0u);
    ASSERT_EQ(w.blows.size(), 1u);
    const WorldLink::Blow& b = w.blows[0];
    EXPECT_EQ(b.move, 3);
    EXPECT_EQ(b.facing, 1);
    EXPECT_EQ(b.color, 180);
    // The strike was sent with 2^32, which does not fit 32 bits and is reported as -1. Plain
    // truncation would have given 0, a valid-looking count.
    EXPECT_EQ(b.ticksBefore, -1);
    // This is the position from the record, the player's tile, and not the caster's, which is at
    // 3212.
    EXPECT_EQ(b.x, 3210);
    ASSERT_EQ(b.hits.size(), 1u);
    EXPECT_TRUE(b.hits[0].fell);
    EXPECT_EQ(b.hits[0].damage, 500u);
    EXPECT_EQ(b.hits[0].kind, 5);
    EXPECT_EQ(b.hits[0].healthAfter, 60);
}

TEST(WorldLinkSpeech, LinesBecomeSpeechByKind) {
    // Speaker and text are cut separately, each to its own limit, before they are put together.
    const std::string longLine(100, 'a'), longSpeaker(300, 'b'), overLong(2000, 'c');
    const std::string cutShown = longSpeaker.substr(0, kr::net::nameLimit) + ": " +
                                 overLong.substr(0, kr::net::speechLineLimit);
    const std::uint32_t cream = 0xFFA8ECFF, npc = 0xFFFFDC8F, orange = 0xFF5496FF,
                        blue = 0xFFFFD682;
    // Speech lasts 0.06 s a character but at least 3 s, and kind 2 gives "help" 6 s. The length is
    // that of the text after cutting, without the speaker: 100 letters make 6.0 s. Kind 7 shows no
    // speaker; in capitals, with a letter and more than two characters, it becomes a label of 1.4
    // s, blue for a condition line and orange otherwise. A null shown skips the check of the line.
    const struct {
        std::int32_t kind;
        const char* speaker;
        const char* text;
        const char* shown;
        std::uint32_t color;
        double seconds;
        int label;
    } cases[] = {
        {0, "Ana", "hello", "Ana: hello", cream, 3.0, 0},
        {1, "Ana", "psst", "Ana... psst", cream, 3.0, 0},
        {2, "Ana", "help", "Ana! help", cream, 6.0, 0},
        {6, "Trader", "Welcome.", "Trader: Welcome.", npc, 3.0, 0},
        {4, "", "a notice", "a notice", cream, 3.0, 0},
        {0, "Ana", longLine.c_str(), nullptr, cream, 6.0, 0},
        {0, longSpeaker.c_str(), overLong.c_str(), cutShown.c_str(), cream,
         0.06 * double(kr::net::speechLineLimit), 0},
        {7, "Wolf", "ATTACK UP", "ATTACK UP", blue, 1.4, 1},
        {7, "Wolf", "STUNNED", "STUNNED", blue, 1.4, 1},
        {7, "Wolf", "GRR 2", "GRR 2", orange, 1.4, 1},
        {7, "Wolf", "Attack up", "Attack up", orange, 3.0, 0},
        {7, "Wolf", "12 3", nullptr, orange, 3.0, 0}, // no letter
        {7, "Wolf", "AB", "AB", orange, 3.0, 0},      // too short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The link is never opened: tick() gives it a clock and onHeard() is called directly, so
        // no server takes part.
        WorldLink link;
        link.tick(50.0);
        WorldLink::Line line;
        line.kind = c.kind, line.speaker = c.speaker, line.text = c.text;
        line.hasPosition = true, line.x = 10, line.y = 20, line.floor = 7;
        link.onHeard(line);
        ASSERT_EQ(link.speeches()->size(), 1u);
        const kr::world::Speech& s = link.speeches()->front();
        if (c.shown) {
            EXPECT_EQ(s.line, c.shown);
        }
        EXPECT_EQ(s.color, c.color);
        EXPECT_DOUBLE_EQ(s.duration, c.seconds);
        EXPECT_EQ(s.label, c.label);
        EXPECT_EQ(s.start, 50.0);
        EXPECT_EQ(s.x, 10);
        // The end itself still counts as showing; the speech goes at the first tick past it.
        link.tick(50.0 + c.seconds);
        EXPECT_EQ(link.speeches()->size(), 1u);
        link.tick(50.01 + c.seconds);
        EXPECT_TRUE(link.speeches()->empty());
    }
}

// Case matters, and " UP" has to close the line with its space: " UP" alone passes, "UP" and
// "ATTACK UPS" do not.
TEST(WorldLinkSpeech, ConditionLines) {
    for (const char* yes : {"ATTACK UP", "ARMOR BREAK", "BLEED OUT", "FROZEN", "WEAKENED", " UP"})
        EXPECT_TRUE(WorldLink::isConditionLine(yes)) << yes;
    for (const char* no : {"ATTACK UPS", "frozen", "FROZEN!", "BLEEDING", "", "UP"})
        EXPECT_FALSE(WorldLink::isConditionLine(no)) << no;
}

// More than ten speeches of one speaker: the oldest of them goes, so a
// speaker keeps at most eleven.
TEST(WorldLinkSpeech, ASpeakerKeepsAtMostElevenAndOthersStay) {
    WorldLink link;
    link.tick(1.0);
    WorldLink::Line line;
    line.hasPosition = true;
    line.speaker = "Bea", line.text = "first of Bea";
    link.onHeard(line);
    line.speaker = "Ana";
    for (int i = 0; i < 12; ++i) {
        line.text = "line " + std::to_string(i);
        link.onHeard(line);
    }
    const auto& list = *link.speeches();
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[0].line, "Bea: first of Bea");
    EXPECT_EQ(list[1].line, "Ana: line 1");
    EXPECT_EQ(list.back().line, "Ana: line 11");
}

// The listener gets both lines in both passes, so turning speech off affects what is drawn over
// the world and not what is reported. A line without a position makes no speech even with speech
// on, as there is no tile to put it over.
TEST(WorldLinkSpeech, HeardLinesReachTheListenerWithOrWithoutSpeech) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    std::vector<WorldLink::Line> lines;
    w.link.onLine = [&](const WorldLink::Line& l) { lines.push_back(l); };
    for (bool show : {true, false}) {
        w.link.setTextOptions({show, false});
        w.send([&](ts::Out& o) {
            rec::heard(o, 0, "Bea", 12, 0, w.east(w.here(), 3), "over there");
            rec::heard(o, 4, "Cid", 30, 5, std::nullopt, "on a channel");
        });
    }
    // Two lines from each pass; 0 and 1 come from the pass with speech on.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].hasPosition);
    EXPECT_EQ(lines[0].x, 3213);
    EXPECT_EQ(lines[0].level, 12);
    EXPECT_FALSE(lines[1].hasPosition);
    EXPECT_EQ(lines[1].channel, 5);
    EXPECT_EQ(lines[1].kind, 4);
    EXPECT_FALSE(lines[1].notice);
    EXPECT_EQ(w.link.speeches()->size(), 1u); // only the first, with speech on
    EXPECT_EQ(w.link.counters().linesHeard, 4u);
}
