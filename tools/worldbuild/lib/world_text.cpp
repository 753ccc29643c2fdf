// Reader of the readable world source (the grammar is in world_text.hpp).
#include "tools/worldbuild/lib/world_text.hpp"

#include "world/keys.hpp"

#include <charconv>
#include <string>

namespace kr::worldbuild {

namespace {

// The words are views into the line, so they last only as long as its text; typeLine also uses
// their position in it. Runs of blanks never produce an empty word, so a word's first character
// can be read without a test.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// The whole word has to be a number: "12x", an empty word and a value too large for 64 bits all
// fail. A leading minus is accepted, so callers check the range themselves.
bool number(std::string_view w, std::int64_t& v) {
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    return ec == std::errc() && end == w.data() + w.size();
}

// What a map character does to a tile: clear removes it, onTop adds the stack to its items, and
// with neither set the stack replaces them.
struct Legend {
    bool clear = false, onTop = false;
    std::vector<world::Chunk::Item> stack;
};

// Handles one line at a time and writes straight into the caller's source and error. The legend
// lasts for the whole text, so a character defined again changes only the maps that follow.
struct TextReader {
    WorldSource& src;
    std::string& error;
    std::map<char, Legend> legend;
    int lineNo = 0;

    // Returns false so that a caller can report and leave in one statement.
    bool fail(const std::string& why) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    }
    bool numbers(const std::vector<std::string_view>& w, std::size_t from, std::size_t n,
                 std::int64_t* out) {
        // This is only a lower limit; words beyond the wanted numbers are left for the caller to
        // judge.
        if (w.size() < from + n) return fail("expected " + std::to_string(n) + " numbers");
        for (std::size_t i = 0; i < n; ++i)
            if (!number(w[from + i], out[i]))
                return fail("not a number: " + std::string(w[from + i]));
        return true;
    }
    bool stackItem(std::string_view w, world::Chunk::Item& item) {
        std::int64_t value = 0;
        std::size_t star = w.find('*');
        // The star test must come first: without a star, star + 1 wraps to 0 and the name itself
        // would be parsed as the value. For "stone*3" the name is "stone" and the value 3; without
        // a star the value stays 0.
        if (star != std::string_view::npos &&
            (!number(w.substr(star + 1), value) || value < 0 || value > 0xFFFF))
            return fail("bad value in " + std::string(w));
        std::string_view name = w.substr(0, star);
        item = {src.item(name), std::uint16_t(value)};
        // Zero can stand for an unknown name because itemLine accepts no id below 100.
        return item.id != 0 || fail("unknown item " + std::string(name));
    }

    bool itemLine(const std::vector<std::string_view>& w) {
        std::int64_t id = 0;
        if (w.size() != 3 || !number(w[2], id) || id < 100 || id > 0xFFFF)
            return fail("expected item <name> <id from 100>");
        // A repeated name takes the new id. Legends read earlier keep the old one, since they
        // store ids and not names.
        src.items[std::string(w[1])] = std::uint16_t(id);
        return true;
    }
    bool legendLine(const std::vector<std::string_view>& w) {
        // The character is a single byte, matching mapRow, which looks up its row byte by byte.
        if (w.size() < 3 || w[1].size() != 1) return fail("expected legend <character> <items>");
        Legend l;
        std::size_t from = 2;
        // Moving the start past the last word skips the item loop, so the stack stays empty.
        if (w[2] == "clear")
            l.clear = true, from = w.size();
        else if (w[2] == "+")
            l.onTop = true, from = 3;
        for (std::size_t i = from; i < w.size(); ++i) {
            world::Chunk::Item item;
            if (!stackItem(w[i], item)) return false;
            l.stack.push_back(item);
        }
        if (l.stack.size() > kTileItemsMax) return fail(tooManyItems);
        // Stored only once the whole line has been accepted, so a bad line leaves the character's
        // earlier meaning in place.
        legend[w[1][0]] = std::move(l);
        return true;
    }
    // A tile's item count is one byte in every encoding.
    static constexpr std::size_t kTileItemsMax = 255;
    static constexpr const char* tooManyItems = "a tile holds at most 255 items";

