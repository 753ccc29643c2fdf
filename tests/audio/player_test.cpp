// The player without a device and without a worker: captures of exact
// length, packs and their order, broken sounds reported once, music, module
// ownership, volumes, and the segments streamed sounds keep resident.
#include "tests/audio/audio_fixture.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace kr::audio {
namespace {

using soundbuild::Pcm;

// With a constant sound the mixer's peak equals the value, so a test can tell which of several
// sounds is playing by reading peakLeft.
Pcm level(std::int16_t value, std::uint64_t frames, int channels = 1) {
    Pcm p;
    p.channels = channels;
    p.samples.assign(frames * std::uint64_t(channels), value);
    return p;
}

kw::Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return kw::Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes, lowest first: 00 EE 02 00 is 192000. The top byte is made unsigned before its
// shift, as 0x80 or more shifted by 24 would not fit a signed int. The caller must make sure at +
// 3 is inside the file.
std::uint32_t u32At(const kw::Bytes& b, std::size_t at) {
    return std::uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24);
}

// Each test gets a folder named after itself, so pack files do not collide. The log is declared
// before the player and so outlives it, which matters because the player's log function holds a
// pointer to it.
struct PlayerTest : ::testing::Test {
    std::string dir =
        test::scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::LogLines log;
    Audio player;
    PlayerTest() { player.log = log.sink(); }

    // Files are named p0.pack, p1.pack and so on in argument order, which is also the order in
    // which the player searches them.
    void openPacks(std::initializer_list<test::PackBuilder*> packs) {
        int n = 0;
        for (auto* p : packs) player.openPack(p->write(dir + "/p" + std::to_string(n++) + ".pack"));
    }
    // A failed ASSERT leaves just this helper, not the test that called it; the test goes on with
    // a player that is not open.
    void openPlayer(const std::string& capture = "") {
        std::string error;
        ASSERT_TRUE(player.open({false, capture, false}, error)) << error;
    }
    // Updates at 60 steps a second from `from` up to `to` seconds.
    void run(double from, double to) {
        // The start is excluded and the end included, so consecutive runs do not repeat a step:
        // run(0, 1) makes steps 1 to 60. Times come from whole step numbers, so no rounding error
        // builds up.
        for (int k = int(std::lround(from * 60)) + 1; k <= int(std::lround(to * 60)); ++k)
            player.update(k / 60.0);
    }
};

TEST_F(PlayerTest, CapturesExactlyTheRunTime) {
    test::PackBuilder pack;
    pack.sound("sound/tone", level(1000, 24000));
    openPacks({&pack});
    openPlayer(dir + "/mix.wav");
    EXPECT_NE(player.playSound("tone", {}, ""), 0u);
    player.update(1 / 60.0);
    // 48000 frames a second over 60 steps is 800 frames for one update.
    EXPECT_EQ(player.mixedFrames(), 800);
    EXPECT_EQ(player.mixerStats().peakLeft, 1000);
    run(1 / 60.0, 1.0);
    EXPECT_EQ(player.mixedFrames(), 48000);
    std::string error;
    ASSERT_TRUE(player.close(error)) << error;
    kw::Bytes file = fileBytes(dir + "/mix.wav");
    // One second of stereo 16-bit samples is 48000 * 4 = 192000 bytes after a 44-byte WAV header,
    // although the tone lasts half that time. The size at offset 4 leaves out the first 8 bytes of
    // the file, hence 192036; the one at 40 counts the samples alone.
    ASSERT_EQ(file.size(), 44u + 192000);
    EXPECT_EQ(u32At(file, 4), 192036u);
    EXPECT_EQ(u32At(file, 40), 192000u);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
}

TEST_F(PlayerTest, CaptureFailures) {
    test::PackBuilder pack;
    pack.sound("sound/tone", level(1000, 24000));
    openPacks({&pack});
    std::string error;
    EXPECT_FALSE(player.open({false, dir + "/no/such/folder/mix.wav", false}, error));
    EXPECT_EQ(error, "cannot write " + dir + "/no/such/folder/mix.wav");
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(player.playSound("tone", {}, ""), 0u);

    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // This device opens normally and fails when data is written, so the error has to be kept
    // through the run and returned by close.
    openPlayer("/dev/full");
    player.playSound("tone", {}, "");
    run(0, 1.0);
    EXPECT_FALSE(player.close(error));
    EXPECT_EQ(error, "cannot write /dev/full");
}

