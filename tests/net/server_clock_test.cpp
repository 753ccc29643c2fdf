// The server clock against worked tables: offsets, the five-second window,
// the hold of local times, the tick length default and the frames of a tick.
#include "net/server_clock.hpp"

#include <gtest/gtest.h>

using kr::net::ServerClock;

TEST(ServerClock, UnknownClockGivesNow) {
    ServerClock c;
    EXPECT_FALSE(c.known());
    EXPECT_DOUBLE_EQ(c.toLocal(1e6, 4.5), 4.5);
    EXPECT_DOUBLE_EQ(c.spread(), 0);
    EXPECT_EQ(c.tickMillis(), 10);
    EXPECT_DOUBLE_EQ(c.viewDelay(), 0.1);
}

TEST(ServerClock, WorkedConversions) {
    ServerClock c;
    c.reset(1000, 10, 3.0); // server time 10 s seen at 3 s: offset 7
    EXPECT_DOUBLE_EQ(c.offset(), 7.0);
    struct Case {
        double server, now, local;
    };
    const Case cases[] = {
        {10.0, 3.0, 3.1}, // on time plus the view delay
        {12.0, 3.0, 3.2}, // held at now + delay + 0.1
        {5.0, 3.0, 2.5},  // held at now - 0.5
        {10.05, 3.0, 3.15},
    };
    for (const Case& k : cases) EXPECT_NEAR(c.toLocal(k.server, k.now), k.local, 1e-9) << k.server;
}

TEST(ServerClock, TickLengthOfZeroIsTenMilliseconds) {
    ServerClock c;
    c.reset(500, 0, 1.0);
    EXPECT_EQ(c.tickMillis(), 10);
    EXPECT_DOUBLE_EQ(c.serverSeconds(500), 5.0);
    c.reset(500, -3, 1.0);
    EXPECT_EQ(c.tickMillis(), 10);
    c.reset(500, 50, 1.0);
    EXPECT_DOUBLE_EQ(c.offset(), 24.0);
}

TEST(ServerClock, OffsetIsTheLargestOfTheLastFiveSeconds) {
    ServerClock c; // 10 ms ticks: a tick of 1000 is 10 s of server time
    struct Row {
        std::uint64_t tick;
        double now, offset, spread;
    };
    const Row rows[] = {
        {1000, 0.0, 10.0, 0.0},  // samples 10@0
        {1150, 2.0, 10.0, 0.5},  // 10@0 9.5@2: a delayed frame does not lower it
        {1700, 6.5, 10.5, 1.0},  // 9.5@2 10.5@6.5: the sample at 0 is over 5 s old
        {1700, 7.0, 10.5, 1.0},  // 9.5@2 10.5@6.5 10@7: exactly 5 s old stays
        {1750, 7.1, 10.5, 0.5},  // 10.5@6.5 10@7 10.4@7.1
        {2200, 12.0, 10.4, 0.4}, // 10@7 10.4@7.1 10@12
        {2200, 100.0, -78.0, 0}, // everything else is old; the new sample stays alone
    };
    for (const Row& r : rows) {
        c.addSample(r.tick, r.now);
        EXPECT_NEAR(c.offset(), r.offset, 1e-9) << "at " << r.now;
        EXPECT_NEAR(c.spread(), r.spread, 1e-9) << "at " << r.now;
    }
}

// However many frames arrive in one tick, they are one sample: the largest
// offset and the smallest, for the spread, until five seconds have passed.
TEST(ServerClock, FramesOfOneTickShareOneSample) {
    ServerClock c;
    c.reset(1000, 10, 0.0);                                                 // 10@0
    for (int i = 0; i < 100000; ++i) c.addSample(i % 2 ? 1090 : 1110, 1.0); // 9.9 and 10.1
    EXPECT_EQ(c.sampleCount(), 2u);
    EXPECT_NEAR(c.offset(), 10.1, 1e-9);
    EXPECT_NEAR(c.spread(), 0.2, 1e-9);
    c.addSample(1650, 5.5); // 11@5.5; the sample at 0 is over 5 s old
    EXPECT_EQ(c.sampleCount(), 2u);
    EXPECT_NEAR(c.offset(), 11.0, 1e-9);
    EXPECT_NEAR(c.spread(), 1.1, 1e-9);
}

TEST(ServerClock, ViewDelayIsNeverNegative) {
    ServerClock c;
    c.setViewDelay(-1);
    EXPECT_DOUBLE_EQ(c.viewDelay(), 0);
    c.setViewDelay(0.25);
    c.reset(0, 10, 0.0);
    EXPECT_NEAR(c.toLocal(0.0, 0.0), 0.25, 1e-9);
    EXPECT_NEAR(c.toLocal(1.0, 0.0), 0.35, 1e-9);
}
