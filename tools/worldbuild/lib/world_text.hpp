// The readable world source: item names, map characters standing for stacks
// of items, rectangles of map rows on a floor, creature types, placements and
// walking routes. The builder turns it into a world file and a creature file.
//
//   # comment                      (also blank lines)
//   item <name> <id>               an item number by name (names have no blanks)
//   legend <c> <stack>             map character c: items bottom first, each a
//                                  name or name*value; it replaces the tile
//   legend <c> + <stack>           the same, put on top of what the tile holds
//   legend <c> clear               removes the tile
//   map <x> <y> <floor>            rows of characters follow up to a line "end";
//                                  row i is y + i, column j is x + j; a blank
//                                  or a character without a legend leaves the
//                                  tile as it is
//   type <id> <kind> <look> <c1> <c2> <c3> <c4> <addons> <name...>
//   place <type> <x> <y> <floor> <facing>
//   walk <type> <floor> <x> <y> <x> <y> ...   a route walked in a loop
#pragma once

#include "tools/worldbuild/lib/world_writer.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kr::worldbuild {

// A creature walking a closed route on one floor, for servers that move the
// creatures of the demo world; the creature file carries it as a "W" line,
// which the client skips.
struct Walker {
    std::int64_t type = 0;
    int floor = 7;
    std::vector<std::pair<int, int>> route;
};

struct WorldSource {
    World world;
    std::vector<CreatureType> types;
    std::vector<CreaturePlacement> placements;
    std::vector<Walker> walkers;
    std::map<std::string, std::uint16_t> items; // by name

    // The item number of a name; 0 when it has none.
    std::uint16_t item(std::string_view name) const;
    // The creature file of the types, placements and walkers.
    std::string creatureFile() const;
};

// Reads a readable source into `into`, on top of what it holds. On failure
// the error names the line: "line 12: unknown item stone".
bool readWorldText(std::string_view text, WorldSource& into, std::string& error);

// The walkers of a creature file's "W type floor x y x y ..." lines.
std::vector<Walker> readWalkers(std::string_view creatureFile);

} // namespace kr::worldbuild
