// kr.audio as modules see it: a table of calls with their results, errors
// and log lines, the channel a name picks, fade conversions read off the
// capture, the state table, two modules that own their voices, and the
// voice ids of script numbers.
#include "gameapi/audio_functions.hpp"
#include "tests/audio/audio_fixture.hpp"
#include "tests/script/host_fixture.hpp"

#include <cmath>
#include <fstream>
#include <limits>

namespace kr::audio {
namespace {

// One sample per frame at a constant level, so a measured peak reads directly as gain: 10000 is
// full volume and 5000 is half.
soundbuild::Pcm flat(std::int16_t value, std::uint64_t frames) {
    soundbuild::Pcm p;
    p.samples.assign(frames, value);
    return p;
}

// Joins a script host to a player that mixes into a capture file. Tests act through eval, move
// time with advance and then look at mixer statistics or the captured samples. The log is declared
// before the player, so it is destroyed after the player that writes to it.
struct AudioScriptTest : kr::script::test::HostTest {
    // Named after the running test, so two tests never write their packs and captures into the
    // same folder.
    std::string dir = test::scratchFolder(
        std::string("script-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::LogLines log;
    Audio player;
    std::string capture = dir + "/mix.wav";
    // The player's clock in seconds. Only advance moves it, which makes every fade and ramp land
    // on a known frame.
    double now = 0;

    // Fills one pack with eight sounds, the count the state test reads back. Sounds for play sit
    // under "sound/" and tracks for music under "music/", so "music/theme" exists in both forms:
    // play finds "sound/music/theme" and music finds "music/theme".
    AudioScriptTest() {
        player.log = log.sink();
        test::PackBuilder pack;
        for (const char* name :
             {"ui/click", "voice/hello", "ambient/rain", "music/theme", "click", "const"})
            pack.sound(std::string("sound/") + name, flat(10000, 48000));
        // Tracks last 96000 frames, two seconds at the 48 frames per millisecond the tests count
        // with; the sounds above last one second.
        pack.sound("music/theme", flat(10000, 96000));
        pack.sound("music/const", flat(10000, 96000));
        player.openPack(pack.write(dir + "/sounds.pack"));
        std::string error;
        EXPECT_TRUE(player.open({false, capture, false}, error)) << error;
        offerAudio(player, host);
    }

    // Runs `result = <expression>` in a module; the result as text, or
    // "error: " and the message without its position.
    std::string eval(const std::string& module, const std::string& expression) {
        // The expression is stored in the module's global "result" and read back from there, so
        // the module must be loaded before the call. An error keeps only its first line, cut after
        // the first ": " to drop the chunk position.
        std::string error;
        auto* m = host.module(module);
        if (!host.engine().run(m->environment, "result = " + expression, "case", error)) {
            std::string first = error.substr(0, error.find('\n'));
            return "error: " + first.substr(first.find(": ") + 2);
        }
        kw::script::Value v = global(module, "result");
        return v.kind == kw::script::Value::Nil ? "nil" : v.text();
    }
    // The player takes absolute time, so steps add up in now. A step of 0.1 mixes 4800 frames.
    void advance(double seconds) {
        now += seconds;
        player.update(now);
    }
    // Samples of the left side captured so far.
    std::vector<std::int16_t> captured() {
        // Closing the player finishes the capture file before it is read, so this has to be the
        // last thing a test asks of the player.
        std::string error;
        EXPECT_TRUE(player.close(error)) << error;
        std::ifstream in(capture, std::ios::binary);
        kw::Bytes b((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::int16_t> left;
        // Skips the 44-byte WAV header, then steps over four bytes per frame: left sample, then
        // right, low byte first. The cast to 16 bits restores the sign, and the i + 3 bound drops
        // an incomplete last frame.
        for (std::size_t i = 44; i + 3 < b.size(); i += 4)
            left.push_back(std::int16_t(b[i] | b[i + 1] << 8));
        return left;
    }
};

TEST_F(AudioScriptTest, CallsResultsAndErrors) {
    load("a", "");
    struct Case {
        const char* expression;
        const char* result;
    };
    // Rows run in order on one player, so each sees the volumes left by those above it: after 0.25
    // is set, the text '0.5' only reads and still returns 0.25. Numbers are clamped to 0 to 1, so
    // 1.5 gives 1 and -1e300 gives 0, and NaN also counts as 0.
    const Case cases[] = {
        {"kr.audio.play('')", "error: kr.audio.play(name [, options])"},
        {"kr.audio.play()", "error: kr.audio.play(name [, options])"},
        {"kr.audio.play('click', {channel = 'Music'})",
         "error: kr.audio.play: no channel 'Music' (ui, effects, music, ambient, voice)"},
        {"kr.audio.music('')",
         "error: kr.audio.music(name [, options]); kr.audio.stopMusic() ends it"},
        {"kr.audio.volume('')",
         "error: kr.audio.volume: '' is not master, ui, effects, music, ambient or voice"},
        {"kr.audio.volume('Master')",
         "error: kr.audio.volume: 'Master' is not master, ui, effects, music, ambient or voice"},
        {"kr.audio.volume('master')", "1"},
        {"kr.audio.volume('effects', 1.5)", "1"},
        {"kr.audio.volume('effects', 0.25)", "0.25"},
        {"kr.audio.volume('effects', '0.5')", "0.25"}, // only a number sets
        {"kr.audio.volume('effects', 0/0)", "0"},
        {"kr.audio.volume('effects', -1e300)", "0"},
        {"kr.audio.volume('effects', 1)", "1"},
        {"kr.audio.play('missing')", "nil"},
        {"kr.audio.play('missing')", "nil"},
        {"kr.audio.music('none')", "false"},
        {"type(kr.audio.play('click'))", "number"},
        {"type(kr.audio.play('click', {channel = 3, volume = 0/0, fadeMs = 1e300}))", "number"},
        {"kr.audio.playing(0/0)", "false"},
        {"kr.audio.playing(1e300)", "false"},
        {"kr.audio.playing(-1)", "false"},
        {"kr.audio.stop(0/0, 1e300)", "nil"},
        {"kr.audio.level(1e300, 0/0, -1e300)", "nil"},
        {"kr.audio.stopMusic(0/0)", "nil"},
        {"kr.audio.preload('click', 'missing', 3)", "nil"},
        {"kr.audio.music('theme', {fadeMs = 0/0, volume = 1e300})", "true"},
        {"kr.audio.state().music", "theme"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval("a", c.expression), c.result) << c.expression;
    // A missing name is logged once, although 'missing' is played twice and then preloaded as
    // well.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"audio: sound/missing: no such sound in the packs",
                                        "audio: music/none: no such sound in the packs"}));
}

// The channel of a voice shows in what is heard when only that channel
// is up, and in silence when only it is down.
TEST_F(AudioScriptTest, NamesPickChannels) {
    load("a", "");
    struct Case {
        const char* call;
        const char* channel;
    };
    // The prefixes ui/, voice/ and ambient/ choose their channel, but music/ does not: anything
    // started by play is an effect unless named otherwise. The option overrides the prefix only
    // when it is text, so channel = 3 is ignored.
    const Case cases[] = {
        {"kr.audio.play('ui/click')", "ui"},
        {"kr.audio.play('voice/hello')", "voice"},
        {"kr.audio.play('ambient/rain')", "ambient"},
        {"kr.audio.play('music/theme')", "effects"},
        {"kr.audio.play('click')", "effects"},
        {"kr.audio.play('ui/click', {channel = 'music'})", "music"},
        {"kr.audio.play('click', {channel = 3})", "effects"},
    };
    const char* names[] = {"ui", "effects", "music", "ambient", "voice"};
    for (const Case& c : cases) {
        std::string id = eval("a", c.call);
        for (bool only : {true, false}) {
            // With only true, the expected channel is set to 1 and the other four to 0; with only
            // false, the reverse. A voice on the wrong channel fails at least one of the two
            // passes.
            for (const char* n : names)
                eval("a", std::string("kr.audio.volume('") + n + "', " +
                              ((n == std::string(c.channel)) == only ? "1" : "0") + ")");
            // Each step is 960 frames, so the first one covers the whole ramp and the peak read
            // after the second comes from settled volumes.
            advance(0.02); // the volumes ramp over 480 frames
            advance(0.02);
            EXPECT_EQ(player.mixerStats().peakLeft > 0, only) << c.call << " " << only;
        }
        // The voice lasts a second and would still be heard in the next case, so it is stopped and
        // given 480 frames to end.
        eval("a", "kr.audio.stop(" + id + ")");
        advance(0.01);
    }
}

TEST_F(AudioScriptTest, FadesTruncateForSoundsAndRoundForMusic) {
    load("a", "");
    // 10.99 ms at 48 frames per millisecond is 527.52 frames: 527 when cut for a sound, 528 when
    // rounded for music. Voices are numbered from 1 and music takes a number too, so this voice is
    // 1, the track is 2 and the last sound is 3.
    eval("a", "kr.audio.play('const', {fadeMs = 10.99})"); // 527.52 frames
    advance(0.1);
    eval("a", "kr.audio.stop(1)");
    advance(0.1);
    eval("a", "kr.audio.music('const', {fadeMs = 10.99})");
    advance(0.1);
    eval("a", "kr.audio.stopMusic()");
    advance(0.1);
    // 0.01 ms is 0.48 frames, cut to no fade at all. The sound is one second long, so still
    // playing after 1.1 seconds proves that it loops; 0 counts as true in Lua.
    eval("a", "kr.audio.play('const', {fadeMs = 0.01, loop = 0})");
    advance(1.1);
    EXPECT_EQ(eval("a", "kr.audio.playing(3)"), "true"); // loop = 0 loops
    auto left = captured();
    // Counts frames from a start point to the first sample at full level, which is the length of
    // the fade. The starts are 0, 9600 and 19200, because two steps of 4800 frames lie between one
    // start and the next.
    auto fullFrom = [&](std::size_t at) {
        std::size_t i = at;
        while (i < left.size() && left[i] != 10000) ++i;
        EXPECT_LT(i, left.size()) << "never at full level after frame " << at;
        return i - at;
    };
    EXPECT_EQ(fullFrom(0), 527u);
    EXPECT_EQ(fullFrom(9600), 528u);
    EXPECT_EQ(fullFrom(19200), 0u);
}

TEST_F(AudioScriptTest, ModulesOwnTheirVoices) {
    load("a", "");
    load("b", "");
    std::string id = eval("a", "kr.audio.play('click', {loop = true})");
    // Stopping or changing another module's voice raises no error and does nothing; the peak of
    // 10000 below shows the voice untouched. Asking whether it plays is open to both modules.
    EXPECT_EQ(eval("b", "kr.audio.stop(" + id + ")"), "nil");
    EXPECT_EQ(eval("b", "kr.audio.level(" + id + ", 0)"), "nil");
    advance(0.1);
    EXPECT_EQ(player.mixerStats().peakLeft, 10000);
    EXPECT_EQ(eval("b", "kr.audio.playing(" + id + ")"), "true");
    // Asking for the track that already plays succeeds without starting a second voice, so the
    // count below is 2: the looping click and the theme.
    EXPECT_EQ(eval("a", "kr.audio.music('theme')"), "true");
    EXPECT_EQ(eval("a", "kr.audio.music('theme')"), "true");
    advance(0.1);
    EXPECT_EQ(eval("b", "kr.audio.state().voices"), "2");
    // Music has no owner in this sense: module b ends the track that a started.
    EXPECT_EQ(eval("b", "kr.audio.stopMusic()"), "nil");
    EXPECT_EQ(eval("b", "kr.audio.state().music"), "nil");
    std::string own = eval("b", "kr.audio.play('click', {loop = true})");
    host.unloadModule("a");
    // Unloading a module fades its voices over 1920 frames (40 ms). After 1919 frames the voice
    // still exists and two frames later it is gone, while b's own voice goes on.
    advance(1919 / 48000.0);
    EXPECT_EQ(eval("b", "kr.audio.playing(" + id + ")"), "true");
    advance(2 / 48000.0);
    EXPECT_EQ(eval("b", "kr.audio.playing(" + id + ")"), "false");
    EXPECT_EQ(eval("b", "kr.audio.playing(" + own + ")"), "true");
    eval("b", "kr.audio.level(" + own + ", 0.5, 0)");
    advance(0.1);
    EXPECT_EQ(player.mixerStats().peakLeft, 5000);
}

// Script numbers as voice ids: cut toward zero, and no voice (0) for NaN,
// infinities and numbers outside 1 to 2^32 - 1.
TEST(VoiceIds, EveryNumberNamesAVoiceOrNone) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double number;
        std::uint32_t id;
    } cases[] = {{1, 1},          {7.9, 7},  {0.99, 0}, {-1, 0},   {4294967295.5, 4294967295u},
                 {4294967296, 0}, {1e30, 0}, {inf, 0},  {-inf, 0}, {std::nan(""), 0}};
    // Converting a double that does not fit an unsigned 32-bit integer is undefined in C++, so the
    // rows stand on both sides of the limit: 4294967295.5 is cut to the largest id and 4294967296
    // gives 0.
    for (const auto& c : cases) EXPECT_EQ(kr::audio::voiceIdOf(c.number), c.id) << c.number;
}

TEST_F(AudioScriptTest, StateOfARobotRun) {
    load("a", "");
    eval("a", "kr.audio.play('click')");
    advance(0.1);
    // Eight is the number of sounds the fixture packed, six under "sound/" and two under "music/",
    // not the number played.
    EXPECT_EQ(eval("a", "kr.audio.state().sounds"), "8");
    EXPECT_EQ(eval("a", "kr.audio.state().voices"), "1");
    EXPECT_EQ(eval("a", "kr.audio.state().device"), "robot");
    EXPECT_EQ(eval("a", "kr.audio.state().mute"), "false");
    // Levels are reported as a share of 32767. The expected value is computed in Lua too, so both
    // sides are turned into text the same way.
    EXPECT_EQ(eval("a", "kr.audio.state().left"), eval("a", "10000 / 32767"));
    EXPECT_EQ(eval("a", "kr.audio.state().right"), eval("a", "10000 / 32767"));
    EXPECT_EQ(eval("a", "kr.audio.state().music"), "nil");
}

} // namespace
} // namespace kr::audio
