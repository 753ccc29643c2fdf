// Readers of the named fields of plain values made from script tables, as
// the scene and sky functions take them: a missing key or one of the wrong
// kind gives the default, numbers are held to their ranges (NaN counts as
// missing), texts are the text of the value.
#pragma once

#include "base/plain.hpp"
#include "base/script/call.hpp"
#include "base/script/engine.hpp"
#include "base/script/integer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace kr::script::fields {

// The number of a key, or null when it is missing, no number or NaN.
inline const double* number(const kw::Plain& t, std::string_view key) {
    const kw::Plain* p = t.kind == kw::Plain::Table ? t.find(key) : nullptr;
    return p && p->kind == kw::Plain::Number && !std::isnan(p->number) ? &p->number : nullptr;
}

// The number held to lo..hi, or the default.
inline double clamped(const kw::Plain& t, std::string_view key, double lo, double hi, double def) {
    const double* n = number(t, key);
    return n ? std::clamp(*n, lo, hi) : def;
}

// The same, only for finite numbers.
inline double finite(const kw::Plain& t, std::string_view key, double lo, double hi, double def) {
    const double* n = number(t, key);
    return n && std::isfinite(*n) ? std::clamp(*n, lo, hi) : def;
}

inline bool flag(const kw::Plain& t, std::string_view key) {
    const kw::Plain* p = t.kind == kw::Plain::Table ? t.find(key) : nullptr;
    return p && p->kind == kw::Plain::Boolean && p->boolean;
}

// A key's text; a value that is no text gives the empty text.
inline std::string text(const kw::Plain& t, std::string_view key) {
    const kw::Plain* p = t.kind == kw::Plain::Table ? t.find(key) : nullptr;
    return p && p->kind == kw::Plain::Text ? std::string(p->text) : std::string();
}

// A whole number of an argument, truncated; a value outside lo..hi (NaN,
// infinities and huge numbers too) gives lo - 1 or hi + 1, which a range
// test then refuses.
inline std::int64_t argInteger(const kw::script::Call& c, int i, std::int64_t lo, std::int64_t hi) {
    return kw::script::toInteger(c.number(i, 0), lo - 1, hi + 1, lo - 1);
}

// Argument i as a plain value; false after failing the call with the
// prefix and the conversion's text.
template <class Host>
bool plainArg(Host& host, kw::script::Call& c, int i, const char* prefix, kw::Plain& out) {
    std::string error;
    if (host.engine().toPlain(c.arg(i), out, error)) return true;
    c.fail(prefix + error);
    return false;
}

} // namespace kr::script::fields
