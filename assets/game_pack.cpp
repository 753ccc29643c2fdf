// The game pack and the reading of "pack:" names and plain paths.
#include "assets/game_pack.hpp"

#include <cstdio>
#include <memory>

namespace kr::assets {

namespace {

// Gives the program one way to read files from two places: names with this prefix come from the
// shared pack, others from the disk. exists and readFile both choose through packEntryName.
// moduleList returns its names with the prefix on, so they can go straight back into readFile.
constexpr std::string_view kPrefix = "pack:";

bool readPlainFile(const std::filesystem::path& path, std::string& contents) {
    std::error_code ec;
    // On Linux fopen can open a directory for reading, so directories are turned away beforehand.
    if (std::filesystem::is_directory(path, ec)) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return false;
    std::string data;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) data.append(buf, n);
    if (std::ferror(f.get())) return false;
    // Swapped in after the whole file has been read, so a failure leaves the caller's text as it
    // was.
    contents.swap(data);
    return true;
}

} // namespace

kw::PackReader& gamePack() {
    // Built on the first call and shared by all callers; openGameFile opens this same object.
    static kw::PackReader pack;
    return pack;
}

bool openGameFile(const std::string& path) { return gamePack().open(path); }

bool packEntryName(std::string_view name, std::string& entry) {
    // `entry` is left alone when the prefix is missing. Otherwise "pack:ui\main.lua" gives
    // "ui/main.lua".
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    entry.assign(name.substr(kPrefix.size()));
    for (char& c : entry)
        if (c == '\\') c = '/';
    return true;
}

bool exists(std::string_view name) {
    std::string entry;
    if (packEntryName(name, entry)) return gamePack().find(entry) != nullptr;
    std::error_code ec;
    // With the error code the test does not throw; a path that cannot be examined counts as
    // absent.
    return std::filesystem::is_regular_file(utf8ToPath(name), ec);
}

bool readFile(std::string_view name, std::string& contents) {
    std::string entry;
    if (!packEntryName(name, entry)) return readPlainFile(utf8ToPath(name), contents);
    kw::Bytes bytes;
    if (!gamePack().read(entry, bytes)) return false;
    contents.assign(bytes.begin(), bytes.end());
    return true;
}

std::vector<std::string> moduleList(std::string_view listName) {
    std::vector<std::string> names;
    std::string text;
    // A list that cannot be read gives the same empty result as a list without names.
    if (!readFile(std::string(kPrefix) + std::string(listName), text)) return names;
    std::string_view rest = text;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")
        rest.remove_prefix(3); // a byte-order mark is not a name
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        // Blank lines are skipped, and so are comments, but the # must be the first character:
        // leading spaces are not trimmed.
        if (line.empty() || line.front() == '#') continue;
        names.push_back(std::string(kPrefix) + std::string(line));
    }
    return names;
}

} // namespace kr::assets
