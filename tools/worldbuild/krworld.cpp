// krworld: writes world files, creature files, server chunk encodings and
// world-map packs.
//   krworld demo <demo.txt> <folder> [name]     the demo world and its world
//                                               map (name "demo")
//   krworld build <source.txt> <out.kwmp> <out.creatures>
//   krworld wire <world.kwmp> <cx> <cy> <floor> <out>
//   krworld worldmap <world.kwmp> <asset pack> <out.pack> [levels]
#include "assets/object_table.hpp"
#include "base/replace_file.hpp"
#include "tools/worldbuild/lib/demo_world.hpp"
#include "tools/worldbuild/lib/world_map_builder.hpp"
#include "world/world_file.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace kr::worldbuild;

// Picks one of four commands by name and argument count and hands it the operands alone. Each
// command reads and checks its input before it writes output, and reports through failed, so that
// a broken input exits with 1 and a wrong command line with 2. Files are written by replaceFile or
// by the pack writer.
int usage() {
    std::fputs("usage: krworld demo <demo.txt> <folder> [name]\n"
               "       krworld build <source.txt> <out.kwmp> <out.creatures>\n"
               "       krworld wire <world.kwmp> <cx> <cy> <floor> <out>\n"
               "       krworld worldmap <world.kwmp> <asset pack> <out.pack> [levels 1-8]\n",
               stderr);
    return 2;
}

// Returns the exit code so that a command can print its reason and leave in one statement.
int failed(const std::string& error) {
    std::fprintf(stderr, "krworld: %s\n", error.c_str());
    return 1;
}

// Binary mode keeps the bytes as they are on platforms that would translate line ends.
bool readText(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The whole text must be a number: for "7a" the end pointer stops at the letter and the result is
// false. A minus sign is accepted, so callers check the range.
bool number(const char* s, int& v) {
    std::string_view w(s);
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    return ec == std::errc() && end == w.data() + w.size();
}

// Here argv[0] is the source and argv[1] and argv[2] are the outputs. The source is parsed in full
// first, so an error in it leaves both existing files alone.
int build(char** argv) {
    std::string text, error;
    WorldSource src;
    if (!readText(argv[0], text, error)) return failed(error);
    if (!readWorldText(text, src, error)) return failed(std::string(argv[0]) + ": " + error);
    std::string creatures = src.creatureFile();
    if (!kw::replaceFile(argv[1], src.world.worldFile(), error) ||
        !kw::replaceFile(argv[2], kw::asBytes(creatures), error))
        return failed(error);
    return 0;
}

int wire(char** argv) {
    kr::world::WorldFile file;
    std::string error;
    int cx, cy, z;
    // Checked before the file is opened, so a mistyped coordinate shows the usage and exits with 2
    // even when the world file is missing as well.
    if (!number(argv[1], cx) || !number(argv[2], cy) || !number(argv[3], z)) return usage();
    if (!file.open(argv[0], error)) return failed(error);
    kr::world::Chunk chunk;
    if (!file.readChunk(cx, cy, z, chunk)) return failed("the world file has no such chunk");
    if (!kw::replaceFile(argv[4], encodeWire(chunk), error)) return failed(error);
    return 0;
}

// The world map of a world file, coloured by the asset pack's object table.
int worldMap(int argc, char** argv) {
    int levels = 4;
    // argc counts operands only, so 4 means that the optional level count was given; without it
    // the default of 4 levels stands.
    if (argc == 4 && (!number(argv[3], levels) || levels < 1 || levels > 8)) return usage();
    kr::world::WorldFile file;
    std::string error;
    if (!file.open(argv[0], error)) return failed(error);
    World world;
    if (!readWorld(file, world)) return failed(std::string(argv[0]) + " has a broken chunk");
    kw::PackReader assets;
    kw::Bytes bytes;
    kr::assets::ObjectTable objects;
    if (!assets.open(argv[1]) || !assets.read("objects", bytes) || !objects.read(bytes))
        return failed(std::string(argv[1]) + " has no object table this builder can read");
    // The pack is filled in memory and written last, so a map that cannot be added leaves no
    // output.
    kw::packer::PackWriter pack;
    if (!addWorldMap(drawWorldMap(world, objects, levels), levels, pack, error) ||
        !pack.write(argv[2], false, error))
        return failed(error);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    std::string error;
    // The counts include the program and the command name: demo with two operands has argc 4. A
    // known command with a wrong count falls through to the usage.
    if (command == "demo" && (argc == 4 || argc == 5)) {
        if (!writeDemoWorld(argv[2], argv[3], argc == 5 ? argv[4] : "demo", error))
            return failed(error);
        return 0;
    }
    if (command == "build" && argc == 5) return build(argv + 2);
    if (command == "wire" && argc == 7) return wire(argv + 2);
    // Drops the two leading names from both the count and the array, so that "worldmap a b c 6"
    // arrives as four operands.
    if (command == "worldmap" && (argc == 5 || argc == 6)) return worldMap(argc - 2, argv + 2);
    return usage();
}
