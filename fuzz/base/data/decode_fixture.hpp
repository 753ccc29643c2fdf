// The decode target's fixture definition, which uses every kind: an alias,
// enums of both signs, nested and empty records, optional, listed and
// conditional fields, and three messages. Its seed maker encodes values of it.
#pragma once

#include "base/data/systems.hpp"
#include "tools/databuild/lib/databuild.hpp"

#include <cstdlib>

namespace kwfuzz {

inline constexpr char decodeFixtureSource[] = R"(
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

inline const kw::data::Systems& decodeFixture() {
    static kw::data::Systems s = [] {
        kw::data::Systems built;
        kw::Bytes bytes;
        std::string error;
        if (!kw::databuild::buildSystems("fixture", decodeFixtureSource, bytes, error) ||
            !built.parse(bytes, error))
            std::abort();
        return built;
    }();
    return s;
}

} // namespace kwfuzz
