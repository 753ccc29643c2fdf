// Test helpers: bytes from spaced hexadecimal, a plain value from its text
// form (the data builder's value syntax) and a printable form of a value.
#pragma once

#include "base/bytes.hpp"
#include "base/plain.hpp"
#include "tests/base/data/plain_equal.hpp"
#include "tools/databuild/lib/databuild.hpp"

#include <charconv>
#include <gtest/gtest.h>
#include <string>

namespace kw::test {

// Bytes from hexadecimal digits; spaces between them are only for reading.
inline Bytes bytesOf(std::string_view hex) {
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    Bytes b = hexDecode(digits);
    EXPECT_EQ(b.size() * 2, digits.size()) << hex;
    return b;
}

inline Plain plainOf(std::string_view text) {
    Plain p;
    std::string error;
    EXPECT_TRUE(databuild::readValueText("value", text, p, error)) << error << " in " << text;
    return p;
}

inline std::string showPlain(const Plain& p) {
    switch (p.kind) {
    case Plain::Nil:
        return "nil";
    case Plain::Boolean:
        return p.boolean ? "true" : "false";
    case Plain::Number: {
        char b[40];
        return std::string(b, std::to_chars(b, b + sizeof b, p.number).ptr);
    }
    case Plain::Text:
        return "\"" + p.text + "\"";
    default: {
        std::string s = "{";
        for (const Plain::Field& f : p.fields) s += " " + f.name + " = " + showPlain(f.value) + ",";
        for (const Plain& i : p.items) s += " " + showPlain(i) + ",";
        return s + (p.lossy ? " lossy }" : " }");
    }
    }
}

} // namespace kw::test
