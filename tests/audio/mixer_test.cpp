// The mixer's rules read off rendered samples: gains and volumes, ramps of
// 480, 12,000 and a fade's frames, clamping, loops, stealing and refusal,
// starvation, and a random command stream that must end every id once.
#include "tests/audio/audio_fixture.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace kr::audio {
namespace {

using test::constantClip;
using test::renderFrames;

// Rendered audio is interleaved stereo, so frame 3 has its left sample at out[6] and its right one
// at out[7]. The frame must be below out.size() / 2; nothing checks it here.
std::int16_t left(const std::vector<std::int16_t>& out, std::size_t frame) {
    return out[2 * frame];
}

// Drains the mixer's list of ended ids into a fresh vector. An id is handed over once, so a caller
// that needs it again must keep the returned vector.
std::vector<std::uint32_t> ended(Mixer& m) {
    std::vector<std::uint32_t> ids;
    m.takeEnded(ids);
    return ids;
}

TEST(Mixer, SilenceAndNothingToStart) {
    Mixer m;
    auto out = renderFrames(m, 1000);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(m.stats().voices, 0u);
    EXPECT_EQ(m.stats().peakLeft, 0);
    // The two refused starts return 0 without using up an id, which is why the first accepted
    // start after them still gets 1.
    EXPECT_EQ(m.start(nullptr, {}), 0u);
    EXPECT_EQ(m.start(std::make_shared<Clip>(), {}), 0u); // no frames
    EXPECT_EQ(m.start(constantClip(5, 10), {}), 1u);      // ids from 1
}

TEST(Mixer, VolumesScaleTheSamples) {
    struct Case {
        float volume;
        std::int16_t in, out;
    };
    // Start volumes are held to 0 through 2, with NaN taken as 0, and the scaled sample is rounded
    // down, not toward zero: 1001 at a half is 500.5 and gives 500, -1001 gives -501, and -3 at a
    // quarter is -0.75 and gives -1.
    const Case cases[] = {{1.0f, 1001, 1001}, {0.5f, 1001, 500},      {0.5f, -1001, -501},
                          {2.0f, 1001, 2002}, {3.0f, 1001, 2002},     {-1.0f, 1001, 0},
                          {NAN, 1001, 0},     {INFINITY, 1001, 2002}, {0.25f, -3, -1}};
    for (const Case& c : cases) {
        Mixer m;
        m.start(constantClip(c.in, 600, 2), {Channel::ui, c.volume, false, 0});
        auto out = renderFrames(m, 600);
        EXPECT_EQ(out[0], c.out) << c.volume;
        // Index 1199 is the right sample of frame 599, the clip's last, so with out[0] the check
        // covers both sides and both ends.
        EXPECT_EQ(out[1199], c.out) << c.volume;
    }
}

// Master, channel and voice levels stop at unity, whoever calls.
TEST(Mixer, LevelsAboveOneAreUnity) {
    // Unlike a start volume, which may reach 2, these three levels stop at 1. The common signature
    // lets one loop drive them, though just setLevel uses the id.
    const std::function<void(Mixer&, std::uint32_t id, float)> changes[] = {
        [](Mixer& m, std::uint32_t, float v) { m.setMaster(v); },
        [](Mixer& m, std::uint32_t, float v) { m.setChannel(Channel::effects, v); },
        [](Mixer& m, std::uint32_t id, float v) { m.setLevel(id, v, 0); },
    };
    for (float level : {2.0f, 5.0f, INFINITY})
        for (std::size_t c = 0; c < std::size(changes); ++c) {
            Mixer m;
            std::uint32_t id =
                m.start(constantClip(1001, 2000), {Channel::effects, 1.0f, false, 0});
            changes[c](m, id, level);
            // Frame 999 lies well past a 480-frame ramp and still inside the 2000-frame clip, so
            // it shows the settled gain.
            auto out = renderFrames(m, 1000);
            EXPECT_EQ(left(out, 999), 1001) << "change " << c << " to " << level;
        }
}

TEST(Mixer, OneVoiceAtUnityIsTheDecodedClip) {
    // Blocks of 512 split 9000 frames into 17 full blocks and one of 296, so the clip ends inside
    // a block. The last 100 of the 9100 rendered frames lie past that end and must be silent.
    auto clip = test::encodedClip(test::noisePcm(9000, 1, 5), {512, 0, 0});
    auto decoded = test::decodeAll(*clip);
    Mixer m;
    m.start(clip, {});
    auto out = renderFrames(m, 9100);
    for (std::size_t i = 0; i < 9000; ++i) {
        ASSERT_EQ(out[2 * i], decoded[i]) << i;
        ASSERT_EQ(out[2 * i + 1], decoded[i]) << i;
    }
    EXPECT_EQ(out[2 * 9000], 0);
    EXPECT_EQ(ended(m), std::vector<std::uint32_t>{1});
    EXPECT_EQ(m.stats().peakVoices, 1u);
}

// The first frame at which `out` holds `value` and keeps it.
std::size_t settlesAt(const std::vector<std::int16_t>& out, std::int16_t value) {
    // Walks back from the last frame, so a value merely crossed on the way does not count. The
    // result is 0 when all frames hold the value and the frame count when the last one does not.
    std::size_t frames = out.size() / 2, at = frames;
    while (at > 0 && left(out, at - 1) == value) --at;
    return at;
}

TEST(Mixer, RampLengths) {
    struct Case {
        const char* what;
        std::function<void(Mixer&, std::uint32_t id)> change;
        Channel channel;
        std::int16_t settled;
        std::size_t frames;
    };
    // A requested ramp of 10 frames is stretched to the 480 minimum, while 2000 is taken as asked.
    // Settled values follow from the clip's 10000: half gives 5000, a quarter 2500. A channel the
    // voice is not on leaves it untouched, so that case settles at frame 0.
    const Case cases[] = {
        {"channel", [](Mixer& m, std::uint32_t) { m.setChannel(Channel::effects, 0); },
         Channel::effects, 0, 480},
        {"master", [](Mixer& m, std::uint32_t) { m.setMaster(0.5f); }, Channel::ui, 5000, 480},
        {"level, short ramp", [](Mixer& m, std::uint32_t id) { m.setLevel(id, 0, 10); },
         Channel::effects, 0, 480},
        {"level", [](Mixer& m, std::uint32_t id) { m.setLevel(id, 0.25f, 2000); }, Channel::effects,
         2500, 2000},
        {"fade-out", [](Mixer& m, std::uint32_t id) { m.stop(id, 4800); }, Channel::effects, 0,
         4800},
        {"other channel", [](Mixer& m, std::uint32_t) { m.setChannel(Channel::music, 0); },
         Channel::effects, 10000, 0},
        {"NaN channel", [](Mixer& m, std::uint32_t) { m.setChannel(Channel::effects, NAN); },
         Channel::effects, 0, 480},
    };
    for (const Case& c : cases) {
        Mixer m;
        std::uint32_t id = m.start(constantClip(10000, 48000), {c.channel, 1.0f, false, 0});
        // The change is queued before the first render, so its ramp begins at frame 0 and that
        // frame still has the old gain. The clip outlasts the 20000 rendered frames, so silence
        // comes from the change and not from the clip running out.
        c.change(m, id);
        auto out = renderFrames(m, 20000);
        EXPECT_EQ(left(out, 0), 10000) << c.what;
        EXPECT_EQ(settlesAt(out, c.settled), c.frames) << c.what;
    }
}

TEST(Mixer, FadesInAndOut) {
    Mixer m;
    std::uint32_t id = m.start(constantClip(10000, 48000), {Channel::effects, 1.0f, false, 1000});
    auto out = renderFrames(m, 2000);
    EXPECT_EQ(left(out, 0), 0);
    EXPECT_LT(left(out, 999), 10000);
    EXPECT_EQ(settlesAt(out, 10000), 1000u);
    m.stop(id, 4800);
    // One frame short of the 4800-frame fade the voice must still sound and its id must not be
    // reported; the single frame rendered next completes the fade and ends it.
    out = renderFrames(m, 4799);
    EXPECT_TRUE(ended(m).empty());
    EXPECT_GT(left(out, 4798), 0);
    renderFrames(m, 1);
    EXPECT_EQ(ended(m), std::vector<std::uint32_t>{id});
    std::uint32_t now = m.start(constantClip(10000, 48000), {});
    // Start and stop are both queued before a render. The voice is gone after one frame, yet its
    // id is still reported as ended.
    m.stop(now, 0);
    renderFrames(m, 1);
    EXPECT_EQ(ended(m), std::vector<std::uint32_t>{now});
}

TEST(Mixer, VoiceSoundsDuckMusicAndAmbient) {
    for (Channel c : {Channel::music, Channel::ambient, Channel::effects, Channel::ui}) {
        Mixer m;
        m.start(constantClip(10000, 100000), {c, 1.0f, false, 0});
        // The voice clip is all zeros: it triggers the ducking but adds nothing to the mix, so the
        // samples show the other channel's gain alone.
        std::uint32_t voice = m.start(constantClip(0, 100000), {Channel::voice, 1.0f, false, 0});
        auto out = renderFrames(m, 13000);
        bool ducks = c == Channel::music || c == Channel::ambient;
        // The duck gain in the mixer's fixed point, where 65536 is unity: 0x5999 is 22937, about
        // 0.35, and 10000 * 22937 >> 16 gives 3499. Writing 3500 here would fail because the shift
        // rounds down.
        std::int16_t low = std::int16_t((10000 * (0x59990000ll >> 16)) >> 16);
        EXPECT_EQ(left(out, 0), 10000);
        EXPECT_EQ(settlesAt(out, ducks ? low : 10000), ducks ? 12000u : 0u);
        m.stop(voice, 100); // a stopping voice no longer ducks
        // The way back up also takes 12000 frames, counted from the stop itself: waiting for the
        // 100-frame fade to finish would give 12100.
        out = renderFrames(m, 13000);
        EXPECT_EQ(settlesAt(out, 10000), ducks ? 12000u : 0u);
    }
}

TEST(Mixer, InPhaseVoicesClamp) {
    for (std::int16_t v : {30000, -30000}) {
        Mixer m;
        m.start(constantClip(v, 1000), {});
        m.start(constantClip(v, 1000), {});
        auto out = renderFrames(m, 500);
        EXPECT_EQ(out[0], v > 0 ? 32767 : -32768);
        // The peak is a magnitude held to the 16-bit maximum, so output at -32768 also reads as
        // 32767.
        EXPECT_EQ(m.stats().peakLeft, 32767);
        EXPECT_EQ(m.stats().peakRight, 32767);
    }
}

TEST(Mixer, LoopsResumeAtTheLoopStart) {
    // Both loop points fall inside blocks of 256: the start, frame 150, in the first block and the
    // end, frame 700, in the third. The mixer must therefore drop the first 150 decoded frames
    // each time it goes round.
    auto clip = test::encodedClip(test::noisePcm(700, 2, 9), {256, 0, 150});
    auto decoded = test::decodeAll(*clip);
    Mixer m;
    m.start(clip, {Channel::effects, 1.0f, true, 0});
    // Played at volume 0, this voice leaves the looping one's samples exact. It shares the clip
    // and ends at frame 700, so its id alone is reported while the loop goes on.
    std::uint32_t once = m.start(clip, {Channel::ui, 0.0f, false, 0});
    auto out = renderFrames(m, 700 + 550 + 10);
    for (std::size_t i = 0; i < 2 * 700; ++i) ASSERT_EQ(out[i], decoded[i]) << i;
    for (std::size_t f = 0; f < 560; ++f) // the 550 looped frames, and again
        for (std::size_t c = 0; c < 2; ++c)
            ASSERT_EQ(out[2 * (700 + f) + c], decoded[2 * (150 + f % 550) + c]) << f;
    EXPECT_EQ(ended(m), std::vector<std::uint32_t>{once});
}

TEST(Mixer, StealingAndRefusal) {
    using C = Channel;
    struct Case {
        const char* what;
        std::vector<C> playing; // in start order; the rest of the 32 voices are effects
        C fill;
        C incoming;
        int taken; // start index of the voice taken, -1 refused
    };
    // The lowest channel present gives way first, effects before ambient before ui, and within it
    // the oldest voice. An incoming sound of equal rank is enough to take one. Music and voice
    // sounds are not taken in these cases, even by a voice sound. In "effects before ambient"
    // index 2 goes although the ambient voices 0 and 1 are older.
    const Case cases[] = {
        {"33 effects", {}, C::effects, C::effects, 0},
        {"ui full, effects", {}, C::ui, C::effects, -1},
        {"ui full, ui", {}, C::ui, C::ui, 0},
        {"ui full, music", {}, C::ui, C::music, 0},
        {"ui full, voice", {}, C::ui, C::voice, 0},
        {"music full", {}, C::music, C::voice, -1},
        {"voice full", {}, C::voice, C::ui, -1},
        {"effects before ambient", {C::ambient, C::ambient, C::effects}, C::ui, C::ui, 2},
        {"ambient before ui", {C::ui, C::ambient}, C::ui, C::ui, 1},
        {"ambient refuses effects", {C::ambient}, C::ui, C::effects, -1},
        {"oldest of the lowest", {C::music, C::effects, C::effects}, C::music, C::ambient, 1},
    };
    for (const Case& c : cases) {
        Mixer m;
        std::vector<std::uint32_t> ids;
        for (int i = 0; i < kVoices; ++i) {
            C channel = i < int(c.playing.size()) ? c.playing[std::size_t(i)] : c.fill;
            ids.push_back(m.start(constantClip(1, 100000), {channel, 1.0f, false, 0}));
        }
        // A refused start still returns a real id, because the choice is made when the mixer
        // renders. The refusal shows up as that id ending, so a caller can treat it like any
        // finished sound.
        std::uint32_t incoming = m.start(constantClip(1, 100000), {c.incoming, 1.0f, false, 0});
        renderFrames(m, 10);
        auto gone = ended(m);
        std::uint32_t expected = c.taken < 0 ? incoming : ids[std::size_t(c.taken)];
        EXPECT_EQ(gone, std::vector<std::uint32_t>{expected}) << c.what;
        EXPECT_EQ(m.stats().stolen, c.taken < 0 ? 0u : 1u) << c.what;
        EXPECT_EQ(m.stats().voices, 32u) << c.what;
    }
}

// Random starts, stops, levels, volumes and renders from the main thread's
// side; after each render the model's live count must equal the mixer's,
// and at the end every id handed out has ended exactly once.
TEST(Mixer, RandomCommandsEndEveryIdOnce) {
    std::mt19937 rnd(39);
    auto pick = [&](int n) { return int(rnd() % unsigned(n)); };
    std::vector<std::shared_ptr<Clip>> clips;
    // Lengths run from 1 to 4501 frames, so some voices end within the render that starts them and
    // others live through several renders.
    for (int i = 0; i < 6; ++i)
        clips.push_back(constantClip(std::int16_t(100 * i), 1 + 900 * i, 1 + i % 2, 64));
    Mixer m;
    std::set<std::uint32_t> live, all;
    std::map<std::uint32_t, int> endings;
    for (int step = 0; step < 3000; ++step) {
        switch (pick(6)) {
        case 0:
        case 1: {
            PlayOptions o{Channel(pick(kChannels)), float(pick(3)), pick(4) == 0,
                          std::uint32_t(pick(500))};
            std::uint32_t id = m.start(clips[std::size_t(pick(6))], o);
            live.insert(id);
            all.insert(id);
            break;
        }
        case 2:
            // An id stays in the model until a render reports its end, so this may pick one
            // already fading, or one whose start is still queued.
            if (!live.empty())
                m.stop(*std::next(live.begin(), pick(int(live.size()))),
                       std::uint32_t(pick(3) * 700));
            break;
        case 3:
            if (!live.empty()) m.setLevel(*live.begin(), float(pick(2)), std::uint32_t(pick(2000)));
            m.setChannel(Channel(pick(kChannels)), float(pick(3)) / 2);
            break;
        default: {
            renderFrames(m, std::uint32_t(1 + pick(1500)));
            for (std::uint32_t id : ended(m)) {
                ++endings[id];
                live.erase(id);
            }
            // The counts can be compared just after a render, once the queued commands have been
            // applied and the ended ids taken out of the model.
            ASSERT_EQ(m.stats().voices, live.size());
        }
        }
    }
    // A stop with no fade must also cut short voices still in an earlier fade of up to 1400
    // frames, since a single frame is rendered before the final count.
    for (std::uint32_t id : live) m.stop(id, 0);
    renderFrames(m, 1);
    for (std::uint32_t id : ended(m)) ++endings[id];
    // Equal sizes here, plus each ended id being a known one below, mean the two sets are the
    // same; the count of 1 then rules out double reports.
    ASSERT_EQ(endings.size(), all.size());
    for (auto [id, n] : endings) {
        EXPECT_TRUE(all.count(id)) << id;
        EXPECT_EQ(n, 1) << id;
    }
    EXPECT_EQ(m.stats().voices, 0u);
}

TEST(Mixer, StarvedVoiceWaitsSilentlyAndResumes) {
    soundbuild::Sound whole, cut;
    std::string error;
    ASSERT_TRUE(soundbuild::encodeSound(test::noisePcm(1024, 1, 4), {128, 0, 0}, whole, error));
    ASSERT_TRUE(soundbuild::segmentSound(whole.entry, 2, cut, error)); // 4 segments of 256 frames
    auto clip = std::make_shared<Clip>();
    ASSERT_TRUE(readSound(cut.entry, *clip, error));
    Clip reference;
    ASSERT_TRUE(readSound(whole.entry, reference, error));
    auto decoded = test::decodeAll(reference);
    // Just the first segment is supplied, so the voice has frames 0 to 255 and must wait at 256.
    clip->stream->put(0, std::make_shared<const kw::Bytes>(cut.segments[0]));
    Mixer m;
    m.start(clip, {});
    auto out = renderFrames(m, 300);
    EXPECT_EQ(left(out, 255), decoded[255]);
    EXPECT_EQ(left(out, 256), 0);
    renderFrames(m, 5000);
    // One wait counts once, however many silent frames or render calls it spans: here more than
    // 5000 frames over several calls.
    EXPECT_EQ(m.stats().starved, 1u);
    // While waiting, the voice stays on block 1, the last it decoded. It moves to block 2 once
    // segment 1 arrives, and playback goes on from frame 256 without skipping the time spent
    // waiting.
    EXPECT_EQ(clip->stream->currentBlock.load(), 1u);
    EXPECT_EQ(m.stats().voices, 1u);
    clip->stream->put(1, std::make_shared<const kw::Bytes>(cut.segments[1]));
    out = renderFrames(m, 10);
    EXPECT_EQ(left(out, 0), decoded[256]);
    EXPECT_EQ(left(out, 9), decoded[265]);
    EXPECT_EQ(clip->stream->currentBlock.load(), 2u);
}

} // namespace
} // namespace kr::audio
