// Sample sounds of the audio seed makers: a short tone, mono and stereo,
// drawn by code.
#pragma once

#include "tools/soundbuild/lib/sound_builder.hpp"

#include <cmath>

namespace kwfuzz {

inline kr::soundbuild::Pcm tone(std::int32_t channels, std::size_t frames) {
    kr::soundbuild::Pcm pcm;
    pcm.channels = channels;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::int32_t c = 0; c < channels; ++c)
            pcm.samples.push_back(static_cast<std::int16_t>(
                12000 * std::sin(0.05 * double(f) * (1 + c)) + (f % 17 == 0 ? 3000 : 0)));
    return pcm;
}

} // namespace kwfuzz
