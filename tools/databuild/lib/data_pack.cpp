// The data builder's pack output: a folder of sources (the definition
// source "systems.txt" and table sources under "data/") built and packed
// with the pack builder into a data pack.
#include "tools/databuild/lib/databuild.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kw::databuild {

namespace {

namespace fs = std::filesystem;

// Builds a source folder into entries of a pack that the caller owns and later writes. buildFolder
// takes the definition source first, then the tables in name order; addSystems and addTable
// compile one text each and add the bytes under their entry name and kind. The first failure ends
// the work, and entries added before it stay in the pack, so the caller should not write the pack
// after a false result.
constexpr std::uint8_t kindTable = 1;
constexpr std::uint8_t kindSystems = 2;

bool readSource(const fs::path& path, std::string& text, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    // A failed open leaves its mark on f, and inserting from the unopened buffer adds nothing, so
    // one test after the copy is enough to catch it.
    if (!f) {
        error = path.generic_string() + ": cannot be read";
        return false;
    }
    text = s.str();
    return true;
}

// The table sources under folder/data, as (table name, path), by name.
std::vector<std::pair<std::string, fs::path>> tableSources(const fs::path& folder,
                                                           std::string& error) {
    std::vector<std::pair<std::string, fs::path>> found;
    std::error_code ec;
    fs::path data = folder / "data";
    // A folder without "data" is no error and gives an empty list.
    if (!fs::is_directory(data, ec)) return found;
    for (fs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file() || it->path().extension() != ".txt") continue;
        // The path below data without its extension becomes the name: data/items/list.txt gives
        // "items/list", which addTable stores as "data/items/list".
        fs::path name = fs::relative(it->path(), data, ec);
        found.emplace_back(name.replace_extension().generic_string(), it->path());
    }
    if (ec) error = data.generic_string() + ": " + ec.message();
    // Directory iteration has no specified order; sorting makes the order of pack entries
    // repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

bool addSystems(packer::PackWriter& pack, std::string_view file, std::string_view text,
                const packer::EntryOptions& options, std::string& error) {
    Bytes bytes;
    return buildSystems(file, text, bytes, error) &&
           pack.add("systems", kindSystems, bytes, options, error);
}

bool addTable(packer::PackWriter& pack, std::string_view name, std::string_view file,
              std::string_view text, const packer::EntryOptions& options, std::string& error) {
    Bytes bytes;
    return buildTable(file, text, bytes, error) &&
           pack.add("data/" + std::string(name), kindTable, bytes, options, error);
}

bool buildFolder(const std::string& folder, packer::PackWriter& pack,
                 const packer::EntryOptions& options, std::string& error) {
    std::string text;
    fs::path systems = fs::path(folder) / "systems.txt";
    std::error_code ec;
    // The definition source is optional: when it does not exist, the folder yields tables alone.
    if (fs::exists(systems, ec) &&
        !(readSource(systems, text, error) &&
          addSystems(pack, systems.generic_string(), text, options, error)))
        return false;
    // tableSources reports failure through error alone, so text left in it from before would be
    // taken for a failed listing.
    error.clear();
    auto tables = tableSources(folder, error);
    if (!error.empty()) return false;
    for (const auto& [name, path] : tables)
        if (!readSource(path, text, error) ||
            !addTable(pack, name, path.generic_string(), text, options, error))
            return false;
    return true;
}

} // namespace kw::databuild
