// Message decoder on arbitrary records of a fixture definition that uses
// every kind. The first byte picks the message. A decoded value that encodes
// again must decode to itself.
#include "base/data/systems.hpp"
#include "tests/base/data/plain_equal.hpp"
#include "tools/databuild/lib/databuild.hpp"

#include <cstdlib>

namespace {

const char source[] = R"(
alias Money u32
enum Color u8 { red green blue }
enum Tiny i8 { a b c }
record Point {
    x i16
    y varint
    z f32 optional
}
record Empty { }
record Box {
    p Point list
    e Empty
    tag str optional
}
message 0x8000 Ints either {
    a u8
    b u16
    c u32
    d u64
    e i8
    f i16
    g i32
    h i64
    i varuint
    j varint
}
message 0x8001 Mixed either {
    flags u8
    on bool
    maybe bool optional
    bits bool list
    money Money
    colour Color
    tiny Tiny optional
    extra u16 if flags.0
    more str list if flags.7
    blob bytes optional
}
message 0x8002 Nested either {
    boxes Box list
    at Point
    colours Color list optional
}
)";

const kw::data::Systems& systems() {
    static kw::data::Systems s = [] {
        kw::data::Systems built;
        kw::Bytes bytes;
        std::string error;
        if (!kw::databuild::buildSystems("fixture", source, bytes, error) ||
            !built.parse(bytes, error))
            std::abort();
        return built;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const kw::data::Systems& s = systems();
    const auto& m = s.messages()[data[0] % s.messages().size()];
    kw::Reader in(data + 1, size - 1);
    kw::Plain value;
    if (!s.decode(m.number, 1, in, value)) return 0;
    kw::Bytes wire;
    std::string error;
    if (!s.encode(m.name, 0, value, wire, error)) return 0; // u64 values may round up to 2^64
    kw::Reader again(wire);
    if (again.readLeb128() != m.number) std::abort();
    kw::Plain back;
    if (!s.decode(m.number, 1, again, back) || !again.atEnd() || !kw::test::samePlain(value, back))
        std::abort();
    return 0;
}
