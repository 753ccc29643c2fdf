// The mixer across threads: a main thread queueing starts, stops and
// volumes and taking ended ids while another thread renders, as the output
// thread does; every id must end exactly once.
#include "tests/audio/audio_fixture.hpp"

#include <atomic>
#include <map>
#include <random>
#include <thread>

namespace kr::audio {
namespace {

TEST(MixerThreads, CommandsWhileRenderingEndEveryIdOnce) {
    Mixer m;
    std::vector<std::shared_ptr<Clip>> clips;
    for (int i = 1; i <= 4; ++i)
        clips.push_back(test::constantClip(std::int16_t(50 * i), 300 * i, 1 + i % 2, 64));
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        std::vector<std::int16_t> out(2 * 480);
        while (!done) m.render(out.data(), 480);
        m.render(out.data(), 1); // applies what was queued last
    });
    std::mt19937 rnd(7);
    std::map<std::uint32_t, int> endings;
    std::vector<std::uint32_t> ids, ended;
    for (int step = 0; step < 20000; ++step) {
        switch (rnd() % 4) {
        case 0:
            ids.push_back(
                m.start(clips[rnd() % 4], {Channel(rnd() % kChannels), 1.0f, rnd() % 8 == 0, 0}));
            break;
        case 1:
            if (!ids.empty()) m.stop(ids[rnd() % ids.size()], rnd() % 3 * 100);
            break;
        case 2:
            m.setChannel(Channel(rnd() % kChannels), float(rnd() % 3) / 2);
            break;
        default:
            m.takeEnded(ended);
        }
    }
    for (std::uint32_t id : ids) m.stop(id, 0);
    done = true;
    renderer.join();
    m.takeEnded(ended);
    for (std::uint32_t id : ended) ++endings[id];
    EXPECT_EQ(endings.size(), ids.size());
    for (auto [id, n] : endings) EXPECT_EQ(n, 1) << id;
    EXPECT_EQ(m.stats().voices, 0u);
}

} // namespace
} // namespace kr::audio
