// The sound builder's WAVE reader on any bytes.
#include "tools/soundbuild/lib/sound_builder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kr::soundbuild::Pcm pcm;
    std::string error;
    kr::soundbuild::readWave(kw::ByteView(data, size), pcm, error);
    return 0;
}
