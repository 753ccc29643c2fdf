// Cover definitions and pieces sets read from tables written as JSON (objects
// are named fields, arrays list items): the refusals with their messages,
// the stored values and defaults, the limits; and the answers of a cover at
// the boundaries of its pull, curve and wetness.
#include "base/json.hpp"
#include "scene/covers.hpp"

#include <gtest/gtest.h>

namespace {

using kr::Cover;
using kr::CoverAnswer;
using kr::CoverPieces;

kw::Plain table(const std::string& json) {
    kw::Plain p;
    std::string error;
    EXPECT_TRUE(kw::json::parse(json, p, error)) << error << " in " << json;
    return p;
}

std::string digits(std::size_t n, char d = '9') { return std::string(n, d); }

std::string numbersList(std::size_t n, int value = 0) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(value);
    return s + "]";
}

// A radius-1 definition with the given extra fields.
std::string wave(const std::string& extra = "") {
    return R"({"radius":1,"arrives":[0,1,2,0,1,2,0,1,2],"body":[[0.5,4,2],[1,8,0,5]])" +
           (extra.empty() ? "" : "," + extra) + "}";
}

struct Refusal {
    std::string json, message;
};

TEST(CoverRead, RefusesWithItsMessage) {
    const std::string bodyOk = R"("body":[[1,0,0]])";
    const std::vector<Refusal> cases = {
        {R"("text")", "a table is expected"},
        {R"({"radius":25,"arrives":[0]})", "radius goes from 0 to 24"},
        {R"({"radius":-1,"arrives":[0]})", "radius goes from 0 to 24"},
        {"{" + bodyOk + "}", "arrives has one number for each tile of the square"},
        {R"({"radius":1,"arrives":[0,0,0,0,0,0,0,0],)" + bodyOk + "}",
         "arrives has one number for each tile of the square"},
        {R"({"radius":1,"arrives":)" + numbersList(9) + R"(,"cover":["99999999"],)" + bodyOk + "}",
         "cover has one digit for each tile in every picture"},
        {R"({"radius":1,"arrives":)" + numbersList(9) + R"(,"around":["9999a9999"],)" + bodyOk +
             "}",
         "around has one digit for each tile in every picture"},
        {R"({"radius":1,"arrives":)" + numbersList(9) + R"(,"cover":[5],)" + bodyOk + "}",
         "cover has one digit for each tile in every picture"},
        {R"({"arrives":[0],"body":[[1,2],[0,0]]})",
         "body is the curve: { inside, aside, up } for each picture"},
        {R"({"arrives":[0]})", "body is the curve: { inside, aside, up } for each picture"},
        // Limits on what a script may store.
        {R"({"arrives":[0],"pull":)" + numbersList(4097) + "," + bodyOk + "}",
         "pull has at most 4096 numbers"},
        {R"({"arrives":[0],"body":[)" +
             [] {
                 std::string s;
                 for (int i = 0; i < 4097; ++i) s += (i ? "," : "") + std::string("[1,0,0]");
                 return s;
             }() +
             "]}",
         "a curve has at most 4096 steps"},
        {R"({"arrives":[0],"curves":)" + numbersList(257) + "," + bodyOk + "}",
         "curves has at most 256 curves"},
    };
    for (const Refusal& c : cases) {
        Cover cover;
        cover.wet = 77; // a refused table leaves the record as it was
        std::string error;
        EXPECT_FALSE(cover.read(table(c.json), error)) << c.json.substr(0, 80);
        EXPECT_EQ(error, c.message) << c.json.substr(0, 80);
        EXPECT_EQ(cover.wet, 77);
    }
}

