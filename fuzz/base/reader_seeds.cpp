// Records as our writers lay them out, in the target's form (the count of
// operations, the operations, then the bytes they read): fixed-size
// integers, LEB128 numbers, counts and length-prefixed texts and bytes,
// each read by the operation that fits it, and one record cut short.
#include "fuzz/seeds/seeds.hpp"

#include <string>

namespace {

// The reader's operations as the target numbers them.
enum Op : std::uint8_t { U8, U16, U32, U64, Unsigned, Leb128, Varint, Length, Text, Raw };

struct Record {
    kw::Bytes ops, bytes;
    void add(Op op) { ops.push_back(op); }
};

kw::Bytes form(const Record& r, std::size_t cut = 0) {
    kw::Bytes out = {static_cast<std::uint8_t>(r.ops.size())};
    out.insert(out.end(), r.ops.begin(), r.ops.end());
    out.insert(out.end(), r.bytes.begin(), r.bytes.end() - static_cast<std::ptrdiff_t>(cut));
    return out;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    Record r;
    const std::pair<Op, unsigned> fixed[] = {{U8, 1}, {U16, 2}, {U32, 4}, {U64, 8}};
    for (const auto& [op, n] : fixed) {
        r.add(op);
        kw::appendLE(r.bytes, 0x0123456789abcdefull, n);
    }
    r.ops.push_back(static_cast<std::uint8_t>(Unsigned + 10 * 3)); // three bytes
    kw::appendLE(r.bytes, 0xabcdef, 3);
    for (std::uint64_t v : {0ull, 127ull, 128ull, 300000ull, ~0ull}) {
        r.add(Leb128);
        kw::appendVarint(r.bytes, v);
    }
    r.add(Varint);
    kw::appendVarint(r.bytes, 3);
    r.add(Text);
    kw::appendText(r.bytes, "um texto com \xc3\xa7");
    r.add(Raw);
    kw::appendText(r.bytes, std::string("\0\x01\x02\xff", 4));
    r.add(Length);
    kw::appendVarint(r.bytes, 2);
    r.bytes.push_back(9), r.bytes.push_back(9);
    r.add(Text);
    kw::appendText(r.bytes, "");
    seeds.put("record", form(r));
    seeds.put("cut", form(r, 3));
}
