// The settings store: declarations and their refusals, value checks, stored
// values, change records and module ownership of groups.
#include "script/settings.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace kr::script {
namespace {

using Type = Settings::Type;

// The option's type follows the kind of its default: a boolean gives Boolean, a text gives Text,
// and the remaining kinds, nil included, fall through to Number. The kind has to be read before
// value is moved into defaultValue, so these steps keep their order.
Settings::Option option(std::string group, std::string name, Value value, std::int32_t module = 0) {
    Settings::Option o;
    o.group = std::move(group);
    o.name = std::move(name);
    o.type = value.kind == Value::Boolean ? Type::Boolean
             : value.kind == Value::Text  ? Type::Text
                                          : Type::Number;
    o.defaultValue = std::move(value);
    o.module = module;
    return o;
}

// The default is not fitted to the bounds, so ranged(8, 20, 40) builds an option whose own default
// lies outside its range. The declaration test further down needs exactly that.
Settings::Option ranged(double lo, double hi, double value = 10) {
    Settings::Option o = option("chat", "size", Value(value), 3);
    o.hasRange = true;
    o.minimum = lo;
    o.maximum = hi;
    return o;
}

// Folds the outcome of declare into one string that a table can compare. The warning is dropped,
// so a declaration that succeeds with a warning also reads "ok".
std::string refusal(Settings& s, const Settings::Option& o) {
    std::string error, warning;
    return s.declare(o, error, warning) ? "ok" : error;
}

TEST(Settings, DeclarationsAndTheirRefusals) {
    // The expected texts put the quote and the joined full name in front of this tail, so an empty
    // group with the name "a" is reported as '.a'.
    const std::string badName = "' is no option name (letters, digits, _ and -)";
    struct Case {
        std::string group, name;
        std::int32_t module;
        std::string expected;
    } cases[] = {
        {"keys", "x", 0, "the group 'keys' is the engine's (the keys of the actions)"},
        {"keys.x", "y", 3, "the group 'keys' is the engine's (the keys of the actions)"},
        {"windows", "x", 0,
         "the group 'windows' is the engine's (where the player left the windows)"},
        {"client", "x", 3, "the group 'client' is the engine's (its own options)"},
        {"client.more", "x", 3, "the group 'client' is the engine's (its own options)"},
        {"client", "x", 0, "ok"},
        {"Keys", "x", 3, "ok"},
        {"keysx", "x", 3, "ok"},
        {"ui.chat", "size", 3, "ok"},
        {"ui", "a.b", 3, "'ui.a.b" + badName},
        {".ui", "a", 3, "'.ui.a" + badName},
        {"ui.", "a", 3, "'ui..a" + badName},
        {"", "a", 3, "'.a" + badName},
        {"ui", "", 3, "'ui." + badName},
        {"u i", "a", 3, "'u i.a" + badName},
        {std::string(64, 'g'), std::string(64, 'n'), 3, "ok"},
        {std::string(65, 'g'), "n", 3, "'" + std::string(65, 'g') + ".n" + badName},
        {"g", std::string(65, 'n'), 3, "'g." + std::string(65, 'n') + badName},
    };
    // The engine's names match whole or up to a dot, with case counted: "keys.x" is refused while
    // "keysx" and "Keys" pass. Module 0 may declare in "client" but not in "keys" or "windows".
    // Dots may stand inside a group, not at its ends and not in a name. Group and name are each
    // limited to 64 characters on their own, since 64 and 64 together pass.
    for (const Case& c : cases) {
        // A new store for each row keeps the group ownership left by one case from deciding the
        // next.
        Settings s;
        EXPECT_EQ(refusal(s, option(c.group, c.name, Value(1), c.module)), c.expected)
            << c.group << " / " << c.name;
    }
    Settings s;
    ASSERT_EQ(refusal(s, option("ui.chat", "size", Value(1), 3)), "ok");
    EXPECT_EQ(s.option("ui.chat", "size")->module, 3);
    EXPECT_EQ(Settings::fullName("ui.chat", "size"), "ui.chat.size");
}

TEST(Settings, ChecksOfKindRangeChoicesAndFiniteNumbers) {
    Settings::Option flag = option("a", "flag", Value::fromBool(true));
    Settings::Option text = option("a", "mode", Value("a"));
    text.choices = {"a", "b", "c"};
    // The huge upper bound separates two refusals: infinity is turned away as not being a number
    // at all, before the range text could apply. It also shows the exponent form in the message,
    // 1e+300.
    Settings::Option wide = ranged(8, 1e300);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const Settings::Option* o;
        Value value;
        std::string expected;
    } cases[] = {
        {&flag, Value(1), "a.flag takes true or false"},
        {&flag, Value::fromBool(false), "ok"},
        {&text, Value(1), "a.mode takes text"},
        {&text, Value("d"), "a.mode is one of: a, b, c"},
        {&text, Value("b"), "ok"},
        {&wide, Value("8"), "chat.size takes a number"},
        {&wide, Value(7.5), "chat.size goes from 8 to 1e+300"},
        {&wide, Value(8), "ok"},
        {&wide, Value(std::nan("")), "chat.size takes a number"},
        {&wide, Value(inf), "chat.size takes a number"},
        {&wide, Value(-inf), "chat.size takes a number"},
        {&wide, Value(), "chat.size takes a number"},
    };
    for (const Case& c : cases) {
        // The text starts as "ok" and the result of check is not looked at, so a passing value
        // must leave the error string untouched for its row to hold.
        std::string error = "ok";
        Settings::check(*c.o, c.value, error);
        EXPECT_EQ(error, c.expected) << c.value.text();
    }
    // The step is not enforced; the range texts are written as scripts print numbers.
    Settings::Option stepped = ranged(0.25, 20);
    // With a step of 2, the value 3.5 is off the grid whether one counts from 0 or from the
    // minimum 0.25, and it still passes.
    stepped.step = 2;
    std::string error;
    EXPECT_TRUE(Settings::check(stepped, Value(3.5), error));
    EXPECT_FALSE(Settings::check(stepped, Value(21), error));
    EXPECT_EQ(error, "chat.size goes from 0.25 to 20");

