// The block cache of the explored map and the world map: recency order,
// eviction of the least recently used key, and slots that keep their place.
#include "world/lru.hpp"

#include <gtest/gtest.h>

namespace kr::world {
namespace {

TEST(LruCache, EvictsTheLeastRecentlyUsed) {
    LruCache<int> cache(3);
    bool fresh;
    for (int k = 1; k <= 3; ++k) {
        cache.insert(std::uint64_t(k), fresh) = k * 10;
        EXPECT_TRUE(fresh);
    }
    ASSERT_NE(cache.find(1), nullptr); // 1 becomes the most recent; 2 the oldest
    int& reused = cache.insert(4, fresh);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(reused, 20); // the old value of the dropped slot
    reused = 40;
    EXPECT_EQ(cache.find(2), nullptr);
    EXPECT_EQ(*cache.find(3), 30);
    EXPECT_EQ(*cache.find(1), 10);
    EXPECT_EQ(*cache.find(4), 40);
    EXPECT_EQ(cache.size(), 3u);
    cache.insert(5, fresh); // 3 is now the oldest
    EXPECT_EQ(cache.find(3), nullptr);
    EXPECT_NE(cache.find(1), nullptr);
}

TEST(LruCache, CapacityZeroHoldsOneAndSlotsStayPut) {
    LruCache<int> one(0);
    bool fresh;
    int* first = &one.insert(7, fresh);
    int* second = &one.insert(8, fresh);
    EXPECT_EQ(first, second); // the same slot, reused
    EXPECT_EQ(one.find(7), nullptr);
    EXPECT_EQ(one.size(), 1u);

    LruCache<int> many(100);
    int* kept = &many.insert(1, fresh);
    for (int k = 2; k <= 100; ++k) many.insert(std::uint64_t(k), fresh);
    EXPECT_EQ(many.find(1), kept); // no value moved while the cache grew
    many.clear();
    EXPECT_EQ(many.size(), 0u);
    EXPECT_EQ(many.find(1), nullptr);
}

} // namespace
} // namespace kr::world