TEST_F(PlayerTest, PacksInOpeningOrder) {
    EXPECT_EQ(player.openPack(dir + "/missing.pack"), 0u);
    EXPECT_EQ(log.count("audio: cannot read the pack " + dir + "/missing.pack"), 1);
    test::PackBuilder sounds, core;
    sounds.sound("sound/x", level(1000, 4800));
    core.sound("sound/x", level(20000, 4800));
    core.sound("music/long", level(5, 9000), {256, 4, 0}); // one sound, its segments are not
    openPacks({&sounds, &core});
    // The name held by both packs counts twice and the music once, though its 9000 frames make 36
    // blocks and so 9 segment entries.
    EXPECT_EQ(player.soundCount(), 3u);
    openPlayer();
    player.playSound("x", {}, "");
    player.update(0.01);
    // A peak of 1000 shows that the pack opened first wins; the second pack's copy would give
    // 20000.
    EXPECT_EQ(player.mixerStats().peakLeft, 1000);
}

TEST_F(PlayerTest, BrokenSoundsAreReportedOnce) {
    test::PackBuilder pack;
    pack.sound("sound/good", level(1000, 4800));
    kw::Bytes bad = {'K', 'R', 'S', 'D', 1, 1, 1, 0, 0x80, 0xBB, 0, 0};
    bad.resize(40, 0); // no frames
    pack.raw("sound/bad", 4, bad);
    pack.sound("sound/damaged", test::noisePcm(20000, 1, 1));
    openPacks({&pack});
    // Spoil one byte of the damaged sound's block in the pack file.
    kw::PackReader reader;
    std::string path = dir + "/p0.pack";
    ASSERT_TRUE(reader.open(path));
    // The place is found through the pack's own index: the sound's entry names its first block and
    // the block gives its offset in the file. The 100 bytes added land inside that block, so the
    // index stays readable.
    std::uint64_t at = reader.blocks[reader.find("sound/damaged")->blocks[0]].offset + 100;
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(at));
        f.put('\x5A');
    }
    // A second player opens the pack after the damage is done, so nothing the first one read
    // earlier can hide it. Both write to the same log.
    Audio fresh;
    fresh.log = log.sink();
    fresh.openPack(path);
    std::string error;
    ASSERT_TRUE(fresh.open({}, error));
    // The second round must fail in the same way without logging again, which leaves four lines
    // for eight failed calls.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fresh.playSound("missing", {}, ""), 0u);
        EXPECT_EQ(fresh.playSound("bad", {}, ""), 0u);
        EXPECT_EQ(fresh.playSound("damaged", {}, ""), 0u);
        EXPECT_FALSE(fresh.playMusic("none", {}, ""));
    }
    EXPECT_NE(fresh.playSound("good", {}, ""), 0u);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "audio: sound/missing: no such sound in the packs",
                             "audio: sound/bad: bad lengths",
                             "audio: sound/damaged: damaged in its pack",
                             "audio: music/none: no such sound in the packs",
                         }));
}

TEST_F(PlayerTest, MusicPlaysOnceAndCrossFades) {
    test::PackBuilder pack;
    pack.sound("music/a", level(1000, 96000));
    pack.sound("music/b", level(2000, 96000));
    openPacks({&pack});
    openPlayer();
    EXPECT_TRUE(player.playMusic("a", {}, ""));
    player.update(0.1);
    EXPECT_EQ(player.musicName(), "a");
    EXPECT_EQ(player.mixerStats().voices, 1u);
    // Asking for the music that is already playing succeeds but changes nothing: the lower volume
    // of 0.1 is not applied, as the peak of 1000 shows.
    EXPECT_TRUE(player.playMusic("a", {0, 0.1f, false}, "")); // already playing: left alone
    player.update(0.2);
    EXPECT_EQ(player.mixerStats().voices, 1u);
    EXPECT_EQ(player.mixerStats().peakLeft, 1000);
    EXPECT_TRUE(player.playMusic("b", {100, 1.0f, true}, ""));
    EXPECT_EQ(player.musicName(), "b");
    // A cross-fade of 100 ms is 4800 frames. One frame before that both pieces are still voices,
    // and one frame after it the old one has gone. The name changes at once, without waiting for
    // the fade.
    player.update(0.2 + 4799 / 48000.0);
    EXPECT_EQ(player.mixerStats().voices, 2u);
    player.update(0.2 + 4801 / 48000.0);
    EXPECT_EQ(player.mixerStats().voices, 1u);
    EXPECT_FALSE(player.playMusic("none", {}, ""));
    EXPECT_EQ(player.musicName(), "b");
    player.stopMusic(0);
    EXPECT_EQ(player.musicName(), "");
    player.update(0.5);
    EXPECT_EQ(player.mixerStats().voices, 0u);
}

