// Audio costs: IMA decoding in samples a second on one core; 64 voices (two
// mixers of 32) mixing one 10 ms block with their decodes, and the
// allocations that makes; feeding a 65,536-segment sound beside a 3-segment
// one.
#include "audio/audio.hpp"
#include "bench/allocation_counter.hpp"
#include "tools/soundbuild/lib/sound_builder.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>

namespace {

using kwbench::allocations;
using kwbench::counting;

using namespace kr;

soundbuild::Pcm music(std::uint64_t frames, int channels) {
    soundbuild::Pcm p;
    p.channels = channels;
    std::uint32_t s = 5;
    for (std::uint64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            s = s * 1664525u + 1013904223u;
            double v =
                0.6 * std::sin(0.03 * double(i) * (c + 1)) + 0.1 * (double(s >> 8) / 8388608.0 - 1);
            p.samples.push_back(std::int16_t(v * 30000));
        }
    return p;
}

std::shared_ptr<audio::Clip> clipOf(const soundbuild::Pcm& pcm, std::uint32_t perBlock) {
    soundbuild::Sound sound;
    std::string error;
    soundbuild::encodeSound(pcm, {perBlock, 0, 0}, sound, error);
    auto clip = std::make_shared<audio::Clip>();
    audio::readSound(sound.entry, *clip, error);
    return clip;
}

void ImaDecode(benchmark::State& state) {
    int channels = int(state.range(0));
    auto clip = clipOf(music(2048 * 64, channels), 2048);
    std::vector<std::int16_t> out(2048 * 2);
    std::uint64_t block = 0;
    for (auto _ : state) {
        clip->decodeBlock(block++ % 64, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 2048 * channels);
    state.SetLabel(channels == 1 ? "mono, items = samples" : "stereo, items = samples");
}
BENCHMARK(ImaDecode)->Arg(1)->Arg(2);

// 64 looping voices on all five channels, half of them stereo, each mixer
// rendering 480 frames an iteration: the work of one 10 ms device period.
void Mix64Voices(benchmark::State& state) {
    std::vector<std::shared_ptr<audio::Clip>> clips;
    for (int i = 0; i < 8; ++i)
        clips.push_back(clipOf(music(48000 * 3 + 977 * i, 1 + i % 2), 2048));
    audio::Mixer mixers[2];
    for (int v = 0; v < 64; ++v)
        mixers[v % 2].start(clips[std::size_t(v % 8)],
                            {audio::Channel(v % audio::kChannels), 0.5f, true, 0});
    std::vector<std::int16_t> out(480 * 2);
    for (audio::Mixer& m : mixers) m.render(out.data(), 480);
    allocations = 0;
    counting = true;
    for (auto _ : state) {
        for (audio::Mixer& m : mixers) m.render(out.data(), 480);
        benchmark::DoNotOptimize(out.data());
    }
    counting = false;
    state.counters["voices"] = double(mixers[0].stats().voices + mixers[1].stats().voices);
    state.counters["allocations"] = double(allocations.load());
}
BENCHMARK(Mix64Voices)->Unit(benchmark::kMicrosecond);

// A player streaming one voice of a sound with state.range(0) segments,
// fed once an iteration (an update that renders nothing).
void FeedSegments(benchmark::State& state) {
    auto segments = std::uint32_t(state.range(0));
    soundbuild::Pcm pcm;
    pcm.samples.assign(std::size_t(segments) * 16, 100);
    soundbuild::Sound sound;
    std::string error;
    soundbuild::encodeSound(pcm, {16, 1, 0}, sound, error);
    kw::packer::PackWriter writer;
    soundbuild::addSound(writer, "sound/long", sound, error);
    std::string path = (std::filesystem::temp_directory_path() /
                        ("bench-feed-" + std::to_string(segments) + ".pack"))
                           .string();
    writer.write(path, false, error);
    audio::Audio player;
    player.openPack(path);
    player.open({}, error);
    player.playSound("long", {audio::Channel::music, 1.0f, true, 0}, "");
    auto* stream = player.streams().at(0).clip->stream.get();
    stream->currentBlock = segments / 2; // the voice plays in the middle
    player.update(0);
    for (auto _ : state) player.update(0);
    state.counters["resident"] = double(stream->resident());
    std::filesystem::remove(path);
}
BENCHMARK(FeedSegments)->Arg(3)->Arg(65536);

} // namespace

BENCHMARK_MAIN();
