// Own textures, the shared picture array, the sprite page array and baked
// pictures, checked through their handles and the GL textures' contents.
#include "render/device_impl.hpp"
#include "tests/render/render_fixture.hpp"

#include <future>

using namespace krtest;
using kr::render::Device;
using kr::render::Texture;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The colour's lowest byte is red: byte i takes the eight bits from 8 * (i % 4) up, so 0xFF0000FF
// becomes 255, 0, 0, 255.
Bytes solid(int w, int h, std::uint32_t color) {
    Bytes px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<std::uint8_t>(color >> (8 * (i % 4)));
    return px;
}

// Texel (x, y) holds (x, y, x + y, 255).
Bytes ramp(int w, int h) {
    Bytes px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.insert(px.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x + y), 255});
    return px;
}

// Reads the GL textures directly through device.impl(), so the tests can see borders, layers and
// mip levels that a drawn frame would not show. Both readers leave their texture bound and the
// pack alignment at 1.
class Textures : public DeviceTest {
  protected:
    // One layer of the shared array as RGBA rows.
    Bytes sharedLayer(int layer) {
        const auto& d = device.impl();
        // glGetTexImage on an array returns every layer at once, so the buffer is sized for all of
        // them and the wanted one is cut out afterwards. The packer's layer count must match the
        // texture's real depth: a deeper texture would be written past the end of the buffer.
        Bytes all(std::size_t(kr::render::kSharedSide) * kr::render::kSharedSide * 4 *
                  d.packer.layers());
        glBindTexture(GL_TEXTURE_2D_ARRAY, d.sharedArray);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
        const std::size_t size = std::size_t(kr::render::kSharedSide) * kr::render::kSharedSide * 4;
        return Bytes(all.begin() + std::ptrdiff_t(size * layer),
                     all.begin() + std::ptrdiff_t(size * (layer + 1)));
    }
    // Puts red in the lowest byte, the same order as solid(), so the result compares directly with
    // a colour constant.
    static std::uint32_t pixelAt(const Bytes& layer, int x, int y) {
        const std::uint8_t* p = &layer[(std::size_t(y) * kr::render::kSharedSide + x) * 4];
        // Alpha is widened to unsigned before the shift, because 255 << 24 does not fit a signed
        // int.
        return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
    }
    // The size is asked from GL for the given level, so that smaller mip levels come back at their
    // own size. The handle must belong to a live own texture, since its entry is used straight
    // away.
    Bytes ownPixels(const Texture& t, int level = 0) {
        const auto* own = device.impl().ownTexture(t.id);
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, own->name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        Bytes out(std::size_t(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
};

// Each release is followed by one creation, so the id just freed is seen coming back: 3 after b is
// released, then 2 after a.
TEST_F(Textures, OwnIdsAreReusedLastInFirstOut) {
    const Bytes px = solid(2, 2, 0xFFFFFFFFu);
    Texture a = device.createTexture(2, 2, px, false), b = device.createTexture(2, 2, px, false);
    EXPECT_EQ(a.id, 2); // 1 is the white base texture
    EXPECT_EQ(b.id, 3);
    device.releaseTexture(b);
    EXPECT_EQ(b.id, 0);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(device.createTexture(2, 2, px, false).id, 3);
    device.releaseTexture(a);
    Texture c = device.createTexture(2, 2, px, false);
    EXPECT_EQ(c.id, 2);
    // The white base texture, the unnamed one that took id 3, and c.
    EXPECT_EQ(device.impl().liveTextures, 3);

    // Only a real release clears the handle: with id 0 the width and height stay, and an id that
    // was not handed out stays too.
    Texture none{0, 7, 9};
    device.releaseTexture(none);
    EXPECT_EQ(none.width, 7);
    EXPECT_EQ(none.height, 9);
    Texture beyond{99, 7, 9};
    device.releaseTexture(beyond);
    EXPECT_EQ(beyond.id, 99);
}

TEST_F(Textures, BadSizesOrShortPixelsGiveNoTexture) {
    const Bytes px = solid(4, 4, 0xFFFFFFFFu);
    EXPECT_EQ(device.createTexture(0, 4, px, false).id, 0);
    EXPECT_EQ(device.createTexture(4, 5, px, false).id, 0); // 16 pixels given, 20 needed
    // Empty pixels count as too short, not as a wish for a blank texture; addBlankImage is the
    // call for that.
    EXPECT_EQ(device.createTexture(4, 4, {}, false).id, 0);
    EXPECT_EQ(device.addImage(4, 5, px).id, 0);
    EXPECT_EQ(device.createMipTexture(-1, 4, px).id, 0);
    // 5 by 4 needs 80 bytes and px holds 64. bake returns a pointer, so its refusal is null
    // instead of id 0.
    EXPECT_EQ(Device::bake(5, 4, px), nullptr);
}

TEST_F(Textures, UpdatesStayInsideUpdatableTextures) {
    // The last argument says whether the texture may be updated later. The second one is made
    // without it and must keep its first pixels.
    Texture t = device.createTexture(4, 4, solid(4, 4, 0xFF000000u), true);
    Texture fixed = device.createTexture(4, 4, solid(4, 4, 0xFF000000u), false);
    const Bytes white = solid(2, 2, 0xFFFFFFFFu);
    device.updateTexture(t, 2, 1, 2, 2, white);
    device.updateTexture(t, 3, 0, 2, 2, white); // reaches past the right edge: nothing
    device.updateTexture(fixed, 0, 0, 2, 2, white);
    Bytes got = ownPixels(t);
    // Only the first update counts: columns 2 and 3 of rows 1 and 2 turn white. Looking at red
    // alone is enough, as the texture began black.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(got[(y * 4 + x) * 4], (x >= 2 && y >= 1 && y <= 2) ? 255 : 0)
                << x << "," << y;
    EXPECT_EQ(ownPixels(fixed), solid(4, 4, 0xFF000000u));
}

TEST_F(Textures, SharedPlacesHaveBordersAndTopBitHandles) {
    const Bytes px = ramp(3, 2);
    Texture first = device.addImage(3, 2, px);
    // Shared handles set the top bit and number the places from 1, so 0x80000001 is places[0]. The
    // id is held as a signed number, hence the cast.
    EXPECT_EQ(static_cast<std::uint32_t>(first.id), 0x80000001u);
    EXPECT_EQ(first.width, 3);
    const auto& place = device.impl().places[0];
    // The picture starts one texel in from the layer's corner, which leaves room for its border on
    // the left and top.
    EXPECT_EQ(place.x, 1);
    EXPECT_EQ(place.y, 1);
    const Bytes layer = sharedLayer(0);
    auto want = [](int x, int y) {
        return std::uint32_t(x) | std::uint32_t(y) << 8 | std::uint32_t(x + y) << 16 | 0xFF000000u;
    };
    // The loops run one texel past the picture on every side, and clamping names the edge texel
    // that the border must repeat. The corner (3, 2) expects texel (2, 1), which is 0xFF030102.
    for (int j = -1; j <= 2; ++j)
        for (int i = -1; i <= 3; ++i)
            EXPECT_EQ(pixelAt(layer, 1 + i, 1 + j), want(std::clamp(i, 0, 2), std::clamp(j, 0, 1)))
                << i << "," << j;
    EXPECT_EQ(pixelAt(layer, 5, 0), 0u); // beside the border: the zeroed layer
}

TEST_F(Textures, SharedUpdatesStayInsideThePlaceAndKeepTheBorder) {
    Texture t = device.addImage(4, 4, solid(4, 4, 0xFF000000u));
    device.updateTexture(t, 2, 2, 2, 2, solid(2, 2, 0xFFFFFFFFu));
    device.updateTexture(t, 3, 0, 2, 2, solid(2, 2, 0xFF0000FFu)); // past the width: nothing
    const Bytes layer = sharedLayer(0);
    // The place starts at (1, 1), so 1 + 3 is the picture's last column and row, and 1 + 4 below
    // is already border.
    EXPECT_EQ(pixelAt(layer, 1 + 3, 1 + 3), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(layer, 1 + 4, 1 + 3), 0xFF000000u); // border keeps the added edge
    // If the refused update had written the column that still fits, this texel would be red.
    EXPECT_EQ(pixelAt(layer, 1 + 3, 1 + 0), 0xFF000000u);
}

// Released places come back: the same handle and the same area, so adding
// and releasing over a long run does not grow the array.
TEST_F(Textures, ReleasedPlacesAreReused) {
    const Bytes px = solid(30, 10, 0xFFFFFFFFu);
    Texture keep = device.addImage(30, 10, px);
    Texture a = device.addImage(30, 10, px);
    // A copy and not a reference, because the entry is filled again when the place is reused and
    // the old position is needed for the comparison.
    const auto area = device.impl().places[1];
    device.releaseTexture(a);
    EXPECT_EQ(a.id, 0);
    Texture again = device.addImage(30, 10, px);
    EXPECT_EQ(static_cast<std::uint32_t>(again.id), 0x80000002u);
    EXPECT_EQ(device.impl().places[1].x, area.x);
    EXPECT_EQ(device.impl().places[1].y, area.y);
    // Sizes run from 10 by 5 to 49 by 34 and repeat after 120 rounds, so a freed area has to serve
    // pictures of other sizes as well.
    for (int i = 0; i < 5000; ++i) {
        Texture t = device.addImage(10 + i % 40, 5 + i % 30, solid(10 + i % 40, 5 + i % 30, ~0u));
        ASSERT_TRUE(kr::render::isShared(t));
        device.releaseTexture(t);
    }
    EXPECT_EQ(device.impl().packer.layers(), 1);
    // This is the sharper of the two bounds. Without reuse the loop's pictures, about 30 by 20
    // texels each, would still fit one layer but take well over 1000 of its rows.
    EXPECT_LT(device.impl().packer.nextRow(0), 200);
    // The two places are those of keep and again; the loop gave all of its own back.
    EXPECT_EQ(device.impl().livePlaces, 2);
    device.releaseTexture(keep);
}

// A blank picture is cleared where it lands, border and all, also on the
// area of a released picture, and leaves its neighbours as they were.
TEST_F(Textures, BlankPicturesAreTransparentWhereverTheyLand) {
    const Texture kept = device.addImage(30, 10, solid(30, 10, 0xFF0000FFu));
    ASSERT_TRUE(kr::render::isShared(kept));
    // White stays behind in the freed area, so a blank picture that was not cleared would show it.
    Texture gone = device.addImage(30, 10, solid(30, 10, 0xFFFFFFFFu));
    const auto area = device.impl().places[1];
    device.releaseTexture(gone);
    Texture blank = device.addBlankImage(30, 10);
    ASSERT_TRUE(kr::render::isShared(blank));
    EXPECT_EQ(device.impl().places[1].x, area.x);
    EXPECT_EQ(device.impl().places[1].y, area.y);
    const Bytes layer = sharedLayer(0);
    // Going from -1 to 10 and to 30 takes in the border, where the released picture had left
    // copies of its white edge.
    for (int j = -1; j <= 10; ++j)
        for (int i = -1; i <= 30; ++i)
            ASSERT_EQ(pixelAt(layer, area.x + i, area.y + j), 0u) << i << "," << j;
    const auto& neighbour = device.impl().places[0];
    // The last texel of the kept picture, at its far corner (29, 9), must still be red after the
    // clear.
    EXPECT_EQ(pixelAt(layer, neighbour.x + 29, neighbour.y + 9), 0xFF0000FFu);
    Texture own = device.addBlankImage(2047, 4); // too wide for a place: an own texture
    EXPECT_FALSE(kr::render::isShared(own));
    EXPECT_EQ(ownPixels(own), Bytes(2047 * 4 * 4, 0));
    EXPECT_EQ(device.addBlankImage(0, 4).id, 0);
}

TEST_F(Textures, TooLargePicturesBecomeOwnTextures) {
    // 2046 texels and a border of one on each side fill a layer's 2048, so a width of 2047 is one
    // too many.
    Texture fits = device.addImage(2046, 2046, solid(2046, 2046, 0xFF00FF00u));
    EXPECT_TRUE(kr::render::isShared(fits));
    Texture wide = device.addImage(2047, 10, solid(2047, 10, ~0u));
    EXPECT_FALSE(kr::render::isShared(wide));
    EXPECT_GT(wide.id, 0);
    EXPECT_EQ(wide.width, 2047);
}

// A new layer keeps the old layers' pictures; past the layer limit pictures
// become own textures.
TEST_F(Textures, GrowingByLayersKeepsOldPictures) {
    // Each of these pictures fills a layer by itself: a takes layer 0, b takes layer 1, and c
    // would need a third, which the limit rules out.
    device.impl().sharedLayerLimit = 2;
    Texture a = device.addImage(2046, 2046, solid(2046, 2046, 0xFF0000FFu));
    Texture b = device.addImage(2046, 2046, solid(2046, 2046, 0xFF00FF00u));
    Texture c = device.addImage(2046, 2046, solid(2046, 2046, 0xFFFF0000u));
    EXPECT_TRUE(kr::render::isShared(a));
    EXPECT_TRUE(kr::render::isShared(b));
    EXPECT_FALSE(kr::render::isShared(c));
    EXPECT_EQ(device.impl().packer.layers(), 2);
    EXPECT_EQ(pixelAt(sharedLayer(0), 1000, 1000), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(sharedLayer(1), 1000, 1000), 0xFF00FF00u);
    // A small picture in the new layer's free rows draws with the rest.
    device.releaseTexture(b);
    // a still fills layer 0, so the small picture can only land in the rows that b gave back in
    // layer 1. Taking 0x80000001 from its id gives its index in places.
    Texture small = device.addImage(4, 4, solid(4, 4, 0xFFFFFFFFu));
    EXPECT_EQ(device.impl().places[static_cast<std::uint32_t>(small.id) - 0x80000001u].layer, 1);
}

TEST_F(Textures, PageArrayLimits) {
    // A refused request must leave neither a GL name nor a page count behind, and must not stand
    // in the way of the valid request further down.
    EXPECT_FALSE(device.makePages(16, 2049));
    EXPECT_EQ(device.impl().pages, 0u);
    EXPECT_EQ(device.impl().pageCount, 0);
    EXPECT_FALSE(device.makePages(0, 4));
    EXPECT_TRUE(device.makePages(16, 4));
    EXPECT_EQ(device.impl().pageSize, 16);
}

// The mip chain of a picture, computed here from its definition.
std::vector<Bytes> expectedChain(int w, int h, Bytes level) {
    // Sides are halved and rounded down, but not below 1, until the picture is 1 by 1: 5 by 3 goes
    // to 2 by 1 and then 1 by 1. A texel is the mean of the 2 by 2 block at twice its position, so
    // the last column or row of an odd side above 1 is left out.
    std::vector<Bytes> out{level};
    while (w > 1 || h > 1) {
        const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
        Bytes next;
        for (int j = 0; j < nh; ++j)
            for (int i = 0; i < nw; ++i)
                for (int k = 0; k < 4; ++k) {
                    // A side that is already 1 has no second row or column, so the clamp counts
                    // the first one twice and the divisor stays 4.
                    int sum = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            sum += level[(std::min(2 * j + dy, h - 1) * w +
                                          std::min(2 * i + dx, w - 1)) *
                                             4 +
                                         k];
                    // Adding 2 first rounds to the nearest value, with halves going up: a sum of 6
                    // gives 2, where plain division would give 1.
                    next.push_back(std::uint8_t((sum + 2) / 4));
                }
        out.push_back(next);
        level = next;
        w = nw;
        h = nh;
    }
    return out;
}

TEST_F(Textures, BakedLevelsAreAdoptedOnce) {
    struct Case {
        int w, h;
        std::vector<std::pair<int, int>> sizes;
    };
    const Case cases[] = {
        {1, 1, {{1, 1}}}, {4, 4, {{4, 4}, {2, 2}, {1, 1}}}, {5, 3, {{5, 3}, {2, 1}, {1, 1}}}};
    for (const Case& c : cases) {
        const Bytes px = ramp(c.w, c.h);
        // The baking runs on a thread without a current GL context, so it must manage without GL
        // calls. get() waits for it at once, which keeps the captured c and px alive for long
        // enough.
        auto baked =
            std::async(std::launch::async, [&] { return Device::bake(c.w, c.h, px); }).get();
        ASSERT_NE(baked, nullptr);
        ASSERT_EQ(baked->levels.size(), c.sizes.size());
        const auto chain = expectedChain(c.w, c.h, px);
        Texture t = device.adoptTexture(baked);
        ASSERT_GT(t.id, 0);
        EXPECT_EQ(t.width, c.w);
        for (std::size_t l = 0; l < c.sizes.size(); ++l)
            EXPECT_EQ(ownPixels(t, int(l)), chain[l]) << c.w << "x" << c.h << " level " << l;
        // The first adoption uses the baked picture up, so a second one with the same object gives
        // no texture.
        EXPECT_EQ(device.adoptTexture(baked).id, 0);
    }
}

TEST_F(Textures, MipTexturesHaveEveryLevel) {
    Texture t = device.createMipTexture(8, 2, solid(8, 2, 0xFF336699u));
    ASSERT_GT(t.id, 0);
    // 8 by 2 halves to 4 by 1, 2 by 1 and 1 by 1, so level 3 is the last. Averaging leaves a solid
    // colour as it was.
    EXPECT_EQ(ownPixels(t, 3), solid(1, 1, 0xFF336699u));
}

} // namespace
