// The settings store: declarations with their checks, stored values, and the
// change records that the host's tick hands to the application and modules.
#include "script/settings.hpp"

#include <algorithm>
#include <cmath>

namespace kr::script {

namespace {

using Kind = Value::Kind;

// Keeps declared options apart from stored values, both under the full name "group.name", so a
// value can wait in the store before its option is declared and after its module is gone. Declared
// options are written through set and reset, which check the option, change the store and note the
// value from before the first change. takeChanges later compares those notes with the current
// values and empties the list. The engine's own keys go through the raw functions, which skip both
// declaration and change notes. Writes to the store set the dirty flag that saving looks at.
bool isWordByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Takes 1 to 64 bytes, with dots inside but not at the ends: "ui.chat" passes, ".ui" and "ui." do
// not.
bool isGroup(std::string_view g) {
    if (g.empty() || g.size() > 64 || g.front() == '.' || g.back() == '.') return false;
    return std::all_of(g.begin(), g.end(), [](char c) { return isWordByte(c) || c == '.'; });
}

// A name has no dot, unlike a group. The last dot of a full name therefore splits it in one way,
// and two different pairs cannot share a key.
bool isName(std::string_view n) {
    return !n.empty() && n.size() <= 64 && std::all_of(n.begin(), n.end(), isWordByte);
}

// The group itself or one below it ("keys", "keys.x").
bool inGroup(std::string_view group, std::string_view root) {
    return group.substr(0, root.size()) == root &&
           (group.size() == root.size() || group[root.size()] == '.');
}

Kind kindOf(Settings::Type type) {
    switch (type) {
    case Settings::Type::Boolean:
        return Kind::Boolean;
    case Settings::Type::Number:
        return Kind::Number;
    case Settings::Type::Text:
        return Kind::Text;
    }
    // Reached only by a number outside the enum; no boolean, number or text value has this kind.
    return Kind::Other;
}

// The leading space lets the text follow a full name directly: "ui.scale takes a number".
const char* takesText(Settings::Type type) {
    switch (type) {
    case Settings::Type::Boolean:
        return " takes true or false";
    case Settings::Type::Number:
        return " takes a number";
    case Settings::Type::Text:
        return " takes text";
    }
    return " takes nothing";
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + texts[i];
    return out;
}

} // namespace

std::string Settings::fullName(std::string_view group, std::string_view name) {
    std::string full;
    full.reserve(group.size() + 1 + name.size());
    full.append(group).append(1, '.').append(name);
    return full;
}

// Values of different kinds differ even when they read alike, such as the number 1 and the text
// "1".
bool Settings::sameValue(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Kind::Nil:
        return true;
    case Kind::Boolean:
        return a.boolean == b.boolean;
    case Kind::Number:
        return a.number == b.number;
    case Kind::Text:
        return a.str == b.str;
    default:
        return false;
    }
}

// Tests kind, then range, then choices, and reports the first that fails. On success `error` is
// left as it was.
bool Settings::check(const Option& option, const Value& value, std::string& error) {
    std::string full = fullName(option.group, option.name);
    // A number that is not finite passes any range and never equals itself,
    // so it would count as a change every time it is set.
    if (value.kind != kindOf(option.type) ||
        (value.kind == Kind::Number && !std::isfinite(value.number))) {
        error = full + takesText(option.type);
        return false;
    }
    // Both ends belong to the range: with 0.5 to 2, the value 2 passes and 2.5 is refused. Without
    // hasRange the two limits are ignored.
    if (value.kind == Kind::Number && option.hasRange &&
        (value.number < option.minimum || value.number > option.maximum)) {
        error = full + " goes from " + kw::script::numberText(option.minimum) + " to " +
                kw::script::numberText(option.maximum);
        return false;
    }
    // Choices bind text values only, and an empty list allows any text.
    if (value.kind == Kind::Text && !option.choices.empty() &&
        std::find(option.choices.begin(), option.choices.end(), value.str) ==
            option.choices.end()) {
        error = full + " is one of: " + joined(option.choices);
        return false;
    }
    return true;
}

// Every refusal returns before the first write to the maps, which is what leaves the store
// unchanged on failure. Keep new checks above the line that claims the group.
bool Settings::declare(const Option& option, std::string& error, std::string& warning) {
    const std::string& group = option.group;
    if (!isGroup(group) || !isName(option.name)) {
        error = "'" + group + "." + option.name + "' is no option name (letters, digits, _ and -)";
        return false;
    }
    // Covers "keys" and "keys.move" but not "keysmith", as inGroup wants a dot or the end after
    // the root.
    if (inGroup(group, "keys"))
        return (error = "the group 'keys' is the engine's (the keys of the actions)", false);
    if (inGroup(group, "windows"))
        return (error = "the group 'windows' is the engine's (where the player left the windows)",
                false);
    // Module 0 is the client itself and may use its own group.
    if (option.module != 0 && inGroup(group, "client"))
        return (error = "the group 'client' is the engine's (its own options)", false);
    // Ownership goes by the exact group name, so "ui" and "ui.chat" can belong to different
    // modules. The same module may declare more options in its group or declare one again.
    auto owner = owners_.find(group);
    if (owner != owners_.end() && owner->second != option.module)
        return (error = "the options '" + group + "' belong to another module", false);
    std::string why;
    // A default that passes the check lets get fall back to it without checking again.
    if (!check(option, option.defaultValue, why)) return (error = "the default of " + why, false);

    if (owner == owners_.end()) owners_.emplace(group, option.module);
    std::string full = fullName(group, option.name);
    options_.insert_or_assign(full, option);
    // The value may have been stored under other limits. A stored 5 with a new range of 0 to 3 is
    // dropped, and get then gives the default.
    auto stored = values_.find(full);
    if (stored != values_.end() && !check(option, stored->second, why)) {
        values_.erase(stored);
        dirty_ = true;
        warning = "dropped the value of " + full + " from the file: " + why;
    }
    return true;
}