    bool paint(int x, int y, int z, const Legend& l) {
        // The comma makes clearing count as success whatever erase gives back.
        if (l.clear) return src.world.erase(x, y, z), true;
        World::Tile& t = src.world.at(x, y, z);
        // Only the items are replaced; the tile's flags stay as they were.
        if (!l.onTop) t.items.clear();
        // The legend's own limit is not enough here, because "+" stacks add up over several maps:
        // 250 items and a stack of 6 are refused.
        if (t.items.size() + l.stack.size() > kTileItemsMax) return fail(tooManyItems);
        t.items.insert(t.items.end(), l.stack.begin(), l.stack.end());
        return true;
    }
    bool mapRow(std::string_view row, std::int64_t x0, std::int64_t y, std::int64_t z) {
        for (std::size_t j = 0; j < row.size(); ++j) {
            auto it = legend.find(row[j]);
            // Skipped before the position is checked, so a row may run past the world's edge as
            // long as nothing is drawn there.
            if (it == legend.end()) continue;
            std::int64_t x = x0 + std::int64_t(j);
            // Checked while the numbers still have 64 bits, before paint gets them as int.
            if (!world::validTile(x, y, z)) return fail("map reaches outside the world");
            if (!paint(int(x), int(y), int(z), it->second)) return false;
        }
        return true;
    }
    bool typeLine(const std::vector<std::string_view>& w, std::string_view line) {
        std::int64_t id = 0, n[6];
        // Words 3 to 8 are the six numbers and the name starts at word 9, hence at least ten
        // words.
        if (w.size() < 10 || !number(w[1], id) || !numbers(w, 3, 6, n))
            return fail("expected type <id> <kind> <look> <c1> <c2> <c3> <c4> <addons> <name>");
        CreatureType t;
        t.id = id;
        t.word = std::string(w[2]);
        t.look = std::uint16_t(n[0]);
        // The first colour takes the lowest byte: 1 2 3 4 becomes 0x04030201. Only the low 8 bits
        // of each number are kept, so one colour can't spill into the next.
        for (int i = 0; i < 4; ++i) t.colors |= std::uint32_t(n[1 + i] & 0xFF) << (8 * i);
        t.addons = std::uint8_t(n[5]);
        // The name is cut from the line itself, from where word 9 begins, so blanks inside it
        // survive. This needs w to have been split from this very line.
        t.name = std::string(line.substr(std::size_t(w[9].data() - line.data())));
        src.types.push_back(std::move(t));
        return true;
    }
    bool placeLine(const std::vector<std::string_view>& w) {
        std::int64_t n[5];
        if (!numbers(w, 1, 5, n)) return false;
        if (!world::validTile(n[1], n[2], n[3])) return fail("place outside the world");
        // Facing is reduced to 0 to 3, so 5 becomes 1. The type number is not looked up, so a
        // place line may come before its type line.
        src.placements.push_back({n[0], int(n[1]), int(n[2]), int(n[3]), int(n[4] & 3)});
        return true;
    }
    bool walkLine(const std::vector<std::string_view>& w) {
        std::int64_t n[2];
        // Three words precede the points, so seven words make the shortest route of two points,
        // and an odd number left over means a coordinate without its partner.
        if (!numbers(w, 1, 2, n) || w.size() < 7 || (w.size() - 3) % 2 != 0)
            return fail("expected walk <type> <floor> and two or more points");
        Walker walker{n[0], int(n[1]), {}};
        for (std::size_t i = 3; i + 1 < w.size(); i += 2) {
            std::int64_t p[2];
            if (!numbers(w, i, 2, p)) return false;
            if (!world::validTile(p[0], p[1], walker.floor)) return fail("route outside the world");
            walker.route.push_back({int(p[0]), int(p[1])});
        }
        src.walkers.push_back(std::move(walker));
        return true;
    }
    // Handles the lines that stand alone. A map line needs the lines after it as well, so
    // readWorldText takes it before calling this.
    bool line(std::string_view s) {
        std::vector<std::string_view> w = words(s);
        if (w.empty() || w[0][0] == '#') return true;
        if (w[0] == "item") return itemLine(w);
        if (w[0] == "legend") return legendLine(w);
        if (w[0] == "type") return typeLine(w, s);
        if (w[0] == "place") return placeLine(w);
        if (w[0] == "walk") return walkLine(w);
        return fail("unknown line " + std::string(w[0]));
    }
};

// Takes one line off the front of text, which shrinks with each call until it is empty. The last
// line needs no newline.
std::string_view nextLine(std::string_view& text) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Without this, "end" would not match in a text with CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

} // namespace

