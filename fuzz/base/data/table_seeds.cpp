// Data tables of the three source forms, as the data builder writes them.
#include "fuzz/seeds/seeds.hpp"
#include "tools/databuild/lib/databuild.hpp"

// Builds one table from each source text and stores it under the same name that is passed to the
// builder, so a build error and its seed share a label. The numbered source mixes a record without
// a name and one with names, nested values and nil.
void makeSeeds(kwfuzz::Seeds& seeds) {
    const std::pair<const char*, const char*> sources[] = {
        {"named", "form named\n"
                  "record sword = { damage = 5, name = \"Sword\", kinds = { 1, 2, 3 } }\n"
                  "record shield = { guard = 2.5, magic = false }\n"},
        {"numbered", "form numbered\n"
                     "record = \"first\"\n"
                     "record two second = { 1, { nested = true }, nil }\n"},
        {"texts", "form texts\n"
                  "record \"Hello\" = \"Ola\"\n"
                  "record \"Good bye\" = \"Adeus\"\n"},
    };
    for (const auto& [name, text] : sources) {
        kw::Bytes table;
        std::string error;
        if (!kw::databuild::buildTable(name, text, table, error)) seeds.fail(error);
        seeds.put(name, table);
    }
}
