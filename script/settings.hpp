// The settings store: the options that the client and its modules declare
// (group, name, type, default, limits, describing texts), the values stored
// for them by full name ("group.name"), and the changes since the host last
// looked. Values are script values of three kinds: boolean, number and text.
// Reading and writing the options file are in options_file.cpp.
#pragma once

#include "base/script/value.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kr::script {

using kw::script::Value;

class Settings {
  public:
    enum class Type : std::int32_t { Boolean = 0, Number = 1, Text = 2 };

    struct Option {
        std::string group;
        std::string name;
        Type type = Type::Boolean;
        Value defaultValue; // its kind matches the type
        std::string label;
        bool hasRange = false;
        double minimum = 0;
        double maximum = 0;
        double step = 0; // of a slider; values are not held to it
        std::vector<std::string> choices;
        std::vector<std::string> names; // shown for the choices, by position
        std::string help;
        std::string page;
        std::string section;
        double order = 0;
        std::int32_t module = 0; // 0: the client
    };

    struct Pending {
        std::string group;
        std::string name;
        Value before;
    };

    struct Change {
        std::string group;
        std::string name;
        Value before;
        Value after;
    };

    static std::string fullName(std::string_view group, std::string_view name);
    // Same kind and: both nil, the same truth, equal numbers (NaN never), the
    // same bytes. Tables and functions are never the same.
    static bool sameValue(const Value& a, const Value& b);

    // Declares or re-declares an option. False with the refusal in `error`,
    // nothing changed; a stored value that does not suit the option is
    // dropped and `warning` says so.
    bool declare(const Option& option, std::string& error, std::string& warning);
    // Whether the value suits the option; `error` says why not.
    static bool check(const Option& option, const Value& value, std::string& error);

    const Option* option(std::string_view group, std::string_view name) const;
    // Nil for an undeclared option; else the stored value, else the default.
    Value get(std::string_view group, std::string_view name) const;
    bool set(std::string_view group, std::string_view name, const Value& value, std::string& error);
    // Drops the stored value; false only for an undeclared option.
    bool reset(std::string_view group, std::string_view name);
    bool differsFromDefault(std::string_view group, std::string_view name) const;
    std::vector<std::string> namesIn(std::string_view group) const;
    // Every declared option in ascending order of full names.
    std::vector<const Option*> all() const;
    // Forgets the module's declarations and groups; its stored values stay.
    void dropModule(std::int32_t module);
    // The real changes since the last call, in order of first change.
    std::vector<Change> takeChanges();
    void recordChange(std::string_view group, std::string_view name, const Value& before);

    // Values of the engine's own groups ("keys.", "windows."), kept without
    // declaration. setRaw and eraseRaw mark the store unsaved only when they
    // change what is stored; neither records a change.
    bool rawText(std::string_view full, std::string& text) const;
    void setRaw(std::string_view full, std::string_view text);
    std::size_t eraseRaw(std::string_view full);

    // The options file (options_file.cpp). `load` replaces the stored values
    // with the file's; `error` may be set also on success (the first line it
    // skipped). `save` writes only while there are unsaved changes.
    bool load(const std::string& path, std::string& error);
    bool save(std::string& error);
    // The values of a file's bytes, in place of the stored ones; the first
    // line skipped is named in `error` (when it is still empty).
    void readText(std::string_view bytes, std::string& error);
    bool unsaved() const { return dirty_; }
    const std::string& path() const { return path_; }
    // One value text of a line, and a value as the file writes it.
    static bool parseValue(std::string_view text, Value& value);
    static std::string formatValue(const Value& value);
    // The whole file as `save` writes it.
    std::string fileText() const;

  private:
    using ValueMap = std::map<std::string, Value, std::less<>>;

    void store(std::string full, const Value& value);
    bool dropStored(std::string_view full);

    std::string path_;
    ValueMap values_;
    std::map<std::string, Option, std::less<>> options_;
    std::map<std::string, std::int32_t, std::less<>> owners_;
    std::vector<Pending> pending_;
    bool dirty_ = false;
};

} // namespace kr::script
