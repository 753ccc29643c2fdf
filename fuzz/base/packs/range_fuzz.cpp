// Range-coded LZ decoder on any bytes: fails cleanly or produces at most the
// limit, never reading or writing outside its buffers.
#include "base/range.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kw::Bytes out;
    bool ok = kw::rangeDecompress(kw::ByteView(data, size), out, 1 << 20);
    if (ok ? out.size() > (1 << 20) : !out.empty()) std::abort();
    return 0;
}
