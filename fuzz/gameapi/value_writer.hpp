// The seed makers' side of fuzz_values.hpp: values as a maker means them
// (`Shape`) and the writer of the bytes the targets read back into them.
// Plain values take the shortest kind that gives them back; tables are each
// target's own, written by its maker with `byte`.
#pragma once

#include "base/bytes.hpp"
#include "fuzz/gameapi/fuzz_values.hpp"

#include <cmath>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace fuzzvalues {

// The maker cannot write what it was asked: the build stops with the reason.
[[noreturn]] inline void refuse(std::string_view why) {
    std::fprintf(stderr, "seed maker: %.*s\n", static_cast<int>(why.size()), why.data());
    std::exit(1);
}

struct Shape {
    Value::Kind kind = Value::Nil;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<std::string> keys; // of a table: keys[i] names values[i]
    std::vector<Shape> values;
    std::vector<Shape> items; // list items from 1
};

inline Shape nil() { return {}; }
inline Shape boolean(bool b) {
    Shape s;
    s.kind = Value::Boolean, s.boolean = b;
    return s;
}
inline Shape number(double n) {
    Shape s;
    s.kind = Value::Number, s.number = n;
    return s;
}
inline Shape text(std::string t) {
    Shape s;
    s.kind = Value::Text, s.text = std::move(t);
    return s;
}
inline Shape table(std::initializer_list<std::pair<const char*, Shape>> fields,
                   std::initializer_list<Shape> items = {}) {
    Shape s;
    s.kind = Value::Table;
    for (const auto& [key, value] : fields) s.keys.push_back(key), s.values.push_back(value);
    s.items = items;
    return s;
}

// A tile position: a table of x, y and z.
inline Shape place(double x, double y, double z) {
    return table({{"x", number(x)}, {"y", number(y)}, {"z", number(z)}});
}

// Where `name` stands in `names`.
inline std::uint8_t indexOf(std::span<const char* const> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size() && i < 256; ++i)
        if (name == names[i]) return static_cast<std::uint8_t>(i);
    refuse("no word " + std::string(name) + " to pick");
}

class Writer {
  public:
    explicit Writer(const Vocabulary& words) : words_(words) {}

    void byte(std::size_t b) {
        if (b > 255) refuse("a byte above 255");
        bytes.push_back(static_cast<std::uint8_t>(b));
    }

    // A value that is not a table.
    void plain(const Shape& s) {
        switch (s.kind) {
        case Value::Nil:
            return byte(Nil);
        case Value::Boolean:
            byte(Boolean);
            return byte(s.boolean ? 1 : 0);
        case Value::Number:
            return writeNumber(s.number);
        case Value::Text:
            return writeText(s.text);
        default:
            refuse("a table where a plain value was asked");
        }
    }

    kw::Bytes bytes;

  private:
    void writeNumber(double n) {
        if (n == std::trunc(n) && n >= -128 && n <= 127) {
            byte(SmallNumber);
            return byte(static_cast<std::uint8_t>(static_cast<std::int8_t>(n)));
        }
        for (std::size_t i = 0; i < words_.numbers.size() && i < 256; ++i)
            if (words_.numbers[i] == n) {
                byte(ChosenNumber);
                return byte(i);
            }
        byte(RawNumber);
        std::uint8_t raw[8];
        std::memcpy(raw, &n, 8);
        bytes.insert(bytes.end(), raw, raw + 8);
    }

    void writeText(const std::string& t) {
        for (std::size_t i = 0; i < words_.words.size() && i < 256; ++i)
            if (t == words_.words[i]) {
                byte(ChosenWord);
                return byte(i);
            }
        if (t.size() > words_.longestText)
            refuse("the text " + t + " is longer than the target reads");
        byte(RawText);
        byte(t.size());
        bytes.insert(bytes.end(), t.begin(), t.end());
    }

    Vocabulary words_;
};

struct Call {
    const char* name;
    std::vector<Shape> args;
};

// Calls as the targets read them: the byte `pick` gives for the function's
// name, the count of arguments (at most `mostArgs`), then each argument as
// `put` writes it.
template <class Pick, class Put>
requires std::invocable<Pick, std::string_view>
void writeCalls(Writer& w, std::initializer_list<Call> calls, unsigned mostArgs, Pick pick,
                Put put) {
    for (const Call& c : calls) {
        if (c.args.size() > mostArgs) refuse(std::string("too many arguments for ") + c.name);
        w.byte(pick(c.name));
        w.byte(c.args.size());
        for (const Shape& a : c.args) put(w, a, 0u);
    }
}

// The same with the functions picked by their place in `functions`.
template <class Put>
void writeCalls(Writer& w, std::initializer_list<Call> calls, unsigned mostArgs,
                std::span<const char* const> functions, Put put) {
    writeCalls(
        w, calls, mostArgs, [functions](std::string_view n) { return indexOf(functions, n); }, put);
}

} // namespace fuzzvalues