TEST(CoverRead, RadiusBoundsAndPictureLimits) {
    std::string error;
    Cover c;
    const std::size_t n = 49 * 49;
    ASSERT_TRUE(c.read(table(R"({"radius":24,"arrives":)" + numbersList(n) + R"(,"cover":[")" +
                             digits(n) + R"("],"body":[[1,0,0]]})"),
                       error))
        << error;
    EXPECT_EQ(c.radius, 24);
    EXPECT_EQ(c.cover.size(), 1u);
    ASSERT_TRUE(c.read(
        table(R"({"radius":2.9,"arrives":)" + numbersList(25) + R"(,"body":[[1,0,0]]})"), error));
    EXPECT_EQ(c.radius, 2);
    // 437 pictures of 2,401 digits pass the million-digit limit of one list.
    std::string many = R"({"radius":24,"arrives":)" + numbersList(n) + R"(,"around":[)";
    for (int i = 0; i < 437; ++i) many += (i ? ",\"" : "\"") + digits(n) + "\"";
    EXPECT_FALSE(c.read(table(many + R"(],"body":[[1,0,0]]})"), error));
    EXPECT_EQ(error, "around has too many pictures");
}

TEST(CoverRead, StoresClampedValuesAndKeepsDefaults) {
    Cover c;
    std::string error;
    ASSERT_TRUE(c.read(table(wave()), error)) << error;
    EXPECT_DOUBLE_EQ(c.tick, 0.075);
    EXPECT_EQ(c.wet, 5);
    EXPECT_TRUE(c.burst);
    EXPECT_FALSE(c.settles);
    EXPECT_EQ(c.line[0], 0xFFE8E2AAu);
    EXPECT_EQ(c.line[1], 0xFFFAFCF2u);
    EXPECT_EQ(c.veil, 0u);
    EXPECT_EQ(c.direction[0], 1.0f);
    ASSERT_EQ(c.body.size(), 2u);
    EXPECT_EQ(c.body[0].phase, -1.0f);
    EXPECT_EQ(c.body[1].phase, 5.0f);

    ASSERT_TRUE(c.read(
        table(wave(
            R"("tick":5,"wet":250.7,"burst":1,"settles":true,"pieces":"onda",)"
            R"("body":[[2,200,-200],[0.5]],"curves":[[],[[0,1,2]]],"curveOf":[1,1,1,1,1,1,1,1,1,1,1,1],)"
            R"("line":[[300,-5,20],[0,0,0,0.5]],"veil":[10,20,30,0.25],"direction":[0,-1,9])")),
        error))
        << error;
    EXPECT_DOUBLE_EQ(c.tick, 0.01);
    EXPECT_EQ(c.wet, 100);
    EXPECT_TRUE(c.burst); // 1 is not a boolean
    EXPECT_TRUE(c.settles);
    EXPECT_EQ(c.pieces, "onda");
    ASSERT_EQ(c.body.size(), 1u); // the one-number item is passed over
    EXPECT_EQ(c.body[0].inside, 1.0f);
    EXPECT_EQ(c.body[0].aside, 96.0f);
    EXPECT_EQ(c.body[0].up, -96.0f);
    ASSERT_EQ(c.curves.size(), 2u);
    EXPECT_TRUE(c.curves[0].empty());
    EXPECT_EQ(c.curveOf.size(), 9u); // entries past the square are of no use
    EXPECT_EQ(c.line[0], 0xFF1400FFu);
    EXPECT_EQ(c.line[1], 0x80000000u);
    EXPECT_EQ(c.veil, 0x401E140Au);
    EXPECT_EQ(c.direction[1], -1.0f);
    // A direction past the float range would push the body to infinity.
    ASSERT_TRUE(c.read(table(wave(R"("direction":[-1e60,250])")), error));
    EXPECT_EQ(c.direction[0], -100.0f);
    EXPECT_EQ(c.direction[1], 100.0f);

    ASSERT_TRUE(c.read(table(wave(R"("tick":5000,"line":[[1,2,3]])")), error));
    EXPECT_DOUBLE_EQ(c.tick, 1.0);
    EXPECT_EQ(c.line[0], 0xFFE8E2AAu); // one item keeps both lines
    ASSERT_TRUE(c.read(table(wave(R"("tick":"fast")")), error));
    EXPECT_DOUBLE_EQ(c.tick, 0.075);
}

