// Screens of the demo game's interface modules, and a tree whose indent lies
// beyond the integer range (the target's data gives "items" rows); each must
// open in a view before it is written.
#include "fuzz/seeds/demo_files.hpp"
#include "ui/view.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    for (const kwfuzz::DemoFile& file : kwfuzz::demoFiles(seeds, ".krui")) {
        kr::ui::View view;
        std::string error;
        if (!view.openMarkup(file.text, error, 4))
            seeds.fail(file.module + "/" + file.name + ": " + error);
        seeds.put(file.module + "-" + file.name, file.text);
    }
    const std::string tree = "tree#t each={items as n} indent=1e30 {\n row {\n  twisty\n }\n}\n";
    kr::ui::View view;
    std::string error;
    if (!view.openMarkup(tree, error, 4)) seeds.fail("tree-indent: " + error);
    seeds.put("tree-indent", tree);
}
