// kr.audio: the script functions through which interface modules play
// sounds and music, stop and level their own voices, preload, read and set
// the volumes and read the audio state. Voices belong to the module that
// started them and fade out when it unloads. Main thread only.
#pragma once

#include "audio/audio.hpp"

#include <cstdint>

namespace kr::script {
class Host;
}

namespace kr::audio {

// Offers kr.audio.* to every module installed afterwards and adds the unload
// listener; the player and the host must outlive the host's modules.
void offerAudio(Audio& player, kr::script::Host& host);

// A script number as a voice id: truncated, 0 outside 1 to 2^32 - 1 and for NaN.
std::uint32_t voiceIdOf(double number);

} // namespace kr::audio
