// The output thread on SDL's drivers: the disk driver's file holds the
// rendered frames in order, the dummy driver plays in real time, and with a
// driver that does not exist the thread says it is mute once and still runs
// the mixer's clock, so sounds end.
#include "tests/audio/audio_fixture.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace kr::audio {
namespace {

using namespace std::chrono_literals;

// Selects SDL's audio driver through the environment for the length of a scope. It must be built
// before the output starts, since SDL reads the variable when it opens audio. The destructor
// removes the variable and does not bring back an earlier value.
struct Driver {
    explicit Driver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
    ~Driver() { unsetenv("SDL_AUDIODRIVER"); }
};

// Polls every 5 ms. The condition is tested before the clock, so it runs at least once even with a
// zero limit, and a condition that comes true during the last sleep still counts.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Searching backwards from position 0 can match just at the start of the line, so this tests for a
// prefix. The rest of such a line, the device's name, depends on the machine.
int startingWith(const test::LogLines& log, const std::string& prefix) {
    return int(std::count_if(log.lines.begin(), log.lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Frames of which at least one side is not 0, in order.
std::vector<std::int16_t> sounding(const std::vector<std::int16_t>& s) {
    // Silence is dropped as whole frames, which keeps left and right paired. The device may add
    // silence of its own, so both streams go through this before they are compared.
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        if (s[i] || s[i + 1]) out.insert(out.end(), {s[i], s[i + 1]});
    return out;
}

TEST(OutputThread, DiskDriverFileHoldsTheRenderedFrames) {
    std::string file = test::scratchFolder("output-disk") + "/device.raw";
    Driver driver("disk");
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    auto clip = test::encodedClip(test::noisePcm(48000, 2, 17), {1024, 0, 0});
    // The reference mixer plays the same clip and is rendered by the test later, as the played
    // mixer's samples go to the device and cannot be read back from it.
    Mixer played, reference;
    played.start(clip, {});
    reference.start(clip, {});
    test::LogLines log;
    {
        OutputThread out;
        out.log = log.sink();
        out.start(played);
        ASSERT_TRUE(waitFor([&] { return played.stats().frames >= 24000; }, 5s));
        EXPECT_TRUE(out.snapshot().active);
        EXPECT_EQ(out.snapshot().bufferFrames, kQueueFrames);
        // Stopping first settles the frame count and the file, and ends the thread's writes to the
        // log, all of which are read below.
        out.stop();
        EXPECT_FALSE(out.snapshot().active);
    }
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_EQ(startingWith(log, "audio: SDL audio on \""), 1);
    EXPECT_EQ(log.lines.size(), 1u);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> device(bytes.size() / 2);
    std::memcpy(device.data(), bytes.data(), device.size() * 2);
    auto heard = sounding(device);
    auto rendered = sounding(test::renderFrames(reference, std::uint32_t(played.stats().frames)));
    // At least 12000 frames, two samples each, must have reached the file. It may hold fewer than
    // were rendered, because frames still queued at the stop can be lost, but what it holds must
    // be an exact beginning of the reference.
    ASSERT_GE(heard.size(), 2 * 12000u);
    ASSERT_LE(heard.size(), rendered.size());
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), rendered.begin()));
}

TEST(OutputThread, DummyDriverPlaysInRealTime) {
    Driver driver("dummy");
    test::LogLines log;
    Audio player;
    player.log = log.sink();
    test::PackBuilder pack;
    std::string dir = test::scratchFolder("output-dummy");
    pack.sound("sound/half", test::noisePcm(24000, 1, 2));
    player.openPack(pack.write(dir + "/p.pack"));
    std::string error;
    ASSERT_TRUE(player.open({true, "", false}, error));
    auto t0 = std::chrono::steady_clock::now();
    std::uint32_t id = player.playSound("half", {}, "");
    ASSERT_TRUE(waitFor([&] { return player.update(0), !player.playing(id); }, 5s));
    // The sound is 24000 frames, half a second at 48000 a second. The mixer runs somewhat ahead of
    // the device, hence 400 ms and not 500; a thread not paced by the device would finish far
    // sooner.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 400ms);
    auto state = player.outputState();
    EXPECT_TRUE(state.active);
    EXPECT_EQ(state.runs, 1u);
    EXPECT_EQ(state.status, "");
    player.close();
    EXPECT_EQ(startingWith(log, "audio: SDL audio on \""), 1);
    EXPECT_EQ(startingWith(log, "audio: mute"), 0);
}

TEST(OutputThread, NoDriverIsMuteOnceAndSoundsStillEnd) {
    Driver driver("no-such-driver");
    test::LogLines log;
    Audio player;
    player.log = log.sink();
    test::PackBuilder pack;
    std::string dir = test::scratchFolder("output-none");
    pack.sound("sound/second", test::noisePcm(48000, 1, 3));
    player.openPack(pack.write(dir + "/p.pack"));
    std::string error;
    ASSERT_TRUE(player.open({true, "", false}, error));
    std::uint32_t id = player.playSound("second", {}, "");
    // One second of sound gets 2.5 seconds to end, which it can do just if the thread keeps
    // rendering at about real time with no device.
    ASSERT_TRUE(waitFor([&] { return player.update(0), !player.playing(id); }, 2500ms));
    std::this_thread::sleep_for(1200ms); // past a retry
    auto state = player.outputState();
    EXPECT_FALSE(state.active);
    EXPECT_EQ(state.status, "no audio service");
    auto t0 = std::chrono::steady_clock::now();
    player.close(); // the thread logs no more; its lines can be read
    // Closing must interrupt the thread's wait between attempts to open a device, not sit it out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms);
    EXPECT_EQ(log.lines, std::vector<std::string>{"audio: mute, no audio service"});
}

} // namespace
} // namespace kr::audio