TEST(CoverPiecesRead, RefusalsDropsAndDefaults) {
    CoverPieces p;
    std::string error;
    EXPECT_FALSE(p.read(table("[1,2]"), error));
    EXPECT_EQ(error, "image is the picture the pieces are in");
    EXPECT_FALSE(p.read(table(R"({"image":"ondas","pieces":[[0,0,8,8,0]]})"), error));
    EXPECT_EQ(error, "a piece is { x, y, width, height, dx, dy }");

    ASSERT_TRUE(p.read(
        table(R"({"image":"ondas","pieces":[[0,0,8,8,-4,-4],[8,0,8,8,-4,-2]],"order":[3,4],)"
              R"("bursts":[{"pictures":[0,1],"scale":2},{"pictures":[0,2]},{"pictures":[1]}],)"
              R"("rings":[{"scale":0.5,"full":[[3,1],[3,0],[4,2]],"foam":[[4,1]]},{}],)"
              R"("hole":0,"slack":"x"})"),
        error))
        << error;
    EXPECT_EQ(p.image, "ondas");
    ASSERT_EQ(p.pieces.size(), 2u);
    EXPECT_EQ(p.pieces[1].dy, -2);
    ASSERT_EQ(p.bursts.size(), 1u); // index 2 is past the pieces, one index is too few
    EXPECT_EQ(p.bursts[0].scale, 2.0f);
    ASSERT_EQ(p.rings.size(), 2u); // a ring without pairs is kept
    EXPECT_EQ(p.rings[0].full, (std::map<std::int32_t, std::int32_t>{{3, 0}}));
    EXPECT_EQ(p.rings[0].foam.at(4), 1);
    EXPECT_EQ(p.rings[1].scale, 1.0f);
    EXPECT_EQ(p.hole, 1.0f);
    EXPECT_EQ(p.slack, 0.0f);
    EXPECT_EQ(p.most, 100.0f);
    ASSERT_TRUE(p.read(table(R"({"image":"x","hole":"wide"})"), error));
    EXPECT_EQ(p.hole, 104.0f);
}

// A radius-0 cover with two pull values, a three-step body and wet 4.
Cover pulled() {
    Cover c;
    std::string error;
    EXPECT_TRUE(c.read(
        table(
            R"({"arrives":[10],"pull":[6,12],"wet":4,"direction":[0,1],)"
            R"("body":[[0.2,10,4,0],[0.8,20,8,1],[0.6,0,0]],)"
            R"("cover":["9","9","9","9","9","9","9","9","9","9","9","9","9","9","9","9","9","9"],)"
            R"("around":["0","9"]})"),
        error))
        << error;
    return c;
}

TEST(CoverAnswerTest, PullBeforeArrival) {
    const Cover c = pulled();
    const double tick = c.tick;
    // o = -(2 + 1) exactly is an answer with no push yet; a little earlier none.
    CoverAnswer a = kr::coverAnswer(c, 0, 0, 7 * tick, true);
    ASSERT_EQ(a.cover, &c);
    EXPECT_FALSE(a.arrived);
    EXPECT_FLOAT_EQ(a.steps, -3);
    EXPECT_FLOAT_EQ(a.dy, 0);
    EXPECT_EQ(kr::coverAnswer(c, 0, 0, 6.9 * tick, true).cover, nullptr);
    a = kr::coverAnswer(c, 0, 0, 7.5 * tick, true);
    EXPECT_NEAR(a.dy, 3, 1e-4); // halfway to the first pull value, along (0, 1)
    EXPECT_FLOAT_EQ(a.dx, 0);
    EXPECT_FLOAT_EQ(a.inside, 0);
    EXPECT_NEAR(kr::coverAnswer(c, 0, 0, 9 * tick, true).dy, 12, 1e-4);
    // Outside the square, before the start, never reached.
    EXPECT_EQ(kr::coverAnswer(c, 1, 0, 12 * tick, true).cover, nullptr);
    EXPECT_EQ(kr::coverAnswer(c, 0, 0, -0.1, true).cover, nullptr);
}

