// Writer of the `KROB` object table, the form ObjectTable::read reads.
#pragma once

#include "assets/object_table.hpp"
#include "base/bytes.hpp"

namespace kr::assetbuild {

// The table's counts, pages, objects and rectangles as an "objects" entry of
// version 2 (without frameMs, animFlags and artScale) or 3. The total is the
// number of objects; the counts are written as they stand.
kw::Bytes writeObjectTable(const assets::ObjectTable& table, std::uint32_t version = 3);

// Byte offsets inside the entry, for tools and tests that patch one field.
constexpr std::size_t kObjectsOffset = 36;
constexpr std::size_t objectRecordSize(std::uint32_t version) { return version == 2 ? 48 : 52; }

} // namespace kr::assetbuild