// The pointer leads into the map: it survives other declarations but not the removal of this
// option by dropModule.
const Settings::Option* Settings::option(std::string_view group, std::string_view name) const {
    auto it = options_.find(fullName(group, name));
    return it == options_.end() ? nullptr : &it->second;
}

Value Settings::get(std::string_view group, std::string_view name) const {
    std::string full = fullName(group, name);
    auto declared = options_.find(full);
    // A stored value without a declaration stays hidden here; rawText can still read it if it is
    // text.
    if (declared == options_.end()) return {};
    auto stored = values_.find(full);
    return stored != values_.end() ? stored->second : declared->second.defaultValue;
}

bool Settings::set(std::string_view group, std::string_view name, const Value& value,
                   std::string& error) {
    const Option* declared = option(group, name);
    if (!declared) {
        error = "there is no option '" + std::string(name) + "' in '" + std::string(group) + "'";
        return false;
    }
    if (!check(*declared, value, error)) return false;
    // Read before store overwrites it, since the change note needs the old value.
    Value before = get(group, name);
    std::string full = fullName(group, name);
    auto stored = values_.find(full);
    // Compares with the stored value, not with the one in force. Setting an option to its default
    // when nothing is stored does store it, yet takeChanges finds no difference and reports
    // nothing.
    if (stored != values_.end() && sameValue(stored->second, value)) return true;
    store(std::move(full), value);
    recordChange(group, name, before);
    return true;
}

bool Settings::reset(std::string_view group, std::string_view name) {
    if (!option(group, name)) return false;
    Value before = get(group, name);
    // With nothing stored the default was already in force, so there is no change to note.
    if (dropStored(fullName(group, name))) recordChange(group, name, before);
    return true;
}

bool Settings::differsFromDefault(std::string_view group, std::string_view name) const {
    const Option* declared = option(group, name);
    // A stored value equal to the default counts as no difference.
    return declared && !sameValue(get(group, name), declared->defaultValue);
}

std::vector<std::string> Settings::namesIn(std::string_view group) const {
    std::vector<std::string> names;
    for (const auto& [full, declared] : options_)
        if (declared.group == group) names.push_back(declared.name);
    return names;
}

std::vector<const Settings::Option*> Settings::all() const {
    std::vector<const Option*> list;
    list.reserve(options_.size());
    for (const auto& entry : options_) list.push_back(&entry.second);
    return list;
}

void Settings::dropModule(std::int32_t module) {
    std::erase_if(options_, [module](const auto& entry) { return entry.second.module == module; });
    std::erase_if(owners_, [module](const auto& entry) { return entry.second == module; });
    // Has to follow the removal of the options, which it tests against. A note left behind would
    // read nil as its new value and be reported as a change.
    std::erase_if(pending_,
                  [this](const Pending& p) { return !options_.count(fullName(p.group, p.name)); });
}

std::vector<Settings::Change> Settings::takeChanges() {
    std::vector<Change> changes;
    for (Pending& p : pending_) {
        // The new value is read only now, so several sets become one change: 1 to 2 to 3 gives 1
        // and 3, while 1 to 2 and back to 1 gives none.
        Value after = get(p.group, p.name);
        if (!sameValue(after, p.before))
            changes.push_back(
                {std::move(p.group), std::move(p.name), std::move(p.before), std::move(after)});
    }
    pending_.clear();
    return changes;
}

void Settings::recordChange(std::string_view group, std::string_view name, const Value& before) {
    // The first note since the last takeChanges wins; a later one would replace the starting value
    // with an intermediate one.
    for (const Pending& p : pending_)
        if (p.group == group && p.name == name) return;
    pending_.push_back({std::string(group), std::string(name), before});
}

bool Settings::rawText(std::string_view full, std::string& text) const {
    auto stored = values_.find(full);
    // A value of another kind counts as absent, and `text` is then left alone.
    if (stored == values_.end() || stored->second.kind != Kind::Text) return false;
    text = stored->second.str;
    return true;
}

void Settings::setRaw(std::string_view full, std::string_view text) {
    auto stored = values_.find(full);
    if (stored != values_.end() && stored->second.kind == Kind::Text && stored->second.str == text)
        return;
    store(std::string(full), Value(std::string(text)));
}

std::size_t Settings::eraseRaw(std::string_view full) { return dropStored(full) ? 1 : 0; }

void Settings::store(std::string full, const Value& value) {
    values_.insert_or_assign(std::move(full), value);
    dirty_ = true;
}

bool Settings::dropStored(std::string_view full) {
    auto stored = values_.find(full);
    if (stored == values_.end()) return false;
    values_.erase(stored);
    dirty_ = true;
    return true;
}

} // namespace kr::script
