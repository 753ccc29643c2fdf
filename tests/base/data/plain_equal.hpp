// Deep comparison of plain values for tests and fuzz targets: every member
// at every level, so that a value holding stale bytes, fields or items
// beside its kind differs from a fresh one. NaNs compare equal.
#pragma once

#include "base/plain.hpp"

#include <cmath>

namespace kw::test {

inline bool samePlain(const Plain& a, const Plain& b) {
    bool number = (std::isnan(a.number) && std::isnan(b.number)) ||
                  (a.number == b.number && std::signbit(a.number) == std::signbit(b.number));
    if (a.kind != b.kind || a.lossy != b.lossy || a.boolean != b.boolean || !number ||
        a.text != b.text || a.fields.size() != b.fields.size() || a.items.size() != b.items.size())
        return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].name != b.fields[i].name ||
            !samePlain(a.fields[i].value, b.fields[i].value))
            return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!samePlain(a.items[i], b.items[i])) return false;
    return true;
}

} // namespace kw::test
