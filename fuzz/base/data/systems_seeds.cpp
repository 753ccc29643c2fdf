// Game-system definitions as the data builder writes them from a source with
// an alias, an enum, records, optional and conditional fields and messages.
#include "fuzz/seeds/seeds.hpp"
#include "tools/databuild/lib/databuild.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    const char* source = "alias Id u32\n"
                         "enum Facing u8 { north east south west }\n"
                         "record Place {\n x u16\n y u16\n floor u8\n}\n"
                         "record Thing {\n id Id\n flags u8\n name str optional\n"
                         " count u16 if flags.0\n places Place list\n}\n"
                         "message 0x8014 Look client {\n at Place\n facing Facing\n}\n"
                         "message 0x8015 Seen server {\n things Thing list\n note bytes\n}\n";
    kw::Bytes out;
    std::string error;
    if (!kw::databuild::buildSystems("systems", source, out, error)) seeds.fail(error);
    seeds.put("systems", out);
}