    Settings s;
    // A default goes through the same checks as a set value, and the message only gains the words
    // "the default of" in front.
    EXPECT_EQ(refusal(s, ranged(8, 20, 40)), "the default of chat.size goes from 8 to 20");
    EXPECT_EQ(refusal(s, option("a", "n", Value(std::nan("")))),
              "the default of a.n takes a number");
    // A refused declaration leaves no option behind.
    EXPECT_EQ(s.all().size(), 0u);
}

TEST(Settings, GroupsBelongToOneModuleUntilItUnloads) {
    Settings s;
    ASSERT_EQ(refusal(s, option("chat", "size", Value(1), 3)), "ok");
    ASSERT_EQ(refusal(s, option("chat", "size", Value(2), 3)), "ok"); // a reload replaces it
    // Nothing has been set yet, so the value read is the default of the second declaration.
    EXPECT_EQ(s.get("chat", "size").number, 2);
    // Ownership is held by the group, not the single option: "other" is a new name, and module 4
    // is still refused.
    EXPECT_EQ(refusal(s, option("chat", "other", Value(1), 4)),
              "the options 'chat' belong to another module");
    std::string error;
    ASSERT_TRUE(s.set("chat", "size", Value(5), error));
    s.dropModule(3);
    // The 5 is still stored, but without a declaration get answers nil.
    EXPECT_EQ(s.get("chat", "size").kind, Value::Nil);
    EXPECT_TRUE(s.takeChanges().empty()); // the pending record went with the option
    // Dropping module 3 freed the group, so module 4 can claim it now.
    ASSERT_EQ(refusal(s, option("chat", "size", Value(1), 4)), "ok");
    EXPECT_EQ(s.get("chat", "size").number, 5); // the stored value stayed
}

TEST(Settings, StoredValuesGetSetResetAndDefaults) {
    Settings s;
    ASSERT_EQ(refusal(s, option("a", "n", Value(1), 2)), "ok");
    ASSERT_EQ(refusal(s, option("a", "m", Value(1), 2)), "ok");
    ASSERT_EQ(refusal(s, option("b", "z", Value(1), 5)), "ok");
    // The names come back sorted: "n" was declared before "m".
    EXPECT_EQ(s.namesIn("a"), (std::vector<std::string>{"m", "n"}));
    EXPECT_TRUE(s.namesIn("c").empty());
    std::string error;
    EXPECT_FALSE(s.set("a", "x", Value(1), error));
    EXPECT_EQ(error, "there is no option 'x' in 'a'");
    EXPECT_FALSE(s.differsFromDefault("a", "n"));
    EXPECT_FALSE(s.unsaved());
    ASSERT_TRUE(s.set("a", "n", Value(1), error)); // the default, stored like any value
    EXPECT_TRUE(s.unsaved());
    // The comparison is by value, not by whether something is stored: a stored 1 equals the
    // default 1.
    EXPECT_FALSE(s.differsFromDefault("a", "n"));
    ASSERT_TRUE(s.set("a", "n", Value(4), error));
    EXPECT_TRUE(s.differsFromDefault("a", "n"));
    // False means the option is unknown. For a declared option reset answers true, even when
    // nothing was stored.
    EXPECT_FALSE(s.reset("a", "x"));
    EXPECT_TRUE(s.reset("a", "n"));
    EXPECT_EQ(s.get("a", "n").number, 1);
    EXPECT_EQ(s.get("nobody", "n").kind, Value::Nil);
    std::vector<std::string> full;
    for (const Settings::Option* o : s.all()) full.push_back(o->group + "." + o->name);
    EXPECT_EQ(full, (std::vector<std::string>{"a.m", "a.n", "b.z"}));
}

