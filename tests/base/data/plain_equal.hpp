// Deep comparison of plain values for tests and fuzz targets: kinds, field
// names and order, items, and numbers bit for bit up to NaN payloads.
#pragma once

#include <cmath>

#include "base/plain.hpp"

namespace kw::test {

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

} // namespace kw::test