TEST(CoverAnswerTest, CurvePhaseWetnessAndHold) {
    const Cover c = pulled();
    const double tick = c.tick;
    CoverAnswer a = kr::coverAnswer(c, 0, 0, 10.5 * tick, true);
    EXPECT_TRUE(a.arrived);
    EXPECT_NEAR(a.inside, 0.5, 1e-5);
    EXPECT_NEAR(a.phase, 0.5, 1e-5);
    EXPECT_NEAR(a.dy, 15 - 6, 1e-4); // aside 15 along y minus the lift 6
    EXPECT_FLOAT_EQ(a.fade, 1);
    // Step 2 has no phase of its own: the phase is the steps since arrival.
    a = kr::coverAnswer(c, 0, 0, 12.25 * tick, true);
    EXPECT_NEAR(a.phase, 2.25, 1e-5);
    // Past the curve the body rises out; fade 1 at n - 1, 0 at n - 1 + wet.
    EXPECT_FLOAT_EQ(kr::coverAnswer(c, 0, 0, 13 * tick, true).inside, 0);
    EXPECT_FLOAT_EQ(kr::coverAnswer(c, 0, 0, 12 * tick, true).fade, 1);
    EXPECT_NEAR(kr::coverAnswer(c, 0, 0, 13 * tick, true).fade, 0.75, 1e-5);
    EXPECT_FLOAT_EQ(kr::coverAnswer(c, 0, 0, 16 * tick, true).fade, 0);
    EXPECT_FALSE(kr::coverAnswer(c, 0, 0, 16.9 * tick, true).over);
    EXPECT_TRUE(kr::coverAnswer(c, 0, 0, 17 * tick, true).over);
    // Without moves the values stay and the offset goes.
    a = kr::coverAnswer(c, 0, 0, 10.5 * tick, false);
    EXPECT_NEAR(a.inside, 0.5, 1e-5);
    EXPECT_FLOAT_EQ(a.dx, 0);
    EXPECT_FLOAT_EQ(a.dy, 0);
    // The surroundings follow the pictures from the effect's start: 0 to 1 over step 0.
    EXPECT_NEAR(kr::coverAnswer(c, 0, 0, 10.5 * tick, true).aroundValue, 0, 1e-6);
    EXPECT_NEAR(kr::coverAnswer(c, 0, 0, 10.5 * tick, true).coverValue, 1, 1e-6);
}

TEST(CoverAnswerTest, WeakCoverLimitsInside) {
    Cover c;
    std::string error;
    ASSERT_TRUE(
        c.read(table(R"({"arrives":[0],"cover":["3","3"],"body":[[1,0,0],[1,0,0]]})"), error));
    const CoverAnswer a = kr::coverAnswer(c, 0, 0, 0.5 * c.tick, true);
    EXPECT_NEAR(a.coverValue, 3.0 / 9 * 0.5 + 3.0 / 9 * 0.5, 1e-6);
    EXPECT_NEAR(a.inside, 3.0f / 9 + 0.12f, 1e-6);
    // A digit of 2.7 / 9 = 0.3 limits inside to 0.42 whatever the curve says.
    EXPECT_NEAR(kr::pictureValue({"3", "2"}, 0, 0.3), 3.0 / 9 - 0.3 / 9, 1e-6);
    EXPECT_FLOAT_EQ(kr::pictureValue({"3"}, 1, 0), 0);
    EXPECT_FLOAT_EQ(kr::pictureValue({"3"}, 0, 1e300), 0);
}

TEST(CoverAnswerTest, CurvesByTile) {
    Cover c;
    std::string error;
    ASSERT_TRUE(
        c.read(table(R"({"radius":1,"arrives":[0,0,0,0,0,0,0,0,-1],"body":[[0.1,0,0]],)"
                     R"("cover":["999999999"],"curves":[[[0.9,0,0]],[]],"curveOf":[0,1,7,-1]})"),
               error));
    auto inside = [&](int a, int b) { return kr::coverAnswer(c, a, b, 0, true).inside; };
    EXPECT_NEAR(inside(-1, -1), 0.9, 1e-6);                      // tile 0: curve 0
    EXPECT_NEAR(inside(0, -1), 0.1, 1e-6);                       // curve 1 is empty: body
    EXPECT_NEAR(inside(1, -1), 0.1, 1e-6);                       // index past the curves: body
    EXPECT_NEAR(inside(0, 0), 0.1, 1e-6);                        // past curveOf: body
    EXPECT_EQ(kr::coverAnswer(c, 1, 1, 0, true).cover, nullptr); // never arrives
}

} // namespace
