// KRSD sounds from our encoder: whole sounds, mono and stereo, one with a
// loop start, and a segmented one laid out as the target reads it (the
// header, then its segments back to back).
#include "fuzz/audio/sound_seeds.hpp"

#include "fuzz/seeds/seeds.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    using kr::soundbuild::EncodeOptions;
    struct Case {
        const char* name;
        std::int32_t channels;
        std::size_t frames;
        EncodeOptions options;
    };
    const Case cases[] = {
        {"mono", 1, 700, {256, 0, 0}},
        {"stereo", 2, 1000, {128, 0, 0}},
        {"loop", 1, 600, {64, 0, 100}},
        {"segments", 2, 900, {64, 4, 0}},
    };
    for (const Case& c : cases) {
        kr::soundbuild::Sound sound;
        std::string error;
        if (!kr::soundbuild::encodeSound(kwfuzz::tone(c.channels, c.frames), c.options, sound,
                                         error))
            seeds.fail(error);
        kw::Bytes input = sound.entry;
        for (const kw::Bytes& s : sound.segments) input.insert(input.end(), s.begin(), s.end());
        seeds.put(c.name, input);
    }
}
