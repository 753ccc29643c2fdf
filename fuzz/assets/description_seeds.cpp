// Descriptions as the asset builder writes them, versions 2 and 3: objects
// of every kind with named flags and a flag number, sizes, patterns,
// phases, displacement, light, direction offsets, names and sheets. Each
// must read back before it is written.
#include "fuzz/seeds/seeds.hpp"
#include "tools/assetbuild/description.hpp"

#include <string>

namespace {

using kr::assetbuild::Description;
using kr::assetbuild::ObjectEntry;

// Every field is a small remainder of shape with its own divisor, so nearby shapes give different
// mixes and the same arguments give the same entry. Shape 5 gives width 2, height 3, layers 2,
// patterns 2 x 2 x 2 and 5 phases. Flags, names and sheets are left to makeSeeds.
ObjectEntry entry(kr::assets::ObjectKind kind, std::uint32_t id, unsigned shape) {
    ObjectEntry e;
    e.kind = kind;
    e.id = id;
    kr::assets::ObjectInfo& i = e.info;
    i.width = static_cast<std::uint8_t>(1 + shape % 2),
    i.height = static_cast<std::uint8_t>(1 + shape % 3);
    i.layers = static_cast<std::uint8_t>(1 + shape % 2);
    i.patternX = static_cast<std::uint8_t>(1 + shape % 4),
    i.patternY = static_cast<std::uint8_t>(1 + shape % 2);
    // Groups as (shape / 3) % 2, so shapes 3 to 5 and 9 to 11 get 2 and the others below 12 get 1.
    i.patternZ = static_cast<std::uint8_t>(1 + shape / 3 % 2);
    // Gives 1, 3 or 5 phases; with more than one, exactly one is idle, so idlePhases stays below
    // phases.
    i.phases = static_cast<std::uint8_t>(1 + 2 * (shape % 3));
    i.idlePhases = i.phases > 1 ? 1 : 0;
    i.displaceX = static_cast<std::int16_t>(shape % 2 ? 8 : 0), i.displaceY = shape % 2 ? -8 : 0;
    i.elevation = static_cast<std::uint16_t>(8 * (shape % 2));
    i.groundSpeed = static_cast<std::int16_t>(shape % 3 ? 0 : 150);
    i.lightLevel = static_cast<std::uint16_t>(shape % 4), i.lightColor = shape % 4 ? 215 : 0;
    // The remainder keeps the value in 0 to 215: shape 6 gives 222 % 216 = 6.
    i.mapColor = static_cast<std::uint16_t>(shape * 37 % 216);
    i.transparency = static_cast<std::uint8_t>(shape % 2);
    i.frameMs = static_cast<std::uint16_t>(shape % 2 ? 250 : 0);
    i.artScale = static_cast<std::uint8_t>(shape % 3);
    return e;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    using Kind = kr::assets::ObjectKind;
    // bits[n] is the union of the flags named in row n, looked up by name so no bit value is
    // written here.
    std::uint32_t bits[3] = {};
    const char* names[3][3] = {{"Ground", "BlocksWalking", "Immovable"},
                               {"Stacked", "Light", "MapColor"},
                               {"Hanging", "HookFirst", "DirectionOffsets"}};
    for (int set = 0; set < 3; ++set)
        for (const char* name : names[set]) {
            std::uint32_t bit = 0;
            if (!kr::assetbuild::flagByName(name, bit)) seeds.fail(std::string("no flag ") + name);
            bits[set] |= bit;
        }

    Description small;
    small.objects.push_back(entry(Kind::Items, 100, 0));

    Description mixed;
    mixed.version = 2;
    const Kind kinds[] = {Kind::Items, Kind::Creatures, Kind::Effects, Kind::Missiles};
    for (unsigned k = 0; k < 4; ++k)
        for (unsigned n = 0; n < 3; ++n) {
            // Items count from 100 and the other kinds from 1. The shape k * 3 + n runs from 0 to
            // 11, so no two entries share one.
            ObjectEntry e = entry(kinds[k], (k == 0 ? 100 : 1) + n, k * 3 + n);
            e.info.flags = bits[n];
            // The quotes and the non-ASCII letter make the writer's text handling part of the
            // round trip.
            if (n == 1) e.name = "thing \"" + std::to_string(k) + "\" ç";
            if (n == 2) {
                e.sheet = "sheets/kind" + std::to_string(k) + ".png";
                e.columns = 4;
                // The offsets go with row 2, which has the DirectionOffsets flag.
                for (unsigned d = 0; d < 4; ++d)
                    e.info.directionOffsets[d] = {static_cast<std::int16_t>(d), -2};
            }
            mixed.objects.push_back(e);
        }

    Description numbered;
    ObjectEntry odd = entry(Kind::Creatures, 7, 5);
    odd.info.flags = 0x80000000u | bits[0]; // a bit without a name: written as a number
    odd.info.animFlags = 3;
    odd.info.spare = 9;
    numbered.objects.push_back(odd);
    numbered.objects.push_back(entry(Kind::Items, 4000, 4));

    // Holds pointers to the locals above, which must outlive the loop.
    const std::pair<const char*, const Description*> descriptions[] = {
        {"one.json", &small}, {"kinds.json", &mixed}, {"numbered.json", &numbered}};
    for (const auto& [name, d] : descriptions) {
        const std::string text = kr::assetbuild::writeDescription(*d);
        Description back;
        std::string error;
        // The inner parentheses make a std::string first; name alone is a plain char pointer and
        // cannot be added to a literal.
        if (!kr::assetbuild::parseDescription(text, back, error)) seeds.fail(name + (": " + error));
        seeds.put(name, text);
    }
    seeds.put("empty.json", kr::assetbuild::writeDescription(Description{}));
}
