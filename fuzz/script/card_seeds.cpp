// Module cards of the demo game's interface modules, each of which must
// parse and name its module before it is written.
#include "fuzz/seeds/demo_files.hpp"
#include "script/card.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    for (const kwfuzz::DemoFile& file : kwfuzz::demoFiles(seeds, "module.kr")) {
        kr::script::ModuleCard card;
        std::string error;
        if (!kr::script::parseCard(file.text, card, error) || card.name != file.module)
            seeds.fail(file.module + "/module.kr: " + error);
        seeds.put(file.module, file.text);
    }
}
