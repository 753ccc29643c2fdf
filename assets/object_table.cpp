// Reader of the `KROB` object table and its lookups. Every size and range
// rule is computed in 64 bits, so a damaged or hostile table is refused
// before any record is indexed.
#include "assets/object_table.hpp"

#include <algorithm>

namespace kr::assets {

namespace {

constexpr std::uint64_t kHeaderSize = 36;
constexpr std::uint64_t kRectSize = 14;

std::uint64_t recordSize(std::uint32_t version) { return version == 2 ? 48 : 52; }

bool refuse(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

// "objects" file (little-endian):
//   0  magic "KROB"          4  u32 version (2 or 3)
//   8  4 x u32 counts of items, creatures, effects, missiles
//  24  u32 total (sum of the counts)
//  28  u32 S, sprite rectangles   32  u32 P, sprite pages
//  36  total object records (48 bytes in version 2, 52 in version 3)
//   …  S sprite rectangles of 14 bytes
// Object record: 0 firstSprite u32, 4 flags u32, 8 width, 9 height,
// 10 layers, 11 patternX, 12 patternY, 13 patternZ, 14 phases, 15 spare (u8),
// 16 displaceX i16, 18 displaceY i16, 20 elevation u16, 22 groundSpeed i16,
// 24 lightLevel, 26 lightColor, 28 mapColor (u16), 30 idlePhases u8,
// 31 transparency u8, 32 directionOffsets 4 x (i16 x, i16 y);
// version 3 adds 48 frameMs u16, 50 animFlags u8, 51 artScale u8.
// Sprite rectangle: page, x, y, width, height, offsetX, offsetY (u16 each).
ObjectInfo readObject(kw::Reader& r, std::uint32_t version) {
    ObjectInfo o;
    o.firstSprite = r.readU32();
    o.flags = r.readU32();
    o.width = r.readU8();
    o.height = r.readU8();
    o.layers = r.readU8();
    o.patternX = r.readU8();
    o.patternY = r.readU8();
    o.patternZ = r.readU8();
    o.phases = r.readU8();
    o.spare = r.readU8();
    o.displaceX = static_cast<std::int16_t>(r.readU16());
    o.displaceY = static_cast<std::int16_t>(r.readU16());
    o.elevation = r.readU16();
    o.groundSpeed = static_cast<std::int16_t>(r.readU16());
    o.lightLevel = r.readU16();
    o.lightColor = r.readU16();
    o.mapColor = r.readU16();
    o.idlePhases = r.readU8();
    o.transparency = r.readU8();
    for (Offset16& d : o.directionOffsets) {
        d.x = static_cast<std::int16_t>(r.readU16());
        d.y = static_cast<std::int16_t>(r.readU16());
    }
    if (version == 3) {
        o.frameMs = r.readU16();
        o.animFlags = r.readU8();
        o.artScale = r.readU8();
    }
    return o;
}

const char* checkObject(const ObjectInfo& o, std::uint32_t spriteTotal) {
    if (!o.width || !o.height || !o.layers || !o.patternX || !o.patternY || !o.patternZ ||
        !o.phases)
        return "an object has a zero size, layer, pattern or phase count";
    if (o.artScale > 4) return "an object's art scale is above 4";
    if (o.width * o.scale() > 32 || o.height * o.scale() > 32)
        return "an object's box is wider or higher than 32 tiles of art";
    if (o.firstSprite + o.spriteCount() > spriteTotal)
        return "an object's sprites reach past the sprite table";
    return nullptr;
}

SpriteRect readRect(kw::Reader& r) {
    SpriteRect s;
    s.page = r.readU16();
    s.x = r.readU16();
    s.y = r.readU16();
    s.width = r.readU16();
    s.height = r.readU16();
    s.offsetX = r.readU16();
    s.offsetY = r.readU16();
    return s;
}

bool rectOnPage(const SpriteRect& s, std::uint32_t pages) {
    if (s.empty()) return true;
    return s.page < pages && s.width && s.height && s.x + s.width <= kPageSize &&
           s.y + s.height <= kPageSize;
}

bool spritesInBox(const ObjectInfo& o, const std::vector<SpriteRect>& rects) {
    const std::uint32_t boxW = kTile * o.width * o.scale(), boxH = kTile * o.height * o.scale();
    const std::uint64_t end = o.firstSprite + o.spriteCount();
    for (std::uint64_t i = o.firstSprite; i < end; ++i) {
        const SpriteRect& s = rects[i];
        if (!s.empty() && (s.offsetX + s.width > boxW || s.offsetY + s.height > boxH)) return false;
    }
    return true;
}

} // namespace

std::uint64_t ObjectInfo::spriteCount() const {
    return std::uint64_t(layers) * patternX * patternY * patternZ * phases;
}

bool ObjectTable::read(kw::ByteView bytes, std::string* why) {
    *this = ObjectTable{};
    kw::Reader r(bytes);
    if (bytes.size() < 4 || kw::asText(r.readSpan(4)) != "KROB")
        return refuse(why, "the table does not begin with KROB");
    const std::uint32_t version = r.readU32();
    if (version != 2 && version != 3) return refuse(why, "the table's version is not 2 or 3");
    std::array<std::uint32_t, kObjectKinds> kinds{};
    std::uint64_t sum = 0;
    for (std::uint32_t& c : kinds) sum += c = r.readU32();
    const std::uint32_t total = r.readU32(), spriteTotal = r.readU32(), pageTotal = r.readU32();
    if (r.failed()) return refuse(why, "the table's header is cut short");
    if (sum != total) return refuse(why, "the table's counts do not add up to its total");
    if (kinds[0] > UINT32_MAX - 99) return refuse(why, "the table has too many items");
    if (bytes.size() != kHeaderSize + total * recordSize(version) + kRectSize * spriteTotal)
        return refuse(why, "the table's size does not match its counts");

    std::vector<ObjectInfo> records(total);
    for (ObjectInfo& o : records) {
        o = readObject(r, version);
        if (const char* fault = checkObject(o, spriteTotal)) return refuse(why, fault);
    }
    std::vector<SpriteRect> sprites(spriteTotal);
    for (SpriteRect& s : sprites)
        if (!rectOnPage(s = readRect(r), pageTotal))
            return refuse(why, "a sprite rectangle lies outside its page");
    for (const ObjectInfo& o : records)
        if (!spritesInBox(o, sprites)) return refuse(why, "a sprite lies outside its object's box");
    if (r.failed() || !r.atEnd()) return refuse(why, "the table is cut short");

    counts = kinds;
    pages = pageTotal;
    objects.swap(records);
    rects.swap(sprites);
    return true;
}

const ObjectInfo* ObjectTable::find(ObjectKind kind, std::uint32_t id) const {
    const unsigned k = static_cast<unsigned>(kind);
    if (k >= kObjectKinds || id < firstId(kind) || id - firstId(kind) >= counts[k]) return nullptr;
    std::uint64_t index = id - firstId(kind);
    for (unsigned i = 0; i < k; ++i) index += counts[i];
    return &objects[index];
}

std::uint32_t ObjectTable::lastId(ObjectKind kind) const {
    const unsigned k = static_cast<unsigned>(kind);
    if (k >= kObjectKinds) return 0;
    return counts[k] + firstId(kind) - 1;
}

} // namespace kr::assets
