// Script values made from fuzz input for the game functions' targets: the
// byte cursor and the plain values (nil, booleans, raw doubles with NaN and
// infinities, small and chosen numbers, texts of raw bytes and chosen words).
#pragma once

#include "base/script/value.hpp"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace fuzzvalues {

struct Bytes {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t next() { return n ? (--n, *p++) : 0; }
};

// Kinds 0 to 6 of `kind` make a plain value into `out`; any other kind is
// the caller's (tables), and false.
inline bool plainValue(Bytes& b, unsigned kind, std::span<const double> numbers,
                       std::span<const char* const> words, std::size_t longestText,
                       kw::script::Value& out) {
    using kw::script::Value;
    switch (kind) {
    case 0:
        out = {};
        return true;
    case 1:
        out = Value::fromBool(b.next() & 1);
        return true;
    case 2: {
        double d = 0;
        std::uint8_t raw[8];
        for (auto& r : raw) r = b.next();
        std::memcpy(&d, raw, 8);
        out = Value(d);
        return true;
    }
    case 3:
        out = Value(double(std::int8_t(b.next())));
        return true;
    case 4:
        out = Value(numbers[b.next() % numbers.size()]);
        return true;
    case 5: {
        std::string s(b.next() % (longestText + 1), 'a');
        for (char& c : s) c = char(b.next());
        out = Value(s);
        return true;
    }
    case 6:
        out = Value(std::string(words[b.next() % words.size()]));
        return true;
    default:
        return false;
    }
}

} // namespace fuzzvalues
