// Script values made from fuzz input for the game functions' targets: the
// byte cursor, the plain values (nil, booleans, raw doubles with NaN and
// infinities, small and chosen numbers, texts of raw bytes and chosen words),
// table fields, the empty module whose `kr` table the calls go through, and
// the call that stops the run on a refusal that is not the function's own.
// value_writer.hpp writes the bytes these read back, for the seed makers.
#pragma once

#include "base/script/engine.hpp"
#include "fuzz/seeds/scratch_folder.hpp"
#include "script/host.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzzvalues {

using kw::script::Value;

// The input; reads past its end give 0.
struct Bytes {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t next() { return n ? (--n, *p++) : 0; }
};

// What a value's first byte (modulo the target's count of kinds) makes; the
// kinds from `FirstTable` on are the target's tables.
enum Kind : unsigned {
    Nil,
    Boolean,      // bit 0 of the next byte
    RawNumber,    // the next 8 bytes as a double
    SmallNumber,  // the next byte as a signed integer
    ChosenNumber, // the next byte picks one of `numbers`
    RawText,      // a length byte (modulo longestText + 1), then the bytes
    ChosenWord,   // the next byte picks one of `words`
    FirstTable
};

// The numbers and words a target picks from, and its longest raw text.
struct Vocabulary {
    std::span<const double> numbers;
    std::span<const char* const> words;
    std::size_t longestText;
};

// The plain value of `kind` into `out`; false for a table kind (the caller's).
inline bool plainValue(Bytes& b, unsigned kind, const Vocabulary& v, Value& out) {
    switch (kind) {
    case Nil:
        out = {};
        return true;
    case Boolean:
        out = Value::fromBool(b.next() & 1);
        return true;
    case RawNumber: {
        double d = 0;
        std::uint8_t raw[8];
        for (auto& r : raw) r = b.next();
        std::memcpy(&d, raw, 8);
        out = Value(d);
        return true;
    }
    case SmallNumber:
        out = Value(double(std::int8_t(b.next())));
        return true;
    case ChosenNumber:
        out = Value(v.numbers[b.next() % v.numbers.size()]);
        return true;
    case RawText: {
        std::string s(b.next() % (v.longestText + 1), 'a');
        for (char& c : s) c = char(b.next());
        out = Value(s);
        return true;
    }
    case ChosenWord:
        out = Value(std::string(v.words[b.next() % v.words.size()]));
        return true;
    default:
        return false;
    }
}

// Stores `value` under `key`, a table by its reference.
inline void setField(kw::script::Engine& e, const kw::script::Ref& table, const char* key,
                     const Value& value) {
    if (value.kind == Value::Table)
        e.setRef(table, key, value.ref);
    else
        e.set(table, key, value);
}

// Loads a module `name` of an empty main.lua from a folder of this process
// and gives the `kr` table it sees; the run stops when it does not load.
inline kw::script::Ref loadEmptyModule(kr::script::Host& host, const std::string& name) {
    static const fuzzseeds::ScratchFolder scratch(name);
    const std::filesystem::path folder = scratch.path / name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "main.lua") << "";
    std::string error;
    if (!host.addModule(folder.string(), error) || !host.loadWith(name, error)) __builtin_trap();
    return host.engine().getPath(host.module(name)->environment, "kr").ref;
}

// Calls kr.`name`; a refusal must carry `own` (the function's text) or say
// that memory ran out, any other failure stops the run.
inline void callChecked(kr::script::Host& host, const kw::script::Ref& kr, const char* name,
                        const std::vector<Value>& args, std::string_view own) {
    Value f = host.engine().getPath(kr, name);
    if (f.kind != Value::Function) __builtin_trap();
    std::string error;
    if (host.engine().call(f.ref, args, error)) return;
    if (error.find(own) == std::string::npos &&
        error.find("not enough memory") == std::string::npos)
        __builtin_trap();
}

} // namespace fuzzvalues