TEST_F(PlayerTest, ModulesOwnTheirVoices) {
    test::PackBuilder pack;
    pack.sound("sound/s", level(1000, 96000));
    pack.sound("music/m", level(1000, 96000));
    openPacks({&pack});
    openPlayer();
    std::uint32_t a = player.playSound("s", {}, "first");
    std::uint32_t b = player.playSound("s", {}, "second");
    std::uint32_t c = player.playSound("s", {}, "");
    ASSERT_TRUE(player.playMusic("m", {}, "first"));
    EXPECT_EQ(player.owner(a), "first");
    EXPECT_EQ(player.owner(b), "second");
    EXPECT_EQ(player.owner(c), "");
    player.update(0.01);
    player.stopModule("first");
    EXPECT_EQ(player.musicName(), "");
    // Stopping a module fades its voices over 40 ms, or 1920 frames, so the voice is checked one
    // frame before and one after. Voices of the other owners go on, which leaves two.
    player.update(0.01 + 1919 / 48000.0);
    EXPECT_TRUE(player.playing(a));
    player.update(0.01 + 1921 / 48000.0);
    EXPECT_FALSE(player.playing(a));
    EXPECT_EQ(player.owner(a), "");
    EXPECT_TRUE(player.playing(b));
    EXPECT_TRUE(player.playing(c));
    EXPECT_EQ(player.mixerStats().voices, 2u);
}

TEST_F(PlayerTest, VolumesAreHeldToTheirRange) {
    struct Case {
        int index;
        float value, kept;
    };
    // Indexes -1 to 4 are kept, with values held to 0 through 1 and NaN stored as 0. Indexes 5 and
    // -2 lie outside: setting them does nothing and reading them gives 0.
    const Case cases[] = {{-1, 2.0f, 1.0f}, {0, 0.5f, 0.5f}, {4, -1.0f, 0.0f},
                          {2, NAN, 0.0f},   {5, 0.5f, 0.0f}, {-2, 0.5f, 0.0f}};
    for (const Case& c : cases) {
        player.setVolume(c.index, c.value);
        EXPECT_EQ(player.volume(c.index), c.kept) << c.index;
    }
    // The one index left alone still has its default, so the writes outside the range did not
    // spill into it.
    EXPECT_EQ(player.volume(1), 1.0f);
}

// A 5-segment sound of 256-frame blocks, 2 blocks a segment.
struct StreamCase {
    bool loop;
    std::uint64_t loopStart;
    std::uint64_t block; // the voice's block
    std::vector<std::uint32_t> resident;
};

TEST_F(PlayerTest, StreamsKeepTheCurrentAndNextTwoSegments) {
    // The segment is the block divided by 2, so block 6 is in segment 3 and wants 3, 4 and,
    // without a loop, nothing more. With a loop from frame 600, which is in block 2 and so segment
    // 1, the one after 4 is 1. A loop from block 9 stays in segment 4, so that one alone is held.
    const StreamCase cases[] = {
        {false, 0, 0, {0, 1, 2}},  {false, 0, 6, {3, 4}},     {false, 0, 8, {4}},
        {true, 512, 8, {1, 2, 4}}, {true, 600, 6, {1, 3, 4}}, {true, 9 * 256, 9, {4}},
    };
    int n = 0;
    for (const StreamCase& c : cases) {
        test::PackBuilder pack;
        pack.sound("sound/long", level(10, 10 * 256), {256, 2, c.loopStart});
        Audio p;
        p.openPack(pack.write(dir + "/s" + std::to_string(n++) + ".pack"));
        std::string error;
        ASSERT_TRUE(p.open({}, error));
        ASSERT_NE(p.playSound("long", {Channel::effects, 1.0f, c.loop, 0}, ""), 0u);
        ASSERT_EQ(p.streams().size(), 1u);
        Stream& stream = *p.streams()[0].clip->stream;
        // Moves the voice's position by hand, so a case can begin late in the sound without
        // rendering up to it.
        stream.currentBlock = c.block;
        p.update(0); // feeds without rendering
        std::vector<std::uint32_t> resident;
        for (std::uint32_t k = 0; k < 5; ++k)
            if (stream.has(k)) resident.push_back(k);
        EXPECT_EQ(resident, c.resident) << c.loop << " " << c.block;
    }
}

