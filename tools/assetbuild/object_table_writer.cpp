// `KROB` writer: header, object records and sprite rectangles, little-endian,
// field for field as the reader's table describes them.
#include "tools/assetbuild/object_table_writer.hpp"

namespace kr::assetbuild {

namespace {

// Serialises an object table into one byte buffer: header, then object records, then sprite
// rectangles, with no padding or separators. The order of the append calls is the file format, so
// moving one shifts the fields after it. The version passed in goes into the header and also
// decides the record length, and the two must agree for a reader to step through the records.
void writeObject(kw::Bytes& out, const assets::ObjectInfo& o, std::uint32_t version) {
    kw::appendLE(out, o.firstSprite, 4);
    kw::appendLE(out, o.flags, 4);
    for (std::uint8_t b :
         {o.width, o.height, o.layers, o.patternX, o.patternY, o.patternZ, o.phases, o.spare})
        kw::appendByte(out, b);
    // The casts give the braced list one type and keep the two's complement bits, so -1 is stored
    // as FF FF.
    for (std::uint16_t v : {std::uint16_t(o.displaceX), std::uint16_t(o.displaceY), o.elevation,
                            std::uint16_t(o.groundSpeed), o.lightLevel, o.lightColor, o.mapColor})
        kw::appendLE(out, v, 2);
    kw::appendByte(out, o.idlePhases);
    kw::appendByte(out, o.transparency);
    for (const assets::Offset16& d : o.directionOffsets) {
        kw::appendLE(out, std::uint16_t(d.x), 2);
        kw::appendLE(out, std::uint16_t(d.y), 2);
    }
    // These four bytes are the difference between the 48 and 52 of objectRecordSize.
    if (version == 3) {
        kw::appendLE(out, o.frameMs, 2);
        kw::appendByte(out, o.animFlags);
        kw::appendByte(out, o.artScale);
    }
}

} // namespace

kw::Bytes writeObjectTable(const assets::ObjectTable& table, std::uint32_t version) {
    kw::Bytes out;
    out.reserve(kObjectsOffset + table.objects.size() * objectRecordSize(version) +
                table.rects.size() * 14);
    for (char c : std::string_view("KROB")) out.push_back(std::uint8_t(c));
    kw::appendLE(out, version, 4);
    for (std::uint32_t c : table.counts) kw::appendLE(out, c, 4);
    // Taken from the vectors themselves, so the header agrees with the number of records written
    // below.
    kw::appendLE(out, table.objects.size(), 4);
    kw::appendLE(out, table.rects.size(), 4);
    kw::appendLE(out, table.pages, 4);
    for (const assets::ObjectInfo& o : table.objects) writeObject(out, o, version);
    for (const assets::SpriteRect& r : table.rects)
        for (std::uint16_t v : {r.page, r.x, r.y, r.width, r.height, r.offsetX, r.offsetY})
            kw::appendLE(out, v, 2);
    return out;
}

} // namespace kr::assetbuild
