// WAVE files as the sound builder writes them, mono and stereo.
#include "fuzz/audio/sound_seeds.hpp"
#include "fuzz/seeds/seeds.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    seeds.put("mono", kr::soundbuild::writeWave(kwfuzz::tone(1, 300)));
    seeds.put("stereo", kr::soundbuild::writeWave(kwfuzz::tone(2, 200)));
}
