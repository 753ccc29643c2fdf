// The player's decode worker: read-aheads, segment loads, a delayed job
// giving exactly one starvation, damaged segments found by the worker, and
// queued jobs dropped at close.
#include "tests/audio/audio_fixture.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace kr::audio {
namespace {

using namespace std::chrono_literals;

soundbuild::Pcm tone(std::uint64_t frames) { return test::noisePcm(frames, 1, 21); }

// Polls until the voice's current segment and the two after it are resident.
bool settled(const Audio& player, std::chrono::milliseconds limit = 5s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (player.streams().empty()) return true;
        const Clip& clip = *player.streams()[0].clip;
        std::uint32_t c = std::uint32_t(clip.stream->currentBlock / clip.blocksPerSegment);
        bool all = true;
        for (std::uint32_t k = c; k < std::min(c + 3, clip.segments); ++k)
            all &= clip.stream->has(k);
        if (all) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

struct WorkerTest : ::testing::Test {
    std::string dir = test::scratchFolder(
        std::string("worker-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::LogLines log;
    Audio player;
    WorkerTest() { player.log = log.sink(); }
    void openWith(test::PackBuilder& pack) {
        player.openPack(pack.write(dir + "/p.pack"));
        std::string error;
        ASSERT_TRUE(player.open({false, "", true}, error)) << error;
    }
};

TEST_F(WorkerTest, DelayedSegmentGivesOneStarvation) {
    test::PackBuilder pack;
    pack.sound("sound/long", tone(48000), {1024, 4, 0}); // 12 segments
    std::atomic<int> jobs{0};
    player.setJobHook([&] {
        if (jobs++ == 1) std::this_thread::sleep_for(100ms); // the first segment's job
    });
    openWith(pack);
    ASSERT_TRUE(settled(player)); // nothing streams yet
    std::uint32_t id = player.playSound("long", {}, "");
    ASSERT_NE(id, 0u);
    player.update(1 / 60.0); // renders before segment 0 arrives
    EXPECT_EQ(player.mixerStats().starved, 1u);
    for (int k = 2; k <= 70; ++k) {
        ASSERT_TRUE(settled(player)) << k;
        player.update(k / 60.0);
    }
    EXPECT_FALSE(player.playing(id));
    EXPECT_EQ(player.mixerStats().starved, 1u);
    EXPECT_LE(player.maxSegments(), 3u);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(WorkerTest, WrongLengthSegmentStopsTheVoice) {
    soundbuild::Sound sound;
    std::string error;
    ASSERT_TRUE(soundbuild::encodeSound(tone(48000), {1024, 4, 0}, sound, error));
    sound.segments[1].pop_back();
    test::PackBuilder pack;
    pack.sound("sound/long", sound);
    openWith(pack);
    std::uint32_t id = player.playSound("long", {}, "");
    ASSERT_NE(id, 0u);
    for (int k = 1; k <= 30 && player.playing(id); ++k) {
        std::this_thread::sleep_for(20ms); // let the worker read the segments
        player.update(k / 60.0);
    }
    EXPECT_FALSE(player.playing(id));
    EXPECT_EQ(log.lines, std::vector<std::string>{"audio: sound/long#1: damaged"});
}

TEST_F(WorkerTest, ReadAheadsAndCloseDropsQueuedJobs) {
    test::PackBuilder pack;
    for (int i = 0; i < 6; ++i) pack.sound("sound/s" + std::to_string(i), tone(4800));
    pack.sound("music/long", tone(48000), {1024, 4, 0});
    std::atomic<int> jobs{0};
    std::atomic<bool> release{false};
    player.setJobHook([&] {
        ++jobs;
        while (!release) std::this_thread::sleep_for(1ms);
    });
    openWith(pack); // one read-ahead: the segmented sound's header
    for (int i = 0; i < 6; ++i) player.preload("s" + std::to_string(i));
    player.preload("nothing"); // no report
    for (int i = 0; i < 2000 && jobs == 0; ++i) std::this_thread::sleep_for(1ms);
    std::thread later([&] {
        std::this_thread::sleep_for(50ms);
        release = true;
    });
    player.close(); // drops the jobs still queued
    later.join();
    EXPECT_EQ(jobs.load(), 1);
    std::string error;
    ASSERT_TRUE(player.open({}, error));
    EXPECT_NE(player.playSound("s3", {}, ""), 0u); // read on the main thread now
    EXPECT_TRUE(log.lines.empty());

    Audio ahead;
    ahead.openPack(dir + "/p.pack");
    std::atomic<int> ran{0};
    ahead.setJobHook([&] { ++ran; });
    ASSERT_TRUE(ahead.open({false, "", true}, error));
    ahead.preload("s1");
    for (int i = 0; i < 500 && ran < 2; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ran.load(), 2); // the header and the preload
    ahead.preload("s1");
    EXPECT_NE(ahead.playSound("s1", {}, ""), 0u);
}

} // namespace
} // namespace kr::audio
