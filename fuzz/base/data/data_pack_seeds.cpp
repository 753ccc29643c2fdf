// Data packs as the data builder writes them: definitions and two tables,
// and tables alone, each both plain and LZ-packed.
#include "fuzz/seeds/seeds.hpp"
#include "tools/databuild/lib/databuild.hpp"
#include "tools/packer/lib/pack_writer.hpp"

// Builds four packs in memory, one for each pairing of LZ on or off with definitions present or
// absent, and stores each as a seed. Both tables go into every pack, so the two "tables" seeds
// differ from the "full" ones only by the definitions.
void makeSeeds(kwfuzz::Seeds& seeds) {
    const char* systems = "alias Id u32\n"
                          "record Place {\n x u16\n y u16\n floor u8\n}\n"
                          "message 0x8014 Look client {\n at Place\n id Id\n}\n";
    const char* items = "form named\n"
                        "record sword = { damage = 5, name = \"Sword\", kinds = { 1, 2 } }\n"
                        "record shield = { guard = 2.5, magic = false }\n";
    const char* floors = "form numbered\nrecord = \"first\"\nrecord = { 1, nil, true }\n";
    for (bool compress : {false, true}) {
        const kw::packer::EntryOptions options{false, compress};
        for (bool withSystems : {true, false}) {
            kw::packer::PackWriter pack;
            std::string error;
            // Without definitions the && stops before addSystems and the || chain moves on to the
            // tables; the first add that fails ends the chain.
            if ((withSystems &&
                 !kw::databuild::addSystems(pack, "systems.txt", systems, options, error)) ||
                !kw::databuild::addTable(pack, "item", "item.txt", items, options, error) ||
                !kw::databuild::addTable(pack, "floor", "floor.txt", floors, options, error))
                seeds.fail(error);
            // For example, compress true with withSystems false gives "tables-lz".
            std::string name =
                std::string(withSystems ? "full" : "tables") + (compress ? "-lz" : "-plain");
            seeds.put(name, pack.pack());
        }
    }
}
