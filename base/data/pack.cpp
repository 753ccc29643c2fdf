// Opening the data pack: the definition entry (kind 2, "systems") and the
// table entries (kind 1, "data/" and the table's name); other entries are
// passed over.
#include "base/data/pack.hpp"

#include <algorithm>

namespace kw::data {

namespace {

constexpr std::uint8_t kindTable = 1;
constexpr std::uint8_t kindSystems = 2;
constexpr std::string_view tablePrefix = "data/";

bool failWith(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

} // namespace

// Resets only what this class adds; the base reader's entries stay as they are.
void Pack::drop() {
    digest = 0;
    systems.clear();
    tables_.clear();
    withTables_ = false;
}

// The caller has already matched the prefix, so the name "data/items" is stored as "items".
bool Pack::readTable(const PackEntry& e, std::string_view path, std::string& error) {
    std::string name = e.name.substr(tablePrefix.size());
    // Entered before the check below, so that tableNames() lists the tables even when their
    // contents are not read.
    Table& table = tables_[name];
    if (!withTables_) return true;
    Bytes bytes;
    std::string why;
    if (!readEntry(e, bytes))
        return failWith(error, std::string(path) + ": the table '" + name + "' is damaged");
    if (!table.parse(std::move(bytes), why))
        return failWith(error, std::string(path) + ": the table '" + name + "': " + why);
    return true;
}

bool Pack::open(std::string_view path, std::string& error, bool readTables) {
    drop();
    if (!PackReader::open(path)) return failWith(error, std::string(path) + ": not a pack");
    // Must follow drop(), which clears the flag, and precede the loop, where readTable() tests it.
    withTables_ = readTables;
    for (const PackEntry& e : entries) {
        bool ok = true;
        if (e.kind == kindSystems && e.name == "systems") {
            if (!readEntry(e, systems))
                ok = failWith(error, std::string(path) + ": the entry 'systems' is damaged");
        } else if (e.kind == kindTable && e.name.size() >= tablePrefix.size() &&
                   e.name.starts_with(tablePrefix)) {
            ok = readTable(e, path, error);
        }
        // The first bad entry ends the loop, and tables already read go too, so a failed open
        // leaves nothing half loaded.
        if (!ok) {
            drop();
            return false;
        }
    }
    // Qualified because the field digest hides the base's function of that name.
    digest = PackReader::digest();
    return true;
}

const Table* Pack::table(std::string_view name) const {
    // Without this, a pack opened without tables would hand out the unparsed placeholders that
    // readTable() left.
    if (!withTables_) return nullptr;
    auto it = tables_.find(name);
    return it == tables_.end() ? nullptr : &it->second;
}

std::vector<std::string_view> Pack::tableNames() const {
    // The views point into the map's keys, so they last only until the next open() or the pack's
    // end.
    std::vector<std::string_view> names;
    names.reserve(tables_.size());
    for (const auto& [name, table] : tables_) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kw::data
