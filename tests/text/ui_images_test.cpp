// Interface pictures: the KRIM reader against damaged files, the cache's
// scales and remembered failures, background pictures and their idle release
// under an injected clock, paintings, web pictures, nine-slice quads as a
// table and nine-slice frames drawn at several scales against a model.
#include "assets/ui_images.hpp"
#include "render/device_impl.hpp"
#include "tests/render/frame_check.hpp"
#include "tests/render/frame_model.hpp"
#include "tests/render/render_fixture.hpp"
#include "tests/text/pack_fixture.hpp"
#include "tools/picbuild/lib/picture_builder.hpp"

#include <cmath>
#include <thread>

using namespace krtest;
using kr::assets::ImageFile;
using kr::assets::UiImage;
using kr::assets::UiImages;

namespace {

// Texel (x, y) holds (x * 8, y * 8, seed, 255).
kr::picbuild::Picture ramp(std::uint32_t w, std::uint32_t h, std::uint8_t seed = 0) {
    // Neighbouring texels differ by 8 in red (across) and green (down), so a shifted, swapped or
    // stretched sample shows up in a comparison. The steps fit a byte for 32 texels: 31 * 8 = 248.
    // The seed in blue tells two pictures of one size apart.
    kr::picbuild::Picture p(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            p.set(int(x), int(y), kr::assetbuild::rgba(x * 8, y * 8, seed));
    return p;
}

// Margins go left, top, right, bottom. A failed encoding is reported but does not stop the test,
// and the caller then gets whatever the writer left in the buffer.
kw::Bytes krim(std::uint32_t w, std::uint32_t h, kr::picbuild::Margins m = {},
               std::uint8_t seed = 0) {
    kw::Bytes out;
    std::string error;
    EXPECT_TRUE(kr::picbuild::encodeImage(ramp(w, h, seed), m, out, error)) << error;
    return out;
}

// Low byte first, as the header stores its numbers: 32768 becomes 0, 128. The buffer must already
// reach at + 2 bytes, since nothing here grows it.
void putU16(kw::Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

// Each case damages one property of a well-formed 4 x 3 picture. The offsets used are 3 for the
// end of the magic, 4 for the version, 8 and 10 for width and height, and 12, 14, 16 and 18 for
// the left, top, right and bottom margins. Pixels start at 20, so cutting to 19 bytes leaves an
// incomplete header.
TEST(ImageFileTest, ChecksMarginsAndTheExactSize) {
    struct Case {
        const char* what;
        void (*change)(kw::Bytes&);
        bool ok;
    };
    // Margins may meet but not overlap: 2 + 2 = 4 fills the width and passes, 3 + 2 = 5 is
    // refused. The same holds for the height of 3.
    const Case cases[] = {
        {"as written", [](kw::Bytes&) {}, true},
        {"left + right = W", [](kw::Bytes& b) { putU16(b, 12, 2), putU16(b, 16, 2); }, true},
        {"top + bottom = H", [](kw::Bytes& b) { putU16(b, 14, 3), putU16(b, 18, 0); }, true},
        {"one pixel more of margin", [](kw::Bytes& b) { putU16(b, 12, 3), putU16(b, 16, 2); },
         false},
        {"too tall margins", [](kw::Bytes& b) { putU16(b, 14, 2), putU16(b, 18, 2); }, false},
        {"one byte more", [](kw::Bytes& b) { b.push_back(0); }, false},
        {"one byte less", [](kw::Bytes& b) { b.pop_back(); }, false},
        {"magic", [](kw::Bytes& b) { b[3] = 'N'; }, false},
        {"version", [](kw::Bytes& b) { b[4] = 2; }, false},
        {"header cut", [](kw::Bytes& b) { b.resize(19); }, false},
        {"three bytes", [](kw::Bytes& b) { b.resize(3); }, false},
        {"zero width", [](kw::Bytes& b) { putU16(b, 8, 0); }, false},
        {"zero height", [](kw::Bytes& b) { putU16(b, 10, 0); }, false},
        // 32768 x 32768 x 4 is 2^32: zero in 32 bits, so a bare header would pass.
        {"wrapping size",
         [](kw::Bytes& b) { putU16(b, 8, 32768), putU16(b, 10, 32768), b.resize(20); }, false},
    };
    for (const Case& c : cases) {
        // Encoded anew for every case, so one case's damage cannot reach the next.
        kw::Bytes bytes = krim(4, 3, {1, 1, 1, 1});
        c.change(bytes);
        ImageFile f;
        std::string error;
        EXPECT_EQ(kr::assets::readImage(f, bytes, error), c.ok) << c.what << ": " << error;
    }
    ImageFile f;
    std::string error;
    // Four different fields are read back from unequal margins, so a reader that mixed up the top
    // with a neighbour would fail. The pixel count is 4 * 3 * 4 = 48 bytes, and texel (1, 1) is
    // number 1 * 4 + 1 = 5, with red 1 * 8.
    const kw::Bytes bytes = krim(4, 3, {1, 2, 0, 1});
    ASSERT_TRUE(kr::assets::readImage(f, bytes, error));
    EXPECT_EQ(f.width, 4);
    EXPECT_EQ(f.top, 2);
    EXPECT_EQ(f.pixels.size(), 48u);
    EXPECT_EQ(f.pixels[4 * 5], 8); // texel (1, 1)
}

// Runs the picture cache with its log lines and its clock in the test's hands, so that idle time
// passes without waiting and each failure can be counted by the lines it wrote.
class Pictures : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The line arrives as a view, so the log keeps its own copy.
        images.setLog([this](std::string_view line) { log.emplace_back(line); });
        images.setClock([this] { return now; });
    }
    // A failed assertion here leaves this helper but not the test that called it, which goes on
    // with the cache unopened.
    void open(const PackEntries& entries) {
        std::string error;
        ASSERT_TRUE(images.open(writePack(scratch, packs, entries), device, error)) << error;
    }
    // Asks until the background load is done.
    const UiImage* waitLater(std::string_view name) {
        // Polls in real time, not by the injected clock: 2000 tries 2 ms apart give a load at
        // least four seconds before the null result. Asking also counts as a use of the picture,
        // which matters to the idle tests.
        for (int i = 0; i < 2000; ++i) {
            if (const UiImage* p = images.later(name)) return p;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return nullptr;
    }
    kwtest::ScratchFolder scratch{"pictures"};
    int packs = 0;
    UiImages images;
    std::vector<std::string> log;
    // Stands still until a test adds to it, so idle times come out exact.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

TEST_F(Pictures, FallsBackToTheFullScaleAndRemembers) {
    kw::Bytes damaged = krim(4, 4);
    // One byte short of what the width and height call for, so the header is valid and the size
    // check is what refuses it.
    damaged.pop_back();
    open({{"image/bag/100", krim(8, 6, {2, 1, 3, 2})},
          {"image/bag/200", krim(16, 12, {4, 2, 6, 4})},
          {"image/box/100", krim(5, 5)},
          {"image/box/150", damaged}});
    const UiImage* full = images.get("bag", 100);
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(kr::render::isShared(full->texture));
    EXPECT_EQ(full->width, 8);
    EXPECT_EQ(full->left, 2.0f);
    EXPECT_EQ(full->bottom, 2.0f);
    EXPECT_EQ(images.get("bag", 200)->width, 16);
    // The pack has no 125 picture, so the 100 one serves. The cache makes a separate object for
    // this scale, but both name the same texture and the margins stay in the full-scale picture's
    // pixels: the right one is still 3. Asking again must return the same object.
    const UiImage* scaled = images.get("bag", 125);
    ASSERT_NE(scaled, nullptr);
    EXPECT_NE(scaled, full);
    EXPECT_EQ(scaled->texture.id, full->texture.id);
    EXPECT_EQ(scaled->right, 3.0f);
    EXPECT_EQ(images.get("bag", 125), scaled);
    // A damaged scale falls back too, and says why.
    ASSERT_NE(images.get("box", 150), nullptr);
    EXPECT_EQ(images.get("box", 150)->width, 5);
    // Missing at every scale: one line, then the remembered null.
    for (int percent : {125, 100, 150, -50}) EXPECT_EQ(images.get("gone", percent), nullptr);
    // Box at 150 was asked for twice and logged once. Gone was asked for at four percentages, a
    // negative one among them, and logged once, under the 100 scale that is tried last.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "assets: image/box/150: the picture's size does not match its pixels");
    EXPECT_EQ(log[1], "assets: image/gone/100: no such picture");
    EXPECT_EQ(images.get("web/bag", 100), nullptr);
    // A cache that was never opened answers null from both calls instead of touching a device or
    // pack.
    UiImages closed;
    EXPECT_EQ(closed.get("bag", 100), nullptr);
    EXPECT_EQ(closed.later("bag"), nullptr);
}

TEST_F(Pictures, BackgroundPicturesLeaveAfterAMinuteIdle) {
    open({{"image/hall/100", krim(40, 30, {5, 5, 5, 5})}});
    EXPECT_EQ(images.later("hall"), nullptr); // never ready at the first request
    const UiImage* hall = waitLater("hall");
    ASSERT_NE(hall, nullptr);
    // Background pictures get a texture of their own, which can be freed by itself. Their margins
    // are dropped: the file says 5, the object says 0.
    EXPECT_FALSE(kr::render::isShared(hall->texture));
    EXPECT_EQ(hall->width, 40);
    EXPECT_EQ(hall->height, 30);
    EXPECT_EQ(hall->left, 0.0f);
    const int live = device.impl().liveTextures;
    // The clock has not moved since the last request, so the idle time is exactly 60 seconds and
    // the limit is not yet passed. The request that follows restarts the count, and the next step
    // of 61 seconds is measured from there.
    now += std::chrono::seconds(60);
    images.releaseIdle();
    EXPECT_EQ(images.later("hall"), hall); // exactly 60 seconds: stays, and asked again
    now += std::chrono::seconds(61);
    images.releaseIdle();
    EXPECT_EQ(device.impl().liveTextures, live - 1);
    EXPECT_EQ(hall->texture.id, 0); // the object stays for whoever still holds it
    // This request finds the picture released and starts a new load. The load fills the same
    // object again, so a pointer held across the release becomes usable once more.
    EXPECT_EQ(images.later("hall"), nullptr);
    EXPECT_EQ(waitLater("hall"), hall);
    EXPECT_NE(hall->texture.id, 0);
    EXPECT_EQ(images.later(""), nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(Pictures, FailedBackgroundPicturesStayFailed) {
    kw::Bytes damaged = krim(4, 4);
    // A left margin of 5 in a picture 4 wide: the byte count is right, so the margin check is the
    // one that fails.
    putU16(damaged, 12, 5);
    open({{"image/bad/100", damaged}});
    for (const char* name : {"bad", "none"}) {
        EXPECT_EQ(images.later(name), nullptr);
        // Waits until the failure has been logged, since later() gives null both while loading and
        // after failing. The log is shared by the two names, so the first needs one line and the
        // second two.
        for (int i = 0; i < 200 && log.size() < (name[0] == 'b' ? 1u : 2u); ++i) {
            images.later(name);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One more request after the failure. The count of two lines below shows that it neither
        // loads nor logs again.
        EXPECT_EQ(images.later(name), nullptr);
    }
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "assets: image/bad/100: margins wider than the picture");
    EXPECT_EQ(log[1], "assets: image/none/100: no such picture");
}

TEST_F(Pictures, PaintingsAreMipmappedOwnTextures) {
    open({{"image/sea/100", krim(16, 8)}});
    const UiImage* sea = images.painting("sea");
    ASSERT_NE(sea, nullptr);
    EXPECT_FALSE(kr::render::isShared(sea->texture));
    EXPECT_EQ(sea->width, 16);
    // A second request returns the same object, and the missing painting is remembered too: two
    // requests, one log line.
    EXPECT_EQ(images.painting("sea"), sea);
    EXPECT_EQ(images.painting("sky"), nullptr);
    EXPECT_EQ(images.painting("sky"), nullptr);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(Pictures, WebPicturesChangeInPlace) {
    open({});
    const kr::picbuild::Picture a = ramp(4, 4, 10), b = ramp(4, 4, 20), c = ramp(6, 2, 30);
    images.putWeb("web/face", 4, 4, a.pixels);
    const UiImage* face = images.get("web/face", 125);
    ASSERT_NE(face, nullptr);
    // A copy, because the cache changes the object behind the pointer and the old id would be
    // lost.
    const kr::render::Texture first = face->texture;
    const int places = device.impl().livePlaces;
    // The same size reuses the texture, so only the pixels change. Drawn one texel to a pixel at
    // the corner, byte 2 of the frame is the blue of texel (0, 0): 20 from the second picture,
    // where the first would give 10.
    images.putWeb("web/face", 4, 4, b.pixels);
    EXPECT_EQ(face->texture.id, first.id);
    device.beginFrame(0xff000000);
    kr::assets::drawUiImage(device, *face, 0, 0, 4, 4, 0xffffffff);
    std::vector<std::uint8_t> frame = finish();
    EXPECT_EQ(frame[2], 20); // the new pixels
    // A different size needs a new place in the shared texture, yet the object stays the same, so
    // holders of the pointer see the new width. The scale asked for makes no difference to a web
    // picture.
    images.putWeb("web/face", 6, 2, c.pixels);
    EXPECT_EQ(images.get("web/face", 100), face);
    EXPECT_EQ(face->width, 6);
    ASSERT_NE(device.impl().livePlace(face->texture.id), nullptr);
    EXPECT_EQ(device.impl().livePlace(face->texture.id)->width, 6);
    EXPECT_EQ(device.impl().livePlaces, places); // the old place was given back
}

struct Rect {
    float x, y, w, h, sx, sy, sw, sh;
    bool operator==(const Rect&) const = default;
};

// The quads queued, with their texture rectangles in picture pixels.
std::vector<Rect> queuedRects(kr::render::Device& device, const UiImage& p) {
    // Works for pictures in the shared texture, which have a place there, and while the frame is
    // still open with its vertices queued. Four vertices make a quad, the first and the last being
    // opposite corners.
    std::vector<Rect> out;
    const auto& d = device.impl();
    const auto* place = d.livePlace(p.texture.id);
    const float side = kr::render::kSharedSide;
    for (std::size_t i = 0; i + 3 < d.vertices.size(); i += 4) {
        const auto &a = d.vertices[i], &b = d.vertices[i + 3];
        // Texture coordinates run over the whole shared texture, so they are scaled by its side
        // and moved by the picture's place. Rounding takes out float error and makes the exact
        // comparison of rectangles possible.
        const float u0 = a.u * side - place->x, v0 = a.v * side - place->y;
        out.push_back({a.x, a.y, b.x - a.x, b.y - a.y, std::round(u0), std::round(v0),
                       std::round(b.u * side - place->x - u0),
                       std::round(b.v * side - place->y - v0)});
    }
    return out;
}

TEST_F(Pictures, SlicesIntoNinePieces) {
    open({{"image/frame/100", krim(30, 30, {10, 10, 10, 10})},
          {"image/plain/100", krim(8, 8)},
          {"image/side/100", krim(20, 10, {6, 0, 4, 0})}});
    struct Case {
        const char* name;
        float x, y, w, h;
        std::vector<Rect> want;
    };
    // Expected pieces run row by row from the top left, and a piece without area is left out. For
    // the 50 x 40 box the corners keep 10 pixels and the middle gets 50 - 20 = 30 by 40 - 20 = 20.
    // A picture with no top or bottom margin has a single row: 30 wide with margins 6 and 4 gives
    // 6, 20 and 4.
    const Case cases[] = {
        {"frame",
         0,
         0,
         12,
         12, // margins of 6, no middle row or column
         {{0, 0, 6, 6, 0, 0, 10, 10},
          {6, 0, 6, 6, 20, 0, 10, 10},
          {0, 6, 6, 6, 0, 20, 10, 10},
          {6, 6, 6, 6, 20, 20, 10, 10}}},
        {"frame",
         2,
         3,
         50,
         40,
         {{2, 3, 10, 10, 0, 0, 10, 10},
          {12, 3, 30, 10, 10, 0, 10, 10},
          {42, 3, 10, 10, 20, 0, 10, 10},
          {2, 13, 10, 20, 0, 10, 10, 10},
          {12, 13, 30, 20, 10, 10, 10, 10},
          {42, 13, 10, 20, 20, 10, 10, 10},
          {2, 33, 10, 10, 0, 20, 10, 10},
          {12, 33, 30, 10, 10, 20, 10, 10},
          {42, 33, 10, 10, 20, 20, 10, 10}}},
        {"frame",
         0,
         0,
         15,
         40, // sx = 0.75: 7 and 7, a middle column of 1
         {{0, 0, 7, 10, 0, 0, 10, 10},
          {7, 0, 1, 10, 10, 0, 10, 10},
          {8, 0, 7, 10, 20, 0, 10, 10},
          {0, 10, 7, 20, 0, 10, 10, 10},
          {7, 10, 1, 20, 10, 10, 10, 10},
          {8, 10, 7, 20, 20, 10, 10, 10},
          {0, 30, 7, 10, 0, 20, 10, 10},
          {7, 30, 1, 10, 10, 20, 10, 10},
          {8, 30, 7, 10, 20, 20, 10, 10}}},
        {"plain", 1, 1, 20, 4, {{1, 1, 20, 4, 0, 0, 8, 8}}},
        {"side",
         0,
         0,
         30,
         5,
         {{0, 0, 6, 5, 0, 0, 6, 10}, {6, 0, 20, 5, 6, 0, 10, 10}, {26, 0, 4, 5, 16, 0, 4, 10}}},
    };
    for (const Case& c : cases) {
        const UiImage* p = images.get(c.name, 100);
        ASSERT_NE(p, nullptr);
        device.beginFrame(0);
        kr::assets::drawUiImage(device, *p, c.x, c.y, c.w, c.h, 0xffffffff);
        EXPECT_EQ(queuedRects(device, *p), c.want) << c.name << " " << c.w << "x" << c.h;
    }
}

// Where the picture's texel for a pixel centre at offset c lies along one
// axis: margins a and b of the picture's n, shown as A and B of the box's m.
double sliceTexel(double c, double m, double n, double a, double b, double A, double B) {
    // Three straight pieces, each mapping its box pixels onto its texels. With m = 40, n = 16 and
    // margins 4 and 5 shown whole, c = 20.5 gives 4 + 16.5 * 7 / 31 = 7.7, so texel 7, and c =
    // 36.5 gives 11 + 1.5 = 12.5, so texel 12. A side shown with no pixels is never entered, so
    // nothing divides by zero.
    if (c < A) return c * a / A;
    if (c >= m - B) return n - b + (c - (m - B)) * b / B;
    return a + (c - A) * (n - a - b) / (m - A - B);
}

TEST_F(Pictures, DrawsFramesAtSeveralScales) {
    const kr::picbuild::Margins m{4, 3, 5, 2};
    open({{"image/panel/100", krim(16, 12, m)}});
    const UiImage* p = images.get("panel", 100);
    ASSERT_NE(p, nullptr);
    const kr::picbuild::Picture pic = ramp(16, 12);
    // The natural size, two enlargements, a box smaller than the margins on both axes, and one
    // exactly 4 + 5 = 9 wide, which leaves no middle column.
    for (auto [w, h] : {std::pair{16, 12}, {40, 30}, {60, 20}, {6, 4}, {9, 50}}) {
        device.beginFrame(0xff000000);
        kr::assets::drawUiImage(device, *p, 3, 5, float(w), float(h), 0xffffffff);
        const std::vector<std::uint8_t> got = finish();
        std::vector<std::uint8_t> want(got.size(), 0);
        // Opaque black, the same as the colour the frame was cleared to, for the pixels outside
        // the box.
        for (std::size_t i = 3; i < want.size(); i += 4) want[i] = 255;
        // Margins shrink when the box cannot hold both, and are then cut to whole pixels. For 6 x
        // 4, sx = 6 / 9 gives 2 and 3, and sy = 4 / 5 gives 2 and 1, which leaves a middle of one
        // pixel on each axis.
        const double sx = w < 9 ? w / 9.0 : 1, sy = h < 5 ? h / 5.0 : 1;
        const double L = std::floor(sx * 4), R = std::floor(sx * 5);
        const double T = std::floor(sy * 3), B = std::floor(sy * 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int u = int(sliceTexel(x + 0.5, w, 16, 4, 5, L, R));
                const int v = int(sliceTexel(y + 0.5, h, 12, 3, 2, T, B));
                const std::uint8_t* t = &pic.pixels[(std::size_t(v) * 16 + u) * 4];
                // The shift by 3 and 5 repeats the position given to the draw call.
                std::copy(t, t + 4, &want[(std::size_t(y + 5) * kWidth + x + 3) * 4]);
            }
        EXPECT_TRUE(framesMatch("nine-slice-" + std::to_string(w) + "x" + std::to_string(h), kWidth,
                                kHeight, got, want, {}, 2, 0.02));
    }
}

} // namespace
