// The shelf packer of the shared picture array, without a device.
#include "render/shelf_packer.hpp"

#include <gtest/gtest.h>

using kr::render::ShelfPacker;

namespace {

ShelfPacker oneLayer() {
    ShelfPacker p;
    p.addLayer();
    return p;
}

TEST(ShelfPacker, SizesAtTheLimit) {
    ShelfPacker p = oneLayer();
    auto big = p.pack(2046, 2046);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->x, 1);
    EXPECT_EQ(big->y, 1);
    EXPECT_FALSE(p.pack(1, 1)); // the layer is full
    ShelfPacker q = oneLayer();
    EXPECT_FALSE(q.pack(2047, 10));
    EXPECT_FALSE(q.pack(10, 2047));
    EXPECT_FALSE(q.pack(0, 10));
    EXPECT_FALSE(ShelfPacker{}.pack(4, 4)); // no layer yet
}

// A 10-pixel picture (12 with its border) goes on a shelf 12 to 23 high,
// never on one of 24 or more; with none, a new shelf of 12 opens.
TEST(ShelfPacker, ShelfHeightRule) {
    struct Case {
        int shelf;
        bool shared;
    };
    for (Case c : {Case{12, true}, {23, true}, {24, false}, {40, false}, {11, false}}) {
        ShelfPacker p = oneLayer();
        ASSERT_TRUE(p.pack(100, c.shelf - 2));
        auto spot = p.pack(10, 10);
        ASSERT_TRUE(spot);
        EXPECT_EQ(spot->y == 1, c.shared) << "shelf " << c.shelf;
        if (!c.shared) {
            EXPECT_EQ(p.shelves(0).back().height, 12);
            EXPECT_EQ(spot->y, c.shelf + 1);
        } else {
            EXPECT_EQ(spot->x, 103);
        }
    }
}

TEST(ShelfPacker, GivenBackAreasAreTakenAgain) {
    ShelfPacker p = oneLayer();
    auto a = *p.pack(20, 10), b = *p.pack(20, 10), c = *p.pack(20, 10);
    EXPECT_EQ(b.x, 23);
    p.release(b, 20, 10);
    auto d = p.pack(8, 10); // a narrower picture takes the front of the gap
    ASSERT_TRUE(d);
    EXPECT_EQ(d->x, b.x);
    p.release(a, 20, 10);
    p.release(*d, 8, 10); // merges with a's span and what is left of b's
    ASSERT_EQ(p.shelves(0)[0].free.size(), 1u);
    EXPECT_EQ(p.shelves(0)[0].free[0].width, 44);
    auto e = p.pack(42, 10);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->x, 1);
    // Giving back the last picture of a shelf shortens it; an empty bottom
    // shelf gives its rows back.
    p.release(c, 20, 10);
    EXPECT_EQ(p.shelves(0)[0].used, 44);
    p.release(*e, 42, 10);
    EXPECT_TRUE(p.shelves(0).empty());
    EXPECT_EQ(p.nextRow(0), 0);
}

TEST(ShelfPacker, MovesToLaterLayers) {
    ShelfPacker p = oneLayer();
    p.addLayer();
    ASSERT_TRUE(p.pack(2046, 2000));
    auto spot = p.pack(100, 100);
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->layer, 1);
}

} // namespace
