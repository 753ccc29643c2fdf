// The host's side of the options: kr.settings (the settings wrapper over four
// natives) and kr.options of each module, and the tick's steps that hand the
// changes on and write the options file.
#include "script/host.hpp"

namespace kr::script {
namespace {

// Connects scripts to the settings store in both directions. Each module gets kr.settings, made by
// a script wrapper from four natives, and kr.options, which lists and sets the options of all
// modules. Calls from scripts change the store at once, but the news waits there until
// sendSettingsChanges passes it to the application and then to the modules. saveSettings writes
// the file separately and spaces the writes out.
constexpr double kFarEnd = 1e300;            // the open end of a one-sided range
constexpr std::int64_t kLongestList = 65536; // choices read from one table
constexpr double kQuietSeconds = 1.0;        // between two writes of the options file

const char* typeName(Settings::Type type) {
    switch (type) {
    case Settings::Type::Boolean:
        return "boolean";
    case Settings::Type::Number:
        return "number";
    case Settings::Type::Text:
        return "text";
    }
    return "";
}

// An option has no separate type argument: the kind of its default decides. For nil, a table or a
// function it returns false and leaves `type` alone.
bool typeOf(const Value& value, Settings::Type& type) {
    switch (value.kind) {
    case Value::Boolean:
        type = Settings::Type::Boolean;
        return true;
    case Value::Number:
        type = Settings::Type::Number;
        return true;
    case Value::Text:
        type = Settings::Type::Text;
        return true;
    default:
        return false;
    }
}

} // namespace

// Puts the function into a fresh table and reads it back, which yields a reference that can be
// passed as an argument.
Ref Host::functionRef(Native function) {
    Ref table = engine_.newTable();
    engine_.setFunction(table, "f", std::move(function));
    return engine_.getPath(table, "f").ref;
}

void Host::installSettings(Module& module, const Ref& kr) {
    Module* m = &module;
    // The wrapper receives these by position: declare, get, set, names. A change of order here
    // needs the same change in the wrapper script.
    std::vector<Value> natives = {
        refValue(
            functionRef(moduleNative(module, [this, m](Call& c) { declareFromScript(*m, c); })),
            Value::Function),
        refValue(functionRef([this](Call& c) { c.push(settings.get(c.text(1), c.text(2))); }),
                 Value::Function),
        refValue(functionRef([this](Call& c) {
                     std::string error;
                     // Returns true, or false and the reason, so that the wrapper decides what to
                     // do with a refusal.
                     bool ok = settings.set(c.text(1), c.text(2), c.arg(3), error);
                     c.push(Value::fromBool(ok));
                     if (!ok) c.push(Value(error));
                 }),
                 Value::Function),
        refValue(functionRef([this](Call& c) {
                     Ref names = engine_.newTable();
                     std::int64_t i = 0;
                     for (std::string& name : settings.namesIn(c.text(1)))
                         engine_.setAt(names, ++i, Value(std::move(name)));
                     c.pushRef(names);
                 }),
                 Value::Function),
    };
    std::string error;
    Value made;
    if (engine_.call(settingsWrapper, natives, error, &made)) engine_.set(kr, "settings", made);

    Ref options = engine_.newTable();
    engine_.setRef(kr, "options", options);
    engine_.setFunction(options, "list", [this](Call& c) { listOptions(c); });
    engine_.setFunction(options, "set", [this](Call& c) { setOption(c); });
}

// Reads a sequence of texts from a table: elements 1, 2, ... up to the first nil.
static std::vector<std::string> textList(kw::script::Engine& engine, const Value& list) {
    std::vector<std::string> texts;
    if (list.kind != Value::Table) return texts;
    // The cap bounds the loop for a table that never yields nil.
    for (std::int64_t i = 1; i <= kLongestList; ++i) {
        Value item = engine.getPath(list.ref, std::to_string(i));
        if (item.kind == Value::Nil) break;
        texts.push_back(item.text());
    }
    return texts;
}

void Host::declareFromScript(Module& module, Call& call) {
    Settings::Option o;
    o.group = call.text(1);
    o.name = call.text(2);
    o.module = module.id;
    o.defaultValue = call.arg(3);
    // Without a description table the reference stays empty, and every field below then reads as
    // nil.
    Ref described = call.arg(4).kind == Value::Table ? call.ref(4) : Ref();
    auto field = [&](const char* key) {
        return described ? engine_.getPath(described, key) : Value();
    };
    auto number = [&](const char* key, double& out) {
        Value v = field(key);
        // Leaves `out` untouched unless the field is a number, so the value put there beforehand
        // serves as the default.
        return v.kind == Value::Number ? (out = v.number, true) : false;
    };
    o.label = field("label").text();
    if (o.label.empty()) o.label = o.name;
    o.help = field("help").text();
    o.page = field("page").text();
    o.section = field("section").text();
    number("order", o.order);
    number("step", o.step);
    // Both ends start open and are narrowed by what the script gives: only min = 0 makes the range
    // 0 to 1e300.
    o.minimum = -kFarEnd;
    o.maximum = kFarEnd;
    // Two separate calls, because joining them with || would skip reading max whenever min is
    // present.
    bool low = number("min", o.minimum), high = number("max", o.maximum);
    o.hasRange = low || high;
    if (!o.hasRange) o.minimum = o.maximum = 0;
    o.choices = textList(engine_, field("choices"));
    o.names = textList(engine_, field("names"));

    std::string error, warning;
    if (!typeOf(o.defaultValue, o.type)) {
        error = o.name + " needs a default: true or false, a number or text";
    } else if (settings.declare(o, error, warning)) {
        // The declaration succeeded, but a stored value was dropped on the way, so the message
        // goes out and the script still gets true.
        if (!warning.empty() && onMessage) onMessage("[" + module.name + "] " + warning);
        return call.push(Value::fromBool(true));
    }
    call.push(Value::fromBool(false));
    call.push(Value(error));
}

// Builds new tables on each call, so a script that edits the list does not alter the store.
void Host::listOptions(Call& call) {
    Ref list = engine_.newTable();
    std::int64_t index = 0;
    for (const Settings::Option* o : settings.all()) {
        Ref t = engine_.newTable();
        engine_.set(t, "group", Value(o->group));
        engine_.set(t, "key", Value(o->name));
        engine_.set(t, "module", Value(moduleName(o->module)));
        engine_.set(t, "type", Value(typeName(o->type)));
        engine_.set(t, "label", Value(o->label));
        engine_.set(t, "help", Value(o->help));
        engine_.set(t, "page", Value(o->page));
        engine_.set(t, "section", Value(o->section));
        engine_.set(t, "order", Value(o->order));
        engine_.set(t, "value", settings.get(o->group, o->name));
        engine_.set(t, "default", o->defaultValue);
        engine_.set(t, "changed", Value::fromBool(settings.differsFromDefault(o->group, o->name)));
        // A range open on one side shows 1e300 or -1e300 at that end.
        if (o->hasRange) {
            engine_.set(t, "min", Value(o->minimum));
            engine_.set(t, "max", Value(o->maximum));
        }
        if (o->step > 0) engine_.set(t, "step", Value(o->step));
        if (!o->choices.empty()) {
            Ref choices = engine_.newTable();
            for (std::size_t i = 0; i < o->choices.size(); ++i) {
                Ref choice = engine_.newTable();
                engine_.set(choice, "value", Value(o->choices[i]));
                // Names pair with choices by position, and a missing one falls back to the choice:
                // choices "low", "high" with the single name "Low" show as "Low" and "high".
                engine_.set(choice, "text",
                            Value(i < o->names.size() ? o->names[i] : o->choices[i]));
                // Script lists count from 1, the vector from 0.
                engine_.setRefAt(choices, static_cast<std::int64_t>(i + 1), choice);
            }
            engine_.setRef(t, "choices", choices);
        }
        engine_.setRefAt(list, ++index, t);
    }
    call.pushRef(list);
}

void Host::setOption(Call& call) {
    std::string group = call.text(1), name = call.text(2), error;
    Value value = call.arg(3);
    // Nil stands for a reset to the default, so it must not reach settings.set, which would refuse
    // it as the wrong kind.
    if (value.kind != Value::Nil) {
        if (!settings.set(group, name, value, error)) return call.fail("kr.options.set: " + error);
    } else if (!settings.reset(group, name)) {
        return call.fail("kr.options.set: there is no option '" + name + "' in '" + group + "'");
    }
    // Returns the value now in force, which after a reset is the default.
    call.push(settings.get(group, name));
}

void Host::sendSettingsChanges() {
    // takeChanges empties the list before the first handler runs. An option set inside a handler
    // is therefore noted for the next call and does not lengthen this loop.
    for (Settings::Change& change : settings.takeChanges()) {
        if (onOptionChange) onOptionChange(change);
        // Handlers receive the new value before the old one.
        emit("settings.change",
             {Value(change.group), Value(change.name), change.after, change.before});
    }
}

void Host::saveSettings(bool atOnce) {
    // With the last write at 10.0, a call at 10.4 waits and one at 11.0 writes. `atOnce` skips the
    // wait, but not the test for unsaved changes.
    if (!settings.unsaved() || (!atOnce && now_ - lastSave_ < kQuietSeconds)) return;
    // Set before the attempt, so a failed write also waits the full interval instead of being
    // tried again on each tick.
    lastSave_ = now_;
    std::string error;
    if (!settings.save(error) && onMessage) onMessage("settings: " + error);
}

} // namespace kr::script
