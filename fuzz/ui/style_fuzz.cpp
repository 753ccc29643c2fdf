// Fuzz target: any text as a style sheet over a loaded base sheet; a failed
// parse names a line and leaves the rules as they were, and the checked parse
// answers the same with a line for each note; styles are computed for a few
// keys either way.
#include "ui/style_sheet.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kr::ui;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    StyleSheet sheet;
    std::string error;
    if (!sheet.parse(
            "tokens { a: #102030; } label { color: $a; gap: 2; } .x:hover { padding: 1 2; }", error,
            0))
        std::abort();
    const std::vector<StyleSheet::Rule> before = sheet.rules();
    const bool ok = sheet.parse(text, error, 3);
    if (!ok) {
        if (error.rfind("line ", 0) != 0) std::abort();
        if (sheet.rules().size() != before.size()) std::abort();
        for (std::size_t i = 0; i < before.size(); ++i)
            if (sheet.rules()[i].order != before[i].order) std::abort();
    }
    // The checked parse (krui-lint's) loads the same and names a line for
    // every note.
    StyleSheet checked;
    std::string checkedError;
    std::vector<std::string> notes;
    if (checked.parse(text, checkedError, 3, &notes) != ok || (!ok && checkedError != error))
        std::abort();
    for (const std::string& note : notes)
        if (note.rfind("line ", 0) != 0) std::abort();
    std::vector<std::string> classes{"x", "y"};
    for (const char* kind : {"label", "button", "window"})
        for (std::uint8_t states : {0, 1, 127}) {
            Style s = sheet.computed({kind, "id", &classes, states, 3}, nullptr);
            Style child = sheet.computed({kind, "", nullptr, states, 0}, &s);
            if (child.fontName != s.fontName) std::abort();
        }
    return 0;
}
