// The data builder: writes game-system definitions ("KWMS") and data tables
// ("KRDT", numbered and named forms) from their parts or from readable text
// sources, and packs a folder of sources into a data pack. Source errors
// read "file:line: what is wrong".
#pragma once

#include "base/bytes.hpp"
#include "base/data/systems.hpp"
#include "base/plain.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kw::databuild {

using Type = data::Systems::Type;
using Message = data::Systems::Message;

// One record of a table: its names (numbered form: any number, each leading
// to it through the index; named form: exactly one) and its value.
struct Record {
    std::vector<std::string> names;
    Plain value;
};

// Binary forms. A field's condField and condBit are written as they stand;
// header bits are the reader's to work out.
Bytes writeSystems(const std::vector<Type>& types, const std::vector<Message>& messages);
void writeValue(const Plain& value, Bytes& out);
Bytes writeTable(bool numbered, const std::vector<Record>& records);

// Text sources. A definition source declares, in order:
//   alias NAME KIND
//   enum NAME KIND { VALUE ... }
//   record NAME { FIELD ... }
//   message NUMBER NAME client|server|either { FIELD ... }
// where a FIELD is one line: NAME KIND [list] [optional] [if FIELD.BIT], and
// a KIND is u8 .. bytes or the name of a type declared earlier.
bool readSystemsSource(std::string_view file, std::string_view text, std::vector<Type>& types,
                       std::vector<Message>& messages, std::string& error);
bool buildSystems(std::string_view file, std::string_view text, Bytes& out, std::string& error);

// A table source: "form numbered", "form named" or "form texts" (a named
// table of translations whose records are named by the texts they translate,
// stored under each text's 16-hex-digit 8-byte BLAKE2b key), then records
//   record [NAME ...] = VALUE
// where a VALUE is nil, true, false, a number, a "text" or a table
// { NAME = VALUE, VALUE, ... } (named fields and items; commas optional).
bool readTableSource(std::string_view file, std::string_view text, bool& numbered,
                     std::vector<Record>& records, std::string& error);
bool buildTable(std::string_view file, std::string_view text, Bytes& out, std::string& error);

// One VALUE as above, alone in the text.
bool readValueText(std::string_view file, std::string_view text, Plain& out, std::string& error);

// Data packs: the definition goes to the entry "systems" (kind 2), each table
// to "data/" + its name (kind 1).
bool addSystems(packer::PackWriter& pack, std::string_view file, std::string_view text,
                const packer::EntryOptions& options, std::string& error);
bool addTable(packer::PackWriter& pack, std::string_view name, std::string_view file,
              std::string_view text, const packer::EntryOptions& options, std::string& error);
// A folder of sources: "systems.txt" when there, and each "data/NAME.txt"
// (in subfolders too, NAME then holding "/") as the table NAME, by name.
bool buildFolder(const std::string& folder, packer::PackWriter& pack,
                 const packer::EntryOptions& options, std::string& error);

} // namespace kw::databuild
