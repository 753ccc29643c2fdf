// A dense chunk made by the test server's encoders: 1,024 tiles of 255 items
// each, about 0.8 MB plain and a few KB packed, with its content hash.
#pragma once

#include "tools/testserver/core/lz.hpp"
#include "tools/testserver/core/world_map.hpp"

#include <vector>

struct DenseChunk {
    kr::testserver::Bytes plain, packed;
    std::uint64_t hash = 0;
    DenseChunk() {
        std::vector<kr::testserver::OverlayRow> tiles(1024);
        for (int i = 0; i < 1024; ++i) {
            tiles[i].x = std::uint8_t(i % 32), tiles[i].y = std::uint8_t(i / 32);
            tiles[i].items.assign(255, {2100, 0, 0});
        }
        plain = kr::testserver::encodeChunk(tiles);
        packed = kr::testserver::lzPack(plain.data(), plain.size());
        hash = kr::testserver::contentHashOf(plain);
    }
};
