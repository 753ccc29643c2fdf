// readSound on any bytes, then every block decoded. For a segmented header
// the bytes after the first 40 become its segments, cut at their expected
// lengths (the last one whatever is left), so short segments are tried too.
// Inputs starting "~" make a plausible header from their next 8 bytes, so
// the decoder is reached without the fuzzer finding the mark first.
#include "audio/sound.hpp"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kr::audio;
    kw::Bytes made;
    if (size >= 9 && data[0] == '~') {
        made = {'K', 'R', 'S', 'D', 1, 1, std::uint8_t(1 + (data[1] & 1)), 0};
        kw::appendLE(made, 48000, 4);
        kw::appendLE(made, 1 + (data[2] | data[3] << 8), 8);
        kw::appendLE(made, 16 + (data[4] & 63) * 8, 4);
        kw::appendLE(made, data[5], 8);
        kw::appendLE(made, data[6] & 7, 4);
        kw::appendLE(made, data[7] & 15, 4);
        made.insert(made.end(), data + 9, data + size);
        data = made.data();
        size = made.size();
    }
    kw::ByteView bytes(data, size);
    Clip clip;
    std::string error;
    bool segmented = size > kHeaderBytes && data[32] | data[33] | data[34] | data[35];
    if (!readSound(segmented ? bytes.first(kHeaderBytes) : bytes, clip, error)) return 0;
    std::vector<std::int16_t> out(std::size_t(clip.framesPerBlock) * 2);
    if (!clip.stream) {
        for (std::uint64_t b = 0; b <= clip.blockCount(); ++b) clip.decodeBlock(b, out.data());
        return 0;
    }
    std::size_t at = kHeaderBytes;
    std::uint64_t tried = 0;
    for (std::uint32_t k = 0; k < clip.segments && at < size; ++k) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(clip.segmentBytes(k), size - at));
        clip.stream->put(k, std::make_shared<const kw::Bytes>(data + at, data + at + n));
        at += n;
        std::uint64_t first = std::uint64_t(k) * clip.blocksPerSegment;
        for (std::uint64_t b = first; b < first + clip.blocksPerSegment && tried < 4096;
             ++b, ++tried)
            clip.decodeBlock(b, out.data());
    }
    clip.decodeBlock(clip.blockCount(), out.data());
    return 0;
}
