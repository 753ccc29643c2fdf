// LZ codec: the decoder on any bytes must fail cleanly or produce at most the
// limit; the compressor's output of the same bytes must decode back to them.
#include "base/lz.hpp"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kw::ByteView in(data, size);
    kw::Bytes out;
    if (kw::lzDecompress(in, out, 1 << 20) && out.size() > (1 << 20)) std::abort();
    kw::Bytes packed = kw::lzCompress(in);
    if (packed.size() > kw::lzCompressBound(size)) std::abort();
    if (!kw::lzDecompress(packed, out, size) || out.size() != size ||
        !std::equal(out.begin(), out.end(), data))
        std::abort();
    return 0;
}
