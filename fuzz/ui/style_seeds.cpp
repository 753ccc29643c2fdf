// Style sheets: the demo game's sheets and a few that use what they do not
// (tokens over tokens, every state, shadows, transitions and sequences).
// Each must parse before it is written.
#include "fuzz/seeds/demo_files.hpp"
#include "ui/style_sheet.hpp"

namespace {

constexpr std::pair<const char*, const char*> kSheets[] = {
    {"tokens", "tokens { a: #ffd700; b: #10203080; gap: 6; }\n"
               "window.panel { background: $b; padding: 4 8; gap: $gap; }\n"
               "label.low:hover { color: $a; }\n"},
    {"motion", "button:hover { border: 1 #ffffff; transition: all 120ms out; }\n"
               "sequence pop { from: opacity 0 y 4; step: ms 200 ease back yoyo; }\n"
               "label { shadow: 1 2 3 #000000; font: \"Serif Bold\" 13; }\n"},
};

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    std::vector<std::pair<std::string, std::string>> sheets;
    for (const kwfuzz::DemoFile& file : kwfuzz::demoFiles(seeds, ".krss"))
        sheets.emplace_back(file.module, file.text);
    for (const auto& [name, text] : kSheets) sheets.emplace_back(name, text);
    for (const auto& [name, text] : sheets) {
        kr::ui::StyleSheet sheet;
        std::string error;
        if (!sheet.parse(text, error, 3)) seeds.fail(name + ": " + error);
        seeds.put(name, text);
    }
}