TEST_F(PlayerTest, StreamedCaptureMatchesTheWholeSound) {
    auto pcm = test::noisePcm(30000, 2, 11);
    test::PackBuilder pack;
    pack.sound("sound/whole", pcm, {1024, 0, 0});
    pack.sound("sound/long", pcm, {1024, 3, 0});
    openPacks({&pack});
    openPlayer(dir + "/mix.wav");
    player.playSound("long", {}, "");
    run(0, 1.0);
    std::string error;
    ASSERT_TRUE(player.close(error)) << error;
    // 30000 frames at 3 * 1024 a segment make 10 segments, so holding no more than 3 shows that
    // the sound was streamed and not loaded whole.
    EXPECT_LE(player.maxSegments(), 3u);
    EXPECT_EQ(player.mixerStats().starved, 0u);
    kw::Bytes file = fileBytes(dir + "/mix.wav");
    auto whole = test::encodedClip(pcm, {1024, 0, 0});
    auto decoded = test::decodeAll(*whole);
    // Sample i sits at byte 44 + 2 * i, low byte first; the cast back to 16 bits restores the
    // sign. The capture must equal the unsegmented clip exactly, including where segments meet.
    for (std::size_t i = 0; i < decoded.size(); ++i)
        ASSERT_EQ(std::int16_t(file[44 + 2 * i] | file[45 + 2 * i] << 8), decoded[i]) << i;
}

TEST_F(PlayerTest, MissingSegmentStopsTheVoiceAndIsReportedOnce) {
    soundbuild::Sound sound;
    std::string error;
    ASSERT_TRUE(soundbuild::encodeSound(level(10, 20 * 1024), {1024, 2, 0}, sound, error));
    test::PackBuilder pack;
    pack.raw("sound/long", 4, sound.entry);
    // Segments are stored as separate entries named after the sound with # and their number.
    // Writing them by hand is what allows number 4 to be left out.
    for (std::size_t k = 0; k < sound.segments.size(); ++k)
        if (k != 4) pack.raw("sound/long#" + std::to_string(k), 0, sound.segments[k]);
    openPacks({&pack});
    openPlayer();
    for (int i = 0; i < 2; ++i) {
        std::uint32_t id = player.playSound("long", {}, "");
        ASSERT_NE(id, 0u);
        run(i, i + 0.2); // it would play for 0.43 s; segment 4 is wanted from segment 2 on
        // The play itself succeeds, since the gap is not met until later; the voice is then ended
        // instead of waiting for a segment that cannot come. The second round checks that the log
        // line is not repeated.
        EXPECT_FALSE(player.playing(id));
    }
    EXPECT_EQ(log.count("audio: sound/long#4: missing from the pack"), 1);
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(PlayerTest, DemoSoundsPlay) {
    test::PackBuilder pack;
    std::string error;
    ASSERT_TRUE(soundbuild::addDemoSounds(pack.writer, error)) << error;
    openPacks({&pack});
    EXPECT_EQ(player.soundCount(), 4u);
    openPlayer();
    std::uint32_t click = player.playSound("ui/click", {Channel::ui, 1.0f, false, 0}, "");
    std::uint32_t wind = player.playSound("ambient/wind", {Channel::ambient, 1.0f, true, 0}, "");
    ASSERT_TRUE(player.playMusic("theme", {}, ""));
    run(0, 5.0); // past the wind's end, into its loop
    EXPECT_FALSE(player.playing(click));
    EXPECT_TRUE(player.playing(wind));
    EXPECT_EQ(player.musicName(), "theme");
    EXPECT_GT(player.mixerStats().peakLeft, 1000);
    EXPECT_EQ(player.mixerStats().starved, 0u);
    // A lower bound of 2 means at least one demo sound is really streamed, while no starvation and
    // an empty log show that its segments were found and fed in time.
    EXPECT_GE(player.maxSegments(), 2u);
    EXPECT_LE(player.maxSegments(), 3u);
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
} // namespace kr::audio
