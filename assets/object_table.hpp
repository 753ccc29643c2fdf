// The object table of the asset pack (entry "objects", `KROB`): every object
// type the client draws (items, creature looks, effects, missiles) with its
// sprite layout, box size, flags and the numbers the map scene reads, and the
// sprite rectangles on the sprite pages. Read once, read-only afterwards.
#pragma once

#include "base/bytes.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kr::assets {

enum class ObjectKind : std::uint8_t { Items = 0, Creatures = 1, Effects = 2, Missiles = 3 };
constexpr unsigned kObjectKinds = 4;

// Item ids begin at 100, the ids of the other kinds at 1.
constexpr std::uint32_t firstId(ObjectKind kind) { return kind == ObjectKind::Items ? 100 : 1; }

// The bits of ObjectInfo::flags that the client reads.
struct ObjectFlag {
    enum : std::uint32_t {
        Ground = 0x1,
        GroundBorder = 0x2,
        Bottom = 0x4,
        Top = 0x8,
        HidesBelow = 0x10,
        NeverCovers = 0x40,
        AlwaysAnimated = 0x80,
        Spans = 0x100,
        Hanging = 0x200,
        HookFirst = 0x400,
        HookSecond = 0x800,
        BlocksWalking = 0x1000,
        ViewMark = 0x4000,
        Immovable = 0x8000,
        Stacked = 0x20000,
        Fluid = 0x1000000 | 0x2000000, // either bit
        Light = 0x10000000,
        MapColor = 0x20000000,
        DirectionOffsets = 0x40000000,
    };
};

struct Offset16 {
    std::int16_t x = 0, y = 0;
};

// One object type, fields in the order of the file's record.
struct ObjectInfo {
    std::uint32_t firstSprite = 0;
    std::uint32_t flags = 0;
    std::uint8_t width = 1, height = 1;
    std::uint8_t layers = 1;
    std::uint8_t patternX = 1, patternY = 1, patternZ = 1;
    std::uint8_t phases = 1;
    std::uint8_t spare = 0;
    std::int16_t displaceX = 0, displaceY = 0;
    std::uint16_t elevation = 0;
    std::int16_t groundSpeed = 0;
    std::uint16_t lightLevel = 0, lightColor = 0;
    std::uint16_t mapColor = 0;
    std::uint8_t idlePhases = 0;
    std::uint8_t transparency = 0;
    std::array<Offset16, 4> directionOffsets{};
    std::uint16_t frameMs = 0; // version 3 only
    std::uint8_t animFlags = 0;
    std::uint8_t artScale = 0;

    bool has(std::uint32_t flag) const { return (flags & flag) != 0; }
    // Pixels of art per screen pixel at zoom 1 (1 to 4).
    unsigned scale() const { return artScale > 1 ? artScale : 1; }
    // layers x patternX x patternY x patternZ x phases.
    std::uint64_t spriteCount() const;
    // The sprite number of a pattern cell at a phase (layer 0; the caller
    // adds the layer). `count` drives `Stacked` and `Fluid` items, `hookBits`
    // (bit 0 HookFirst, bit 1 HookSecond on the tile) drives `Hanging` ones.
    std::uint32_t spriteIndex(std::uint32_t count, std::uint32_t x, std::uint32_t y,
                              std::uint32_t z, std::uint32_t phase, std::uint32_t hookBits) const;
    // The animation frame at time t (seconds) and step progress p (1 when not
    // walking).
    std::uint32_t phaseAt(double t, double p) const;
};

// One sprite: its rectangle on its page and where that rectangle's top-left
// corner lies inside its object's box, in art pixels.
struct SpriteRect {
    static constexpr std::uint16_t kEmpty = 0xFFFF;
    std::uint16_t page = kEmpty;
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    std::uint16_t offsetX = 0, offsetY = 0;

    bool empty() const { return page == kEmpty; }
};

constexpr std::uint32_t kPageSize = 1024;
constexpr std::uint32_t kTile = 32;

struct ObjectTable {
    std::array<std::uint32_t, kObjectKinds> counts{};
    std::uint32_t pages = 0;
    std::vector<ObjectInfo> objects; // all kinds, one after the other in kind order
    std::vector<SpriteRect> rects;   // indexed by sprite number

    // Parses and checks an "objects" entry. On false the table is empty and,
    // when `why` is given, it names the first broken rule.
    bool read(kw::ByteView bytes, std::string* why = nullptr);
    // Null for an id outside the kind.
    const ObjectInfo* find(ObjectKind kind, std::uint32_t id) const;
    // The kind's last id; one less than its first id when it has no types.
    std::uint32_t lastId(ObjectKind kind) const;
};

} // namespace kr::assets
