// kw::data::Pack: the data pack, a pack file that carries the game-system
// definition in the entry "systems" and data tables under "data/". Opening
// it keeps the definition's bytes and reads and checks every table.
#pragma once

#include "base/bytes.hpp"
#include "base/data/name_map.hpp"
#include "base/data/table.hpp"
#include "base/pack.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kw::data {

class Pack : public PackReader {
  public:
    // Opens the pack at path (UTF-8), keeps "systems" and, with readTables,
    // reads and checks every table. On failure error names the path and the
    // fault, digest is 0 and no definition or table is offered.
    bool open(std::string_view path, std::string& error, bool readTables);

    // The table of that name; none when the pack was opened without tables.
    const Table* table(std::string_view name) const;
    // The names of all tables found at open, sorted by their bytes.
    std::vector<std::string_view> tableNames() const;
    bool withTables() const { return withTables_; }

    std::uint64_t digest = 0; // the pack reader's digest once open
    Bytes systems;            // the whole entry "systems"; empty when none

  private:
    bool readTable(const PackEntry& entry, std::string_view path, std::string& error);
    void drop();

    NameMap<Table> tables_;
    bool withTables_ = false;
};

} // namespace kw::data
