// The file source and its creature file. The creature file is UTF-8 text, one
// record a line; a line is a record only when its second character is a
// space, and its first says which:
//
//   T id word look c1 c2 c3 c4 addons n1 n2 n3 n4 n5 name...
//   P id x y floor facing
//
// The word and n1..n5 are read and not used; the name is the rest of the line
// after n5 without its leading blanks. Any other line is skipped, and so is a
// record whose numbers do not all read. A carriage return before the line
// feed is dropped, so files saved with CR LF read the same.
#include "world/file_source.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace kr::world {

namespace {

struct CreatureType {
    std::uint16_t look = 0;
    std::uint32_t colors = 0;
    std::uint8_t addons = 0;
    std::uint32_t name = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits a line into blank-separated fields, left to right.
struct Fields {
    std::string_view rest;

    std::string_view next() {
        std::size_t i = 0;
        while (i < rest.size() && isBlank(rest[i])) ++i;
        std::size_t j = i;
        while (j < rest.size() && !isBlank(rest[j])) ++j;
        std::string_view word = rest.substr(i, j - i);
        rest.remove_prefix(j);
        return word;
    }
    // A decimal integer with an optional sign, into 64 bits.
    bool integer(std::int64_t& v) {
        std::string_view w = next();
        if (!w.empty() && w[0] == '+') {
            w.remove_prefix(1);
            if (!w.empty() && w[0] == '-') return false;
        }
        auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        return ec == std::errc() && end == w.data() + w.size();
    }
    bool integers(std::int64_t* v, int n) {
        for (int i = 0; i < n; ++i)
            if (!integer(v[i])) return false;
        return true;
    }
};

struct CreatureReader {
    std::vector<FileSource::Placement>& placements;
    std::string& nameText;
    std::vector<std::uint32_t>& nameEnds;
    std::map<std::int64_t, CreatureType> types;

    void typeLine(Fields f) {
        std::int64_t id = 0, n[11];
        if (!f.integer(id) || f.next().empty() || !f.integers(n, 11)) return;
        // A line that ends right after its last number has no name and
        // defines nothing; one with blanks after it has an empty name.
        if (f.rest.empty()) return;
        std::string_view name = f.rest;
        while (!name.empty() && isBlank(name.front())) name.remove_prefix(1);
        CreatureType t;
        t.look = std::uint16_t(n[0] & 0xFFFF);
        for (int i = 0; i < 4; ++i) t.colors |= std::uint32_t(n[1 + i] & 0xFF) << (8 * i);
        t.addons = std::uint8_t(n[5] & 0xFF);
        t.name = std::uint32_t(nameEnds.size());
        nameText.append(name);
        nameEnds.push_back(std::uint32_t(nameText.size()));
        types[id] = t;
    }

    void placeLine(Fields f) {
        std::int64_t v[5];
        if (!f.integers(v, 5)) return;
        auto it = types.find(v[0]);
        if (it == types.end() || !validTile(v[1], v[2], v[3])) return;
        const CreatureType& t = it->second;
        FileSource::Placement p;
        p.look = t.look;
        p.colors = t.colors;
        p.addons = t.addons;
        p.x = std::uint16_t(v[1]);
        p.y = std::uint16_t(v[2]);
        p.floor = std::uint8_t(v[3]);
        p.facing = std::uint8_t(v[4] & 3);
        p.name = t.name;
        placements.push_back(p);
    }

    void line(std::string_view s) {
        if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
        if (s.size() < 2 || s[1] != ' ') return;
        if (s[0] == 'T') typeLine({s.substr(2)});
        if (s[0] == 'P') placeLine({s.substr(2)});
    }
};

std::uint64_t keyOf(const FileSource::Placement& p) { return placementKey(p.x, p.y, p.floor); }

} // namespace

bool FileSource::load(std::string_view mapPath, std::string_view creaturesPath,
                      std::string& error) {
    if (!world_.open(mapPath, error)) return false;
    creatures = !creaturesPath.empty();
    return !creatures || readCreatures(creaturesPath, error);
}

bool FileSource::readCreatures(std::string_view path, std::string& error) {
    parseCreatures({});
    std::error_code ec;
    std::filesystem::path p{std::string(path)};
    std::ifstream in(p, std::ios::binary);
    if (!std::filesystem::is_regular_file(p, ec) || !in) {
        error = "cannot open the creature file " + std::string(path);
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot open the creature file " + std::string(path);
        return false;
    }
    parseCreatures(text);
    return true;
}

void FileSource::parseCreatures(std::string_view text) {
    placements_.clear();
    nameText_.clear();
    nameEnds_.clear();
    first_.clear();
    CreatureReader reader{placements_, nameText_, nameEnds_, {}};
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        reader.line(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    index();
}

void FileSource::index() {
    std::stable_sort(placements_.begin(), placements_.end(),
                     [](const Placement& a, const Placement& b) { return keyOf(a) < keyOf(b); });
    first_.reserve(placements_.size());
    for (std::size_t i = 0; i < placements_.size(); ++i)
        first_.emplace(keyOf(placements_[i]), std::uint32_t(i));
}

std::string_view FileSource::name(std::uint32_t index) const {
    if (index >= nameEnds_.size()) return {};
    std::uint32_t begin = index == 0 ? 0 : nameEnds_[index - 1];
    return std::string_view(nameText_).substr(begin, nameEnds_[index] - begin);
}

std::span<const FileSource::Placement> FileSource::placementsAt(int x, int y, int z) const {
    if (x < 0 || y < 0 || z < 0) return {};
    auto it = first_.find(placementKey(std::uint32_t(x), std::uint32_t(y), std::uint32_t(z)));
    if (it == first_.end()) return {};
    std::size_t begin = it->second, end = begin;
    while (end < placements_.size() && placements_[end].x == x && placements_[end].y == y &&
           placements_[end].floor == z)
        ++end;
    return {placements_.data() + begin, end - begin};
}

bool FileSource::chunk(int cx, int cy, int z, Chunk& out) {
    return world_.readChunk(cx, cy, z, out);
}

void FileSource::creaturesAt(int x, int y, int z, std::vector<CreatureView>& out) {
    if (!creatures) return;
    for (const Placement& p : placementsAt(x, y, z)) {
        CreatureView v;
        v.look = p.look;
        v.outfit.colors = p.colors;
        v.outfit.addons = p.addons;
        v.facing = p.facing;
        v.name = name(p.name);
        out.push_back(v);
    }
}

} // namespace kr::world
