// Chord texts both ways, the keys texts of three slots, and the input
// actions' declarations, bindings and lookups.
#include "script/actions.hpp"
#include "script/chord.hpp"

#include <gtest/gtest.h>

namespace kr::script {
namespace {

// Checks that chord texts and key codes convert both ways, then that a table of actions built on
// those chords keeps one holder per chord. The chord tests run tables of cases against parseChord,
// chordText and their three-slot versions. The action tests build a fresh Actions, declare entries
// through small helpers and compare slots as text, so a break in the chord functions shows up
// there too. Within an action test the order of calls matters, because a chord stays with its
// first holder until a saved text or a bind moves it.
constexpr std::uint8_t S = modifier::shift, C = modifier::ctrl, A = modifier::alt;

// Modifiers may come in any order and repeat, but the key must come last: K+Ctrl fails. Blank text
// is good and means no chord. F key number n has code 111 + n, so F24 gives 135 and F25 is
// refused, while a lone F is the letter.
TEST(Chords, ReadFromText) {
    struct Case {
        std::string text;
        bool good;
        KeyChord chord;
    } cases[] = {
        {"ctrl + shift + k", true, {'K', C | S}},
        {"Control+Shift+K", true, {'K', C | S}},
        {"shift+CTRL+k", true, {'K', C | S}},
        {"ctrl+ctrl+alt+7", true, {'7', C | A}},
        {"", true, {}},
        {"   ", true, {}},
        {"Ctrl+", false, {}},
        {"Ctrl", false, {}},
        {"+K", false, {}},
        {"Win+K", false, {}},
        {"F12", true, {123, 0}},
        {"f1", true, {112, 0}},
        {"F24", true, {135, 0}},
        {"F25", false, {}},
        {"F0", false, {}},
        {"F1x", false, {}},
        {"F", true, {'F', 0}},
        {"pgdn", true, {34, 0}},
        {"Page Up", true, {33, 0}},
        {"RETURN", true, {13, 0}},
        {"Alt+Escape", true, {27, A}},
        {"K+Ctrl", false, {}},
        {"é", false, {}},
        {"?", false, {}},
    };
    for (const Case& c : cases) {
        // Starts from a value no good case expects, so a good parse must write both fields, even
        // for blank text, which has to give 0 and 0.
        KeyChord chord{99, 99};
        ASSERT_EQ(parseChord(c.text, chord), c.good) << c.text;
        EXPECT_EQ(chord, c.good ? c.chord : (KeyChord{99, 99})) << c.text; // untouched when bad
    }
}

// Modifiers come out as Ctrl, Shift, Alt whatever order they were combined in. A key code without
// a name prints as ?, while key 0 means no chord and prints nothing, even with a modifier set.
TEST(Chords, WrittenAsText) {
    struct Case {
        KeyChord chord;
        std::string text;
    } cases[] = {
        {{'K', C | S}, "Ctrl+Shift+K"},
        {{'K', S | A | C}, "Ctrl+Shift+Alt+K"},
        {{34, 0}, "PageDown"},
        {{33, 0}, "PageUp"},
        {{13, 0}, "Enter"},
        {{27, S}, "Shift+Esc"},
        {{46, 0}, "Delete"},
        {{45, 0}, "Insert"},
        {{16, C}, "Ctrl+?"},
        {{16, 0}, "?"},
        {{0, C}, ""},
        {{135, A}, "Alt+F24"},
    };
    for (const Case& c : cases) EXPECT_EQ(chordText(c.chord), c.text);
}

// Every modifier set with every key that has a name reads back the same.
TEST(Chords, EveryNamedKeyWithEveryModifierSetRoundTrips) {
    int named = 0;
    // Key 0 is left out because its text is empty, and back() on an empty string is undefined.
    for (std::int32_t key = 1; key < 256; ++key) {
        for (std::uint8_t mods = 0; mods < 8; ++mods) {
            std::string text = chordText({key, mods});
            if (text.back() == '?') continue;
            // Counts a key once, on its pass with no modifiers, not once for each of the eight
            // sets.
            named += mods == 0;
            KeyChord back;
            ASSERT_TRUE(parseChord(text, back)) << text;
            EXPECT_EQ(back, (KeyChord{key, mods})) << text;
        }
    }
    // The sum is 75; giving another code a name, or dropping one, means changing it here.
    EXPECT_EQ(named, 26 + 10 + 24 + 15); // letters, digits, F keys, named codes
    EXPECT_TRUE(isFunctionKey(112) && isFunctionKey(135));
    EXPECT_FALSE(isFunctionKey(111) || isFunctionKey(136));
}

// A key in the first slot alone prints bare; a key in a later slot brings both separators, so that
// empty slots keep their places.
TEST(Chords, KeysTextsOfThreeSlots) {
    ChordSlots slots{KeyChord{'K', C}, KeyChord{}, KeyChord{116, 0}};
    EXPECT_EQ(chordsText(slots), "Ctrl+K |  | F5");
    EXPECT_EQ(chordsText({KeyChord{'M', 0}, KeyChord{}, KeyChord{}}), "M");
    EXPECT_EQ(chordsText({}), "");
    struct Case {
        std::string text;
        bool good;
        ChordSlots slots;
    } cases[] = {
        {"Ctrl+K |  | F5", true, slots},
        {"Ctrl+K||F5|   ", true, slots},
        {"Ctrl+K||F5| x", false, {}},
        {"Ctrl+K||F5||", false, {}},
        {"M", true, {KeyChord{'M', 0}, KeyChord{}, KeyChord{}}},
        {"", true, {}},
        {" | M", true, {KeyChord{}, KeyChord{'M', 0}, KeyChord{}}},
        {"M | Ctrl+nokey", false, {}},
    };
    // One more separator after the third part is accepted if only blanks follow it; a word or yet
    // another separator there fails the whole text.
    for (const Case& c : cases) {
        ChordSlots read{};
        EXPECT_EQ(parseChords(c.text, read), c.good) << c.text;
        if (c.good) {
            EXPECT_EQ(read, c.slots) << c.text;
        }
    }
}

Actions::Action action(std::string name, std::string defaultText, std::int32_t module = 1) {
    Actions::Action a;
    a.name = std::move(name);
    // Copies a.name, since the parameter has been moved from by now.
    a.label = a.name;
    EXPECT_TRUE(parseChord(defaultText, a.defaultChord)) << defaultText;
    a.module = module;
    return a;
}

// Gives (none) for an unknown action, to tell it from a declared one whose slots are empty.
std::string slotsOf(const Actions& actions, std::string_view name) {
    const Actions::Action* a = actions.named(name);
    return a ? chordsText(a->slots) : "(none)";
}

struct Declared {
    bool ok;
    std::string error, warning;
};

// Leaving keys out means nothing was saved, so the default applies; an empty text is a saved
// choice of no keys.
Declared declare(Actions& actions, Actions::Action a, std::optional<std::string_view> keys = {}) {
    Declared d;
    d.ok = actions.declare(std::move(a), keys, d.error, d.warning);
    return d;
}

TEST(Actions, NamesAndOwners) {
    Actions actions;
    struct Case {
        std::string name;
        std::string error;
    } cases[] = {
        {"map.open", ""},
        {"a-b_c.9", ""},
        {std::string(64, 'x'), ""},
        {std::string(65, 'x'),
         "'" + std::string(65, 'x') + "' is no action name (letters, digits, _ - and .)"},
        {"", "'' is no action name (letters, digits, _ - and .)"},
        {"map open", "'map open' is no action name (letters, digits, _ - and .)"},
        {"map.", "'map.' is no action name (letters, digits, _ - and .)"},
    };
    for (const Case& c : cases) {
        Declared d = declare(actions, action(c.name, ""));
        EXPECT_EQ(d.ok, c.error.empty()) << c.name;
        EXPECT_EQ(d.error, c.error);
    }
    ASSERT_TRUE(declare(actions, action("chat", "Enter", 2)).ok);
    Declared other = declare(actions, action("chat", "T", 3));
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.error, "the action 'chat' belongs to another module");
    // The same module declaring again replaces it at the end of the list.
    ASSERT_TRUE(declare(actions, action("chat", "T", 2)).ok);
    EXPECT_EQ(slotsOf(actions, "chat"), "T");
    ASSERT_TRUE(declare(actions, action("second", "T", 2)).ok); // T is taken: no key
    EXPECT_EQ(actions.find({'T', 0})->name, "chat");
    EXPECT_FALSE(actions.forget("chat", 3));
    EXPECT_TRUE(actions.forget("chat", 2));
    EXPECT_EQ(actions.named("chat"), nullptr);
    // Takes out the three valid names from the table above, which action() gave to module 1 by
    // default.
    actions.dropModule(1);
    std::vector<std::string> names;
    for (const Actions::Action* a : actions.sorted()) names.push_back(a->name);
    EXPECT_EQ(names, (std::vector<std::string>{"second"}));
}

TEST(Actions, SavedKeysWinOverDefaultsAndDefaultsTakeNothing) {
    Actions actions;
    ASSERT_TRUE(declare(actions, action("holder", "N"), "N | M").ok);
    // A default held elsewhere: no key, and a warning naming both.
    Declared d = declare(actions, action("map", "M"));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.warning, "the action 'map' starts with no key: M is 'holder's");
    EXPECT_EQ(slotsOf(actions, "map"), "");
    EXPECT_EQ(slotsOf(actions, "holder"), "N | M | ");
    // A saved text takes the chord from the first slot holding it.
    ASSERT_TRUE(declare(actions, action("map2", "X"), "M").ok);
    EXPECT_EQ(slotsOf(actions, "map2"), "M");
    // With slot two emptied only the first is filled, so the text shrinks to the bare form.
    EXPECT_EQ(slotsOf(actions, "holder"), "N");
    // A saved text that does not read, or with a fourth part, falls back to the default.
    ASSERT_TRUE(declare(actions, action("bad", "B"), "Ctrl+nokey").ok);
    EXPECT_EQ(slotsOf(actions, "bad"), "B");
    ASSERT_TRUE(declare(actions, action("bad4", "C"), "D | E | F | G").ok);
    EXPECT_EQ(slotsOf(actions, "bad4"), "C");
    // An empty saved text keeps the action without keys.
    ASSERT_TRUE(declare(actions, action("none", "Z"), "").ok);
    EXPECT_EQ(slotsOf(actions, "none"), "");
    // An empty chord finds nothing, although several actions here have empty slots.
    EXPECT_EQ(actions.find({}), nullptr);
    EXPECT_EQ(actions.find({'Z', 0}), nullptr);
}

