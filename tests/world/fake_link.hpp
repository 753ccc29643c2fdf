// A stand-in for the world link as a world source: chunks held in memory by
// key, revision counters raised as chunks and tiles change, and the lists and
// ids the link answers with, all set directly by a test.
#pragma once

#include "world/keys.hpp"
#include "world/source.hpp"

#include <unordered_map>

namespace kr::world::test {

struct FakeLink : Source {
    std::unordered_map<std::uint64_t, Chunk, KeyHash> chunks;
    std::uint64_t chunkRev = 1, tileRev = 1;
    std::vector<Missile> missileList;
    std::vector<FloatingText> textList;
    std::vector<Speech> speechList;
    std::vector<std::uint16_t> selfList;
    std::uint32_t target = 0, follow = 0;
    std::int32_t health = 100;
    std::uint8_t light = 0, lightColor = 215;
    int loads = 0; // loadChunk calls

    // Chunk data arriving or being replaced raises chunkRevision.
    void putChunk(int cx, int cy, int z, const Chunk& c) {
        chunks[chunkKey(cx, cy, z)] = c;
        ++chunkRev;
    }
    void dropChunk(int cx, int cy, int z) {
        chunks.erase(chunkKey(cx, cy, z));
        ++chunkRev;
    }
    // A single tile update raises tileRevision.
    Chunk* held(int cx, int cy, int z) {
        auto it = chunks.find(chunkKey(cx, cy, z));
        return it == chunks.end() ? nullptr : &it->second;
    }

    bool chunk(int cx, int cy, int z, Chunk& out) override {
        if (cx < 0 || cy < 0) return false;
        const Chunk* c = held(cx, cy, z);
        if (c) out = *c;
        return c != nullptr;
    }
    bool loadChunk(int cx, int cy, int z, Chunk& out) override {
        ++loads;
        return chunk(cx, cy, z, out);
    }
    std::uint64_t chunkRevision() override { return chunkRev; }
    std::uint64_t tileRevision() override { return tileRev; }
    const std::vector<Missile>* missiles() override { return &missileList; }
    const std::vector<FloatingText>* texts() override { return &textList; }
    const std::vector<Speech>* speeches() override { return &speechList; }
    std::uint32_t targetId() override { return target; }
    std::uint32_t followId() override { return follow; }
    const std::vector<std::uint16_t>* selfEffects() override { return &selfList; }
    std::int32_t selfHealthPercent() override { return health; }
    std::uint8_t selfLight(std::uint8_t& color) override {
        if (light) color = lightColor;
        return light;
    }
};

} // namespace kr::world::test
