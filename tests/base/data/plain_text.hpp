// Test helpers for plain values: a value from its text form (the data
// builder's value syntax) and a printable form for failure messages.
#pragma once

#include <charconv>
#include <string>

#include <gtest/gtest.h>

#include "base/plain.hpp"
#include "tests/base/data/plain_equal.hpp"
#include "tools/databuild/lib/databuild.hpp"

namespace kw::test {

inline Plain plainOf(std::string_view text) {
    Plain p;
    std::string error;
    EXPECT_TRUE(databuild::readValueText("value", text, p, error)) << error << " in " << text;
    return p;
}

inline std::string showPlain(const Plain& p) {
    switch (p.kind) {
    case Plain::Nil: return "nil";
    case Plain::Boolean: return p.boolean ? "true" : "false";
    case Plain::Number: {
        char b[40];
        return std::string(b, std::to_chars(b, b + sizeof b, p.number).ptr);
    }
    case Plain::Text: return "\"" + p.text + "\"";
    default: {
        std::string s = "{";
        for (const Plain::Field& f : p.fields) s += " " + f.name + " = " + showPlain(f.value) + ",";
        for (const Plain& i : p.items) s += " " + showPlain(i) + ",";
        return s + (p.lossy ? " lossy }" : " }");
    }
    }
}

} // namespace kw::test
