// Module pairs in the module target's form (card a, script a, card b, script
// b, cut by zero bytes): each demo interface module as a, over the common
// module as b, with the names in cards and uses renamed to the target's
// folders. Each card must parse and name its folder and, for a, require b
// when the demo card requires common.
#include "fuzz/seeds/demo_files.hpp"
#include "script/card.hpp"

#include <map>

namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The demo module `name` renamed to `as`, with common renamed to b.
std::string renamed(std::string text, const std::string& name, std::string_view as) {
    replaceAll(text, "module " + name, "module " + std::string(as));
    replaceAll(text, "[common]", "[b]");
    replaceAll(text, "kr.use(\"common\")", "kr.use(\"b\")");
    return text;
}

std::string checkedCard(kwfuzz::Seeds& seeds, const kwfuzz::DemoFile& file, std::string_view as) {
    std::string text = renamed(file.text, file.module, as);
    kr::script::ModuleCard card;
    std::string error;
    if (!kr::script::parseCard(text, card, error) || card.name != as)
        seeds.fail(file.module + " as " + std::string(as) + ": " + error);
    const bool needsCommon = file.text.find("[common]") != std::string::npos;
    if (needsCommon && (card.required.size() != 1 || card.required[0] != "b"))
        seeds.fail(file.module + " no longer requires b");
    return text;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    std::map<std::string, std::string> scripts;
    for (const kwfuzz::DemoFile& file : kwfuzz::demoFiles(seeds, "main.lua"))
        scripts[file.module] = file.text;
    std::vector<kwfuzz::DemoFile> cards = kwfuzz::demoFiles(seeds, "module.kr");
    const kwfuzz::DemoFile* common = nullptr;
    for (const auto& card : cards)
        if (card.module == "common") common = &card;
    if (!common || !scripts.count("common")) seeds.fail("the demo has no common module");
    const std::string cardB = checkedCard(seeds, *common, "b");
    const std::string scriptB = renamed(scripts["common"], "common", "b");
    for (const kwfuzz::DemoFile& card : cards) {
        if (&card == common) continue;
        if (!scripts.count(card.module)) seeds.fail(card.module + " has no main.lua");
        std::string input = checkedCard(seeds, card, "a");
        input += '\0';
        input += renamed(scripts[card.module], card.module, "a");
        input += '\0';
        input += cardB;
        input += '\0';
        input += scriptB;
        seeds.put(card.module, input);
    }
}
