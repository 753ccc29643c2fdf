// Input actions: declaration with saved keys and defaults, binding with the
// losers of a chord, and lookup of the action a chord runs.
#include "script/actions.hpp"

#include <algorithm>

namespace kr::script {

namespace {

// "keys." and the name must stay a name the options file reads back, so a
// name may not end with a point.
bool isActionName(std::string_view n) {
    // The length counts bytes, so a name of 64 passes and one of 65 does not; back() may be read
    // because the empty case is ruled out first.
    if (n.empty() || n.size() > 64 || n.back() == '.') return false;
    return std::all_of(n.begin(), n.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    });
}

} // namespace

bool Actions::declare(Action action, std::optional<std::string_view> keys, std::string& error,
                      std::string& warning) {
    if (!isActionName(action.name)) {
        error = "'" + action.name + "' is no action name (letters, digits, _ - and .)";
        return false;
    }
    auto same = std::find_if(list_.begin(), list_.end(),
                             [&](const Action& a) { return a.name == action.name; });
    if (same != list_.end()) {
        if (same->module != action.module)
            return (error = "the action '" + action.name + "' belongs to another module", false);
        // The old entry goes before the chords are settled; otherwise find() below could name it
        // as the holder of its own default chord. A redeclared action moves to the end of the
        // list.
        list_.erase(same);
    }
    ChordSlots saved{};
    if (keys && parseChords(*keys, saved)) {
        for (const KeyChord& chord : saved)
            if (!chord.empty()) takeChord(chord);
        action.slots = saved;
    } else {
        action.slots = {};
        // An empty default finds no holder, so such an action starts with an empty first slot and
        // no warning. A saved text that does not parse also ends here, like no text at all.
        const Action* holder = find(action.defaultChord);
        if (holder)
            warning = "the action '" + action.name +
                      "' starts with no key: " + chordText(action.defaultChord) + " is '" +
                      holder->name + "'s";
        else
            action.slots[0] = action.defaultChord;
    }
    list_.push_back(std::move(action));
    return true;
}

bool Actions::bind(std::string_view name, const KeyChord& chord, std::vector<std::string>& losers,
                   int slot) {
    Action* target = lookup(name);
    if (!target || slot < 1 || slot > 3) return false;
    // An empty chord must not reach takeChord: it would match the first free slot in the list and
    // name that action as a loser.
    if (!chord.empty()) {
        // Taken before the new slot is written: moving a chord from slot 1 to slot 3 of the same
        // action empties slot 1 first and reports no loser.
        Action* loser = takeChord(chord);
        if (loser && loser != target) losers.push_back(loser->name);
    }
    target->slots[static_cast<std::size_t>(slot - 1)] = chord;
    return true;
}

bool Actions::forget(std::string_view name, std::int32_t module) {
    auto it = std::find_if(list_.begin(), list_.end(),
                           [&](const Action& a) { return a.name == name && a.module == module; });
    if (it == list_.end()) return false;
    // The erase shifts the later entries, so pointers got earlier from named, find or sorted must
    // not be used afterwards.
    list_.erase(it);
    return true;
}

const Actions::Action* Actions::named(std::string_view name) const {
    for (const Action& a : list_)
        if (a.name == name) return &a;
    return nullptr;
}

const Actions::Action* Actions::find(const KeyChord& chord) const {
    if (chord.empty()) return nullptr;
    for (const Action& a : list_)
        if (a.holds(chord)) return &a;
    return nullptr;
}

void Actions::dropModule(std::int32_t module) {
    std::erase_if(list_, [module](const Action& a) { return a.module == module; });
}

std::vector<const Actions::Action*> Actions::sorted() const {
    std::vector<const Action*> out;
    out.reserve(list_.size());
    for (const Action& a : list_) out.push_back(&a);
    std::sort(out.begin(), out.end(),
              [](const Action* a, const Action* b) { return a->name < b->name; });
    return out;
}

Actions::Action* Actions::takeChord(const KeyChord& chord) {
    for (Action& a : list_)
        for (KeyChord& held : a.slots)
            if (held == chord) return (held = {}, &a);
    return nullptr;
}

Actions::Action* Actions::lookup(std::string_view name) {
    // Casting const away is allowed because this method is itself non-const, so the entry found is
    // one it may change.
    return const_cast<Action*>(static_cast<const Actions*>(this)->named(name));
}

} // namespace kr::script
