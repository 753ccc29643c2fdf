// The C++ side of the world oracle: prints what the readers make of world
// files, wire chunks and creature files as plain text lines, and writes the
// demo world, so that an independent Python reader can compare.
//   world_dump demo <demo.txt> <folder>
//   world_dump chunks <world.kwmp>      "cx cy z x y flags id:value ..." per tile
//   world_dump wire <file>...           the same per tile of each chunk file
//   world_dump creatures <file>         "x y z look colors addons facing name"
#include "tools/worldbuild/lib/demo_world.hpp"
#include "world/file_source.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace kr::world;

void printChunk(int cx, int cy, int z, const Chunk& c) {
    for (const Chunk::Tile& t : c.tiles) {
        std::printf("%d %d %d %d %d %d", cx, cy, z, t.x, t.y, t.flags);
        for (const Chunk::Item& item : c.itemsOf(t)) std::printf(" %d:%d", item.id, item.value);
        std::printf("\n");
    }
}

int chunks(const char* path) {
    WorldFile file;
    std::string error;
    if (!file.open(path, error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    std::vector<std::uint64_t> keys;
    for (const auto& [key, e] : file.index()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    Chunk c;
    for (std::uint64_t key : keys) {
        int cx = chunkKeyX(key), cy = chunkKeyY(key), z = chunkKeyZ(key);
        if (!file.readChunk(cx, cy, z, c)) std::printf("refused %d %d %d\n", cx, cy, z);
        printChunk(cx, cy, z, c);
    }
    return 0;
}

int wire(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Chunk c;
        if (!Chunk::readWire(kw::asBytes(bytes), c)) std::printf("refused %d\n", i);
        printChunk(i, 0, 0, c);
    }
    return 0;
}

int creatures(const char* path) {
    FileSource s;
    std::string error;
    if (!s.readCreatures(path, error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    for (const FileSource::Placement& p : s.placements())
        std::printf("%d %d %d %d %u %d %d %.*s\n", p.x, p.y, p.floor, p.look, p.colors, p.addons,
                    p.facing, int(s.name(p.name).size()), s.name(p.name).data());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    std::string error;
    if (command == "demo" && argc == 4) {
        if (kr::worldbuild::writeDemoWorld(argv[2], argv[3], "demo", error)) return 0;
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (command == "chunks" && argc == 3) return chunks(argv[2]);
    if (command == "wire") return wire(argc - 2, argv + 2);
    if (command == "creatures" && argc == 3) return creatures(argv[2]);
    std::fprintf(stderr, "usage: world_dump demo|chunks|wire|creatures ...\n");
    return 2;
}
