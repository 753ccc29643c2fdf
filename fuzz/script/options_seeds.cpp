// Options files as the client writes them: declared options of the three
// kinds holding values away from their defaults (negative, fractional and
// huge numbers, texts with quotes, tabs, line breaks and accents) and the
// engine's own keys and windows values. Each file must read back without a
// skipped line and write the same bytes before it is written.
#include "fuzz/seeds/seeds.hpp"
#include "script/chord.hpp"
#include "script/settings.hpp"

#include <string>
#include <vector>

using kr::script::Settings;

namespace {

struct Entry {
    const char* group;
    const char* name;
    Settings::Type type;
    kw::script::Value value;
};

std::string fileOf(kwfuzz::Seeds& seeds, const std::vector<Entry>& entries,
                   const std::vector<std::pair<const char*, std::string>>& raw) {
    Settings settings;
    std::string error, warning;
    for (const Entry& e : entries) {
        Settings::Option option;
        option.group = e.group, option.name = e.name, option.type = e.type;
        option.defaultValue = e.type == Settings::Type::Boolean ? kw::script::Value::fromBool(false)
                              : e.type == Settings::Type::Number ? kw::script::Value(0.0)
                                                                 : kw::script::Value(std::string());
        if (!settings.declare(option, error, warning) ||
            !settings.set(e.group, e.name, e.value, error))
            seeds.fail(std::string(e.group) + "." + e.name + ": " + error);
    }
    for (const auto& [full, text] : raw) settings.setRaw(full, text);
    return settings.fileText();
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    using kw::script::Value;
    using T = Settings::Type;
    using kr::script::ChordSlots;
    namespace mod = kr::script::modifier;
    const ChordSlots open{{{'M', mod::ctrl}, {}, {kr::script::vk::f1 + 4, 0}}};
    const ChordSlots quit{{{kr::script::vk::escape, mod::ctrl | mod::alt | mod::shift}}};
    struct File {
        const char* name;
        std::vector<Entry> entries;
        std::vector<std::pair<const char*, std::string>> raw;
    };
    const File files[] = {
        {"kinds",
         {{"chat", "size", T::Number, Value(12.5)},
          {"client", "fps", T::Number, Value(60.0)},
          {"flag", "on", T::Boolean, Value::fromBool(true)},
          {"ui", "name", T::Text, Value(std::string("tab\there \"q\" \\ end\n"))}},
         {}},
        {"numbers",
         {{"n", "negative", T::Number, Value(-0.001)},
          {"n", "huge", T::Number, Value(1.7976931348623157e308)},
          {"n", "tiny", T::Number, Value(4.9e-324)},
          {"n", "integer", T::Number, Value(9007199254740993.0)}},
         {}},
        {"texts",
         {{"t", "empty", T::Text, Value(std::string())},
          {"t", "accents", T::Text, Value(std::string("ação é ü 日本"))},
          {"t", "controls", T::Text, Value(std::string("\r\x01\x7f=#;[x]"))}},
         {}},
        {"engine",
         {{"sound", "mute", T::Boolean, Value::fromBool(false)}},
         {{"keys.map.open", kr::script::chordsText(open)},
          {"keys.game.quit", kr::script::chordsText(quit)},
          {"windows.bag", "12 40 300 200"},
          {"windows.chat.docked", "bottom left"}}},
    };
    for (const File& f : files) {
        const std::string text = fileOf(seeds, f.entries, f.raw);
        Settings back;
        std::string error;
        back.readText(text, error);
        if (!error.empty() || back.fileText() != text)
            seeds.fail(std::string(f.name) + " does not read back: " + error);
        seeds.put(f.name, text);
    }
}
