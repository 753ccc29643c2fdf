// The input actions that modules declare: a name, a label, a default chord,
// three chord slots and the script function to run, in one list for all
// modules in which a chord sits in at most one slot. Bindings are saved by
// the caller as keys texts in the settings store, not here.
#pragma once

#include "base/script/value.hpp"
#include "script/chord.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::script {

class Actions {
  public:
    struct Action {
        std::string name; // 1 to 64 bytes of letters, digits, "_", "-" and "."
        std::string label;
        KeyChord defaultChord;
        ChordSlots slots{};
        std::int32_t module = 0;
        kw::script::Ref function;

        bool holds(const KeyChord& chord) const {
            for (const KeyChord& slot : slots)
                if (slot.key == chord.key && slot.modifiers == chord.modifiers) return true;
            return false;
        }
    };

    // Declares an action with the player's saved keys text, if any; a saved
    // text that reads takes its chords from the actions declared before,
    // while a default never takes a chord (the action then starts without a
    // key and `warning` says so). False with `error` for a bad name or a name
    // that another module declared.
    bool declare(Action action, std::optional<std::string_view> keys, std::string& error,
                 std::string& warning);
    // Puts the chord into slot 1..3 of the named action, taking it from the
    // slot that held it; the names of other actions that lost it are appended
    // to `losers`. An empty chord frees the slot.
    bool bind(std::string_view name, const KeyChord& chord, std::vector<std::string>& losers,
              int slot);
    bool forget(std::string_view name, std::int32_t module);
    const Action* named(std::string_view name) const;
    // The first action holding the chord; none for an empty chord.
    const Action* find(const KeyChord& chord) const;
    void dropModule(std::int32_t module);
    std::vector<const Action*> sorted() const;

  private:
    // Empties the first slot, in list and slot order, that holds the chord.
    Action* takeChord(const KeyChord& chord);
    Action* lookup(std::string_view name);

    std::vector<Action> list_;
};

} // namespace kr::script
