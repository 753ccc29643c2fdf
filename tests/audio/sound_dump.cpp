// Test helper of the oracle script: decodes every block of a whole KRSD
// file and writes the samples as raw 16-bit little-endian.
#include "audio/sound.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) return std::fprintf(stderr, "usage: sound_dump IN.krsd OUT.raw\n"), 2;
    std::ifstream in(argv[1], std::ios::binary);
    kw::Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    kr::audio::Clip clip;
    std::string error;
    if (!kr::audio::readSound(bytes, clip, error) || clip.stream)
        return std::fprintf(stderr, "sound_dump: %s\n", error.c_str()), 1;
    std::vector<std::int16_t> block(std::size_t(clip.framesPerBlock) * 2);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    for (std::uint64_t b = 0; b < clip.blockCount(); ++b) {
        if (!clip.decodeBlock(b, block.data())) return 1;
        std::uint64_t n =
            std::min<std::uint64_t>(clip.framesPerBlock, clip.frames - b * clip.framesPerBlock);
        std::fwrite(block.data(), 2, std::size_t(n) * std::size_t(clip.channels), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
