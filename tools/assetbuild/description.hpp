// The asset builder's description of object types: a JSON text listing each
// type's kind, id, flags, box size, layers, patterns, phases, light, elevation
// and the other fields of the object table, and the sheet its sprites are cut
// from. See README.md beside this file for the keys.
#pragma once

#include "assets/object_table.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kr::assetbuild {

struct ObjectEntry {
    assets::ObjectKind kind = assets::ObjectKind::Items;
    std::uint32_t id = 0;
    std::string name;
    assets::ObjectInfo info;   // firstSprite is assigned by the builder
    std::string sheet;         // empty: every sprite empty
    std::uint32_t columns = 0; // cells a sheet row; 0: as many as the sheet is wide
};

struct Description {
    std::uint32_t version = 3;
    std::vector<ObjectEntry> objects;
};

// Largest id a description may give (gaps below it are filled with blank types).
constexpr std::uint32_t kLargestId = 1u << 20;

bool parseDescription(std::string_view text, Description& out, std::string& error);
// The description as JSON text that parseDescription reads back unchanged.
std::string writeDescription(const Description& d);

// Flag names of the description ("Ground", "Stacked", ...) and back.
bool flagByName(std::string_view name, std::uint32_t& bit);
const char* kindName(assets::ObjectKind kind);
bool kindByName(std::string_view name, assets::ObjectKind& kind);

} // namespace kr::assetbuild
