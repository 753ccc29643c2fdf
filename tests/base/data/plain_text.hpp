// Test helpers for plain values: a value from its text form (the data
// builder's value syntax), a deep comparison and a printable form for
// failure messages.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "base/plain.hpp"
#include "tools/databuild/lib/databuild.hpp"

namespace kw::test {

inline Plain plainOf(std::string_view text) {
    Plain p;
    std::string error;
    EXPECT_TRUE(databuild::readValueText("value", text, p, error)) << error << " in " << text;
    return p;
}

inline bool samePlain(const Plain& a, const Plain& b) {
    if (a.kind != b.kind || a.lossy != b.lossy) return false;
    switch (a.kind) {
    case Plain::Boolean: return a.boolean == b.boolean;
    case Plain::Number:
        return (std::isnan(a.number) && std::isnan(b.number)) ||
               (a.number == b.number && std::signbit(a.number) == std::signbit(b.number));
    case Plain::Text: return a.text == b.text;
    case Plain::Table:
        if (a.fields.size() != b.fields.size() || a.items.size() != b.items.size()) return false;
        for (std::size_t i = 0; i < a.fields.size(); ++i)
            if (a.fields[i].name != b.fields[i].name || !samePlain(a.fields[i].value, b.fields[i].value))
                return false;
        for (std::size_t i = 0; i < a.items.size(); ++i)
            if (!samePlain(a.items[i], b.items[i])) return false;
        return true;
    default: return true;
    }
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
