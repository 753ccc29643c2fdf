// The world-map pack. Its index entry "worldmap/index" (little-endian):
//
//   0  4      magic "KRWM"
//   4  2      u16 version, 1
//   6  1      byte, 8
//   7  1      level count, 1 to 8
//   8  1      entry count n
//   9  9 x n  entries: byte floor, then four i16
//
// Bytes after the last entry are ignored. A block is the entry
// "worldmap/<level>/<floor>/<bx>_<by>" of exactly 65536 bytes, 256 rows of
// 256 palette indices (255 nothing drawn); one byte of level L stands for up
// to 2^L tiles on a side.
#include "world/world_map.hpp"

#include "world/block_copy.hpp"

#include <algorithm>

namespace kr::world {

namespace {

std::uint64_t blockKey(int level, int floor, int bx, int by) {
    std::uint64_t fl = (std::uint64_t(floor) & 0xFF) | (std::uint64_t(level) & 0xFF) << 8;
    return fl << 40 | (std::uint64_t(bx) & 0xFFFFF) << 20 | (std::uint64_t(by) & 0xFFFFF);
}

} // namespace

bool WorldMap::open(std::string_view path, std::string& error) {
    loaded_ = false;
    cache_.clear();
    if (!pack_.open(path)) {
        error = "cannot read the pack " + std::string(path);
        return false;
    }
    kw::Bytes index;
    if (!pack_.read("worldmap/index", index) || !readIndex(index)) {
        error = std::string(path) + " has no world map";
        return false;
    }
    loaded_ = true;
    return true;
}

bool WorldMap::readIndex(kw::ByteView bytes) {
    kw::Reader in(bytes);
    if (kw::asText(in.readSpan(4)) != "KRWM" || in.readU16() != 1 || in.readU8() != 8 ||
        in.failed())
        return false;
    int levels = in.readU8();
    std::size_t n = in.readU8();
    std::vector<IndexEntry> entries(n);
    for (IndexEntry& e : entries) {
        e.floor = in.readU8();
        for (std::int16_t& v : e.numbers) v = std::int16_t(in.readU16());
    }
    if (in.failed() || levels < 1 || levels > 8) return false;
    levels_ = levels;
    entries_ = std::move(entries);
    return true;
}

std::string WorldMap::blockName(int level, int floor, int bx, int by) {
    return "worldmap/" + std::to_string(level) + "/" + std::to_string(floor) + "/" +
           std::to_string(bx) + "_" + std::to_string(by);
}

const std::vector<std::uint8_t>& WorldMap::block(int level, int floor, int bx, int by) {
    static const std::vector<std::uint8_t> kNone;
    if (level < 0 || level > 255 || floor < 0 || floor > 255) return kNone; // beyond the key
    std::uint64_t key = blockKey(level, floor, bx, by);
    if (std::vector<std::uint8_t>* b = cache_.find(key)) return *b;
    bool fresh;
    std::vector<std::uint8_t>& b = cache_.insert(key, fresh);
    b.clear();
    if (loaded_ && bx >= 0 && by >= 0) {
        if (pack_.read(blockName(level, floor, bx, by), b) && b.size() == kBlockBytes)
            ++pieces_;
        else
            b.clear(); // missing or of another size: nothing drawn, not asked again
    }
    return b;
}

void WorldMap::copyRect(int level, int floor, int x0, int y0, int w, int h,
                        std::vector<std::uint8_t>& out) {
    if (!sizeRect(w, h, kMaxRectCells, 255, out) || !loaded_) return;
    auto has = std::find_if(entries_.begin(), entries_.end(),
                            [floor](const IndexEntry& e) { return e.floor == floor; });
    if (has == entries_.end()) return; // the floor has no map
    // Block numbers are 20 bits in the cache key; none lies beyond them.
    copyBlocks(x0, y0, w, h, kBlockSide, 0xFFFFF, out, [&](std::int64_t bx, std::int64_t by) {
        const std::vector<std::uint8_t>& b = block(level, floor, int(bx), int(by));
        return b.empty() ? nullptr : b.data();
    });
}

int worldMapLevel(int tilesPerCell) {
    int level = 0;
    for (std::int64_t reach = 1; reach < tilesPerCell && level < 30; reach *= 2) ++level;
    return level;
}

} // namespace kr::world