TEST(Actions, BindingMovesChordsAndNamesTheLosers) {
    Actions actions;
    ASSERT_TRUE(declare(actions, action("a", "A")).ok);
    ASSERT_TRUE(declare(actions, action("b", "B")).ok);
    std::vector<std::string> losers;
    ASSERT_TRUE(actions.bind("b", {'A', 0}, losers, 2));
    EXPECT_EQ(losers, (std::vector<std::string>{"a"}));
    EXPECT_EQ(slotsOf(actions, "a"), "");
    EXPECT_EQ(slotsOf(actions, "b"), "B | A | ");
    losers.clear();
    ASSERT_TRUE(actions.bind("b", {'A', 0}, losers, 3)); // its own chord: moved, no loser
    EXPECT_TRUE(losers.empty());
    EXPECT_EQ(slotsOf(actions, "b"), "B |  | A");
    ASSERT_TRUE(actions.bind("b", {}, losers, 1)); // an empty chord frees the slot
    EXPECT_TRUE(losers.empty());
    EXPECT_EQ(slotsOf(actions, "b"), " |  | A");
    // Slots count from 1 to 3, and a refused bind must leave Q unbound.
    EXPECT_FALSE(actions.bind("b", {'Q', 0}, losers, 0));
    EXPECT_FALSE(actions.bind("b", {'Q', 0}, losers, 4));
    EXPECT_FALSE(actions.bind("nobody", {'Q', 0}, losers, 1));
    EXPECT_EQ(actions.find({'Q', 0}), nullptr);
}

} // namespace
} // namespace kr::script