std::uint16_t WorldSource::item(std::string_view name) const {
    auto it = items.find(std::string(name));
    return it == items.end() ? 0 : it->second;
}

std::string WorldSource::creatureFile() const {
    // The qualified name is needed: inside this member, plain creatureFile would find the member
    // itself and not the free function.
    std::string out = worldbuild::creatureFile(types, placements);
    if (!walkers.empty()) out += "# walkers: W type floor x y x y ... (a closed route)\n";
    for (const Walker& w : walkers) {
        out += "W " + std::to_string(w.type) + ' ' + std::to_string(w.floor);
        // A walker of type 5 on floor 7 with two points gives "W 5 7 100 200 110 200", the form
        // readWalkers takes apart.
        for (auto [x, y] : w.route) out += ' ' + std::to_string(x) + ' ' + std::to_string(y);
        out += '\n';
    }
    return out;
}

// Reading stops at the first bad line, and what was read before it stays in the source.
bool readWorldText(std::string_view text, WorldSource& into, std::string& error) {
    TextReader r{into, error, {}, 0};
    while (!text.empty()) {
        std::string_view s = nextLine(text);
        ++r.lineNo;
        std::vector<std::string_view> w = words(s);
        if (w.empty() || w[0] != "map") {
            if (!r.line(s)) return false;
            continue;
        }
        std::int64_t at[3];
        if (!r.numbers(w, 1, 3, at)) return false;
        // Rows are taken raw, so "#" and blank lines are map rows here and still move y on by one.
        for (std::int64_t y = at[1];; ++y) {
            if (text.empty()) return r.fail("map without end");
            std::string_view row = nextLine(text);
            ++r.lineNo;
            // The match is exact: "end" with a blank before or after it is read as a map row.
            if (row == "end") break;
            if (!r.mapRow(row, at[0], y, at[2])) return false;
        }
    }
    return true;
}

std::vector<Walker> readWalkers(std::string_view text) {
    std::vector<Walker> out;
    while (!text.empty()) {
        std::vector<std::string_view> w = words(nextLine(text));
        // Lines of other kinds share the creature file, so anything that isn't a full W line is
        // skipped and not reported.
        if (w.size() < 7 || w[0] != "W" || (w.size() - 3) % 2 != 0) continue;
        std::vector<std::int64_t> n(w.size() - 1);
        bool ok = true;
        // Numbers sit one place lower than their words, since the "W" is left out: type at 0,
        // floor at 1, points from 2.
        for (std::size_t i = 1; i < w.size(); ++i) ok = ok && number(w[i], n[i - 1]);
        if (!ok) continue;
        Walker walker{n[0], int(n[1]), {}};
        for (std::size_t i = 2; i + 1 < n.size(); i += 2)
            walker.route.push_back({int(n[i]), int(n[i + 1])});
        out.push_back(std::move(walker));
    }
    return out;
}

} // namespace kr::worldbuild
