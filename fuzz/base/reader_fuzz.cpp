// Byte reader on arbitrary bytes: the first byte picks how many of the next
// bytes are operations; the rest is read by them. The cursor never passes the
// end, and a failure always leaves nothing to read.
#include "base/bytes.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t ops = data[0] < size ? data[0] : size - 1;
    kw::Reader r(data + 1 + ops, size - 1 - ops);
    const std::size_t total = r.left();
    for (std::size_t i = 0; i < ops; ++i) {
        std::uint64_t got = 0;
        switch (data[1 + i] % 10) {
        case 0:
            got = r.readU8();
            break;
        case 1:
            got = r.readU16();
            break;
        case 2:
            got = r.readU32();
            break;
        case 3:
            got = r.readU64();
            break;
        case 4:
            got = r.readUnsigned(data[1 + i] / 10 % 10);
            break;
        case 5:
            got = r.readLeb128();
            break;
        case 6:
            got = r.readVarint();
            if (!r.failed() && got > 8 * (r.left() + 0)) std::abort();
            break;
        case 7:
            got = r.readLength();
            if (!r.failed() && got > r.left()) std::abort();
            break;
        case 8:
            got = r.readText().size();
            if (got > total) std::abort();
            break;
        case 9:
            got = r.readBytes().size();
            if (got > total) std::abort();
            break;
        }
        if (r.cursor() > r.end() || (r.failed() && (r.left() != 0 || got != 0))) std::abort();
    }
    return 0;
}
