// Chunks made by the test server's encoders, packed, with their content
// hashes: a dense one of 1,024 tiles of 255 items each (about 0.8 MB plain, a
// few KB packed), and a small one of one tile holding one item.
#pragma once

#include "tools/testserver/core/lz.hpp"
#include "tools/testserver/core/world_map.hpp"

#include <vector>

struct SampleChunk {
    kr::testserver::Bytes plain, packed;
    std::uint64_t hash = 0;
    explicit SampleChunk(const std::vector<kr::testserver::OverlayRow>& tiles)
        : plain(kr::testserver::encodeChunk(tiles)),
          packed(kr::testserver::lzPack(plain.data(), plain.size())),
          hash(kr::testserver::contentHashOf(plain)) {}
};

struct DenseChunk : SampleChunk {
    DenseChunk() : SampleChunk(tiles()) {}
    static std::vector<kr::testserver::OverlayRow> tiles() {
        std::vector<kr::testserver::OverlayRow> all(1024);
        for (int i = 0; i < 1024; ++i) {
            all[i].x = std::uint8_t(i % 32), all[i].y = std::uint8_t(i / 32);
            all[i].items.assign(255, {2100, 0, 0});
        }
        return all;
    }
};

// Tile (0, 0) with one item of the type.
struct SmallChunk : SampleChunk {
    explicit SmallChunk(std::uint16_t type) : SampleChunk({{0, 0, 0, {{type, 0, 0}}}}) {}
};