TEST(Settings, ChangesAreTheRealOnesSinceTheLastLook) {
    Settings s;
    ASSERT_EQ(refusal(s, option("a", "n", Value(1))), "ok");
    ASSERT_EQ(refusal(s, option("a", "t", Value("x"))), "ok");
    std::string error;
    // Set and set back: no change. Set to the stored value: no record.
    ASSERT_TRUE(s.set("a", "n", Value(5), error));
    ASSERT_TRUE(s.set("a", "n", Value(1), error));
    EXPECT_TRUE(s.takeChanges().empty());
    ASSERT_TRUE(s.set("a", "n", Value(1), error));
    EXPECT_TRUE(s.reset("a", "t")); // nothing stored: nothing recorded
    EXPECT_TRUE(s.takeChanges().empty());
    // Several changes in one look: one change each, the earliest value before.
    ASSERT_TRUE(s.set("a", "t", Value("y"), error));
    // Records keep the order in which the options were first touched: t, then n. The later writes
    // only move the value after, so n goes from 1 to 3 through 2, and t from "x" to "z".
    ASSERT_TRUE(s.set("a", "n", Value(2), error));
    ASSERT_TRUE(s.set("a", "n", Value(3), error));
    ASSERT_TRUE(s.set("a", "t", Value("z"), error));
    std::vector<Settings::Change> changes = s.takeChanges();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].name, "t");
    EXPECT_EQ(changes[0].before.str, "x");
    EXPECT_EQ(changes[0].after.str, "z");
    EXPECT_EQ(changes[1].name, "n");
    EXPECT_EQ(changes[1].before.number, 1);
    EXPECT_EQ(changes[1].after.number, 3);
    // A reset is recorded like a set, with the default as the value after.
    EXPECT_TRUE(s.reset("a", "n"));
    changes = s.takeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].after.number, 1);
}

TEST(Settings, RawTextsOfTheEngineGroups) {
    Settings s;
    std::string text;
    EXPECT_FALSE(s.rawText("keys.map", text));
    // Raw texts bypass declarations, which is how a "keys" entry gets in although declare refuses
    // that group.
    s.setRaw("keys.map", "M");
    EXPECT_TRUE(s.unsaved());
    ASSERT_TRUE(s.rawText("keys.map", text));
    EXPECT_EQ(text, "M");
    std::string error;
    ASSERT_TRUE(s.save(error)); // no path: marks saved
    // Writing the text that is already there must not mark the store unsaved again.
    s.setRaw("keys.map", "M");
    EXPECT_FALSE(s.unsaved());
    // The result counts the removed entries: 1 here, 0 on the second try. Only a real removal
    // makes the store unsaved.
    EXPECT_EQ(s.eraseRaw("keys.map"), 1u);
    EXPECT_TRUE(s.unsaved());
    EXPECT_EQ(s.eraseRaw("keys.map"), 0u);
    // Raw texts leave no change records, unlike declared options.
    EXPECT_TRUE(s.takeChanges().empty());
}

TEST(Settings, SameValue) {
    const double nan = std::nan("");
    struct Case {
        Value a, b;
        bool same;
    } cases[] = {
        {Value(), Value(), true},
        {Value(1), Value(1.0), true},
        {Value(0.0), Value(-0.0), true},
        {Value(nan), Value(nan), false},
        {Value("a"), Value("a"), true},
        {Value("1"), Value(1), false},
        {Value::fromBool(true), Value::fromBool(true), true},
        {Value::fromBool(true), Value::fromBool(false), false},
        {Value(kw::script::Ref()), Value(kw::script::Ref()), false},
    };
    // Kinds must agree before contents count, so "1" and 1 differ. NaN differs even from itself,
    // 0.0 equals -0.0, and two empty references are not the same value.
    for (const Case& c : cases) EXPECT_EQ(Settings::sameValue(c.a, c.b), c.same) << c.a.text();
}

} // namespace
} // namespace kr::script
