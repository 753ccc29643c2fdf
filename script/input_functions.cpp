// The host's side of the keyboard: the routing operations the application
// calls, the routing's way back into the host (calls, events, the view's
// focus, kr.only), the kr.input functions of each module and the binding of
// keys with their saved texts under "keys.".
#include "script/host.hpp"

#if __has_include("ui/view.hpp")
#include "ui/view.hpp"
#define KR_SCRIPT_HAS_VIEW 1
#endif

#include <algorithm>

namespace kr::script {
namespace {

// Prefixes the name of an action to form its key in the raw settings: an action named "map" keeps
// its chords under "keys.map".
const std::string kKeysGroup = "keys.";

// The chord text of slot 1..3 (a slot below 1 counts as 1, above 3 as 3).
std::string slotText(const Actions::Action& action, int slot) {
    return chordText(action.slots[static_cast<std::size_t>(std::clamp(slot, 1, 3) - 1)]);
}

} // namespace

bool Host::keyDown(std::int32_t key, std::uint8_t eventModifiers, bool repeat) {
    return routing_.keyDown(key, eventModifiers, repeat);
}
void Host::keyUp(std::int32_t key) { routing_.keyUp(key); }
void Host::captureKey(std::int32_t key, std::uint8_t eventModifiers, bool repeat) {
    routing_.captureKey(key, eventModifiers, repeat);
}
void Host::cancelCapture() { routing_.cancelCapture(); }
void Host::finishCapture(const Value& value) { routing_.finishCapture(value); }
void Host::steer(std::int32_t dx, std::int32_t dy, bool ctrl) { routing_.steer(dx, dy, ctrl); }

bool Host::viewHasFocus() {
#ifdef KR_SCRIPT_HAS_VIEW
    return view_ && view_->interaction.focus;
#else
    return false;
#endif
}

// findModule finds no retired records, so the id of an unloaded module gives false here.
bool Host::moduleLoaded(std::int32_t module) { return findModule(module) != nullptr; }

// True when the restriction in force refuses this module. Owner 0 means no restriction, and the
// owner is never refused itself. The list holds names, so the id is turned into a name before the
// search.
bool Host::restricted(std::int32_t module) {
    if (onlyOwner == 0 || module == onlyOwner) return false;
    std::string name = moduleName(module);
    return std::find(onlyModules.begin(), onlyModules.end(), name) == onlyModules.end();
}

void Host::callFunction(std::int32_t module, const Ref& function, const std::string& label,
                        std::vector<Value> args) {
    // The routing holds modules by id, so the record is looked up at the moment of the call; if
    // the module has unloaded in the meantime, the call is dropped silently.
    if (Module* m = findModule(module)) callModule(*m, function, args, label);
}

void Host::emitEvent(std::string_view event, std::vector<Value> args) { emit(event, args); }

// Refreshes the modules whose refresh flag is set: all of them for module 0, otherwise just the
// one with that id. They are gathered first so that the walk over modules_ is finished before the
// view is called, and a load or unload during a refresh cannot disturb it.
void Host::refreshChanged(std::int32_t module) {
    std::vector<Module*> changed;
    for (auto& [name, m] : modules_)
        if (m->refresh && (module == 0 || m->id == module)) changed.push_back(m.get());
    for (Module* m : changed) {
        // An earlier refresh in this loop may have unloaded the module or served its flag already.
        // The pointer is still good to read, since retired records are kept while the host lives.
        if (!loaded(m) || !m->refresh) continue;
        // Cleared before the view is called, so that a request made during the refresh stays set
        // for the next pass.
        m->refresh = false;
        viewRefreshModule(m->id);
    }
}

void Host::dropInput(std::int32_t id) {
    settings.dropModule(id);
    actions.dropModule(id);
    routing_.dropModule(id);
}

void Host::storeKeys(std::string_view name) {
    // All slots of the action go into one saved text, so a change to any slot rewrites the whole;
    // an unknown name stores nothing.
    if (const Actions::Action* action = actions.named(name))
        settings.setRaw(kKeysGroup + std::string(name), chordsText(action->slots));
}

bool Host::bindKey(const std::string& name, const std::string& keys, std::string& error, int slot) {
    const Actions::Action* action = actions.named(name);
    // The comma expression sets the error and yields false. Every refusal in this function comes
    // before the first bind, so a refused call leaves bindings and saved texts as they were.
    if (!action) return (error = "there is no action '" + name + "'", false);
    if (slot < 1 || slot > 3) return (error = "the slot is 1, 2 or 3", false);
    std::vector<std::string> losers;
    // "default" resets the whole action, whichever valid slot was given: slots 2 and 3 are emptied
    // and slot 1 takes the declared chord.
    if (keys == "default") {
        KeyChord chord = action->defaultChord;
        actions.bind(name, {}, losers, 2);
        actions.bind(name, {}, losers, 3);
        actions.bind(name, chord, losers, 1);
        // With no saved text left, the next declaration of the action finds none and starts from
        // its own default.
        settings.eraseRaw(kKeysGroup + name);
    } else {
        KeyChord chord;
        if (!parseChord(keys, chord)) return (error = "'" + keys + "' names no key", false);
        actions.bind(name, chord, losers, slot);
        storeKeys(name);
    }
    // The actions that lost a chord are saved too; otherwise their old texts would bring the chord
    // back when they are next declared.
    for (const std::string& loser : losers) storeKeys(loser);
    // Sent last, so handlers see the finished bindings. It names only the action that was asked
    // for, not the losers, and its handlers may change the actions again.
    emit("keys.change", {Value(name)});
    return true;
}

void Host::installInput(Module& module, const Ref& kr) {
    // The functions below keep this pointer beyond the module's unloading, which works because its
    // record is retired rather than destroyed.
    Module* m = &module;
    // A kr.input table already made, for instance by an offer, is extended instead of replaced, so
    // its other functions survive.
    Value offered = engine_.getPath(kr, "input");
    Ref input = offered.kind == Value::Table ? offered.ref : engine_.newTable();
    if (offered.kind != Value::Table) engine_.setRef(kr, "input", input);
    setModuleFunction(module, input, "action", [this, m](Call& c) { declareAction(*m, c); });
    // bind, held and actions use nothing of the calling module, so they are set directly, without
    // the check for a late call.
    engine_.setFunction(input, "bind", [this](Call& c) { bindFromScript(c); });
    setModuleFunction(module, input, "forget", [this, m](Call& c) {
        c.push(Value::fromBool(actions.forget(c.text(1), m->id)));
    });
    setModuleFunction(module, input, "capture", [this, m](Call& c) {
        Value f = c.arg(1);
        if (f.kind != Value::Function && f.kind != Value::Nil)
            return c.fail("kr.input.capture(function(key) ... end), or nil to give up");
        routing_.capture(m->id, c.ref(1));
    });
    setModuleFunction(module, input, "steer", [this, m](Call& c) {
        Value f = c.arg(1);
        if (f.kind == Value::Function) return routing_.startSteering(m->id, c.ref(1));
        if (f.kind != Value::Nil)
            return c.fail(
                "kr.input.steer(function(way, ctrl) ... end), or nil to give the arrows back");
        routing_.stopSteering(m->id);
    });
    // Reports the modifiers of the input event last routed, not the keyboard's present state:
    // modifiers 5 gives shift and alt true, ctrl false.
    engine_.setFunction(input, "held", [this](Call& c) {
        Ref held = engine_.newTable();
        engine_.set(held, "shift", Value::fromBool(modifiers & modifier::shift));
        engine_.set(held, "ctrl", Value::fromBool(modifiers & modifier::ctrl));
        engine_.set(held, "alt", Value::fromBool(modifiers & modifier::alt));
        c.pushRef(held);
    });
    engine_.setFunction(input, "actions", [this](Call& c) { pushActions(c); });
}

void Host::declareAction(Module& module, Call& call) {
    Value described = call.arg(2);
    // Accepts (name, table, function), (name, text, function) and (name, function). A function in
    // third place wins over one in second.
    Ref function = call.arg(3).kind == Value::Function ? call.ref(3)
                   : described.kind == Value::Function ? call.ref(2)
                                                       : Ref();
    if (function.empty())
        return call.fail(
            "kr.input.action(name, { default = \"Ctrl+K\", label = \"...\" }, function)");
    Actions::Action action;
    action.name = call.text(1);
    std::string defaultText;
    if (described.kind == Value::Text) {
        defaultText = described.str;
    } else if (described.kind == Value::Table) {
        defaultText = engine_.getPath(described.ref, "default").text();
        action.label = engine_.getPath(described.ref, "label").text();
    }
    if (action.label.empty()) action.label = action.name;
    if (!parseChord(defaultText, action.defaultChord))
        return call.fail("kr.input.action: '" + defaultText + "' names no key");
    action.module = module.id;
    action.function = std::move(function);
    std::string saved, error, warning;
    bool hasSaved = settings.rawText(kKeysGroup + action.name, saved);
    // Copied because the action is moved into declare, and the name is needed afterwards for the
    // lookup.
    std::string name = action.name;
    if (!actions.declare(std::move(action),
                         hasSaved ? std::optional<std::string_view>(saved) : std::nullopt, error,
                         warning))
        return call.fail("kr.input.action: " + error);
    // A warning does not stop the declaration; it is only reported, and the action stands.
    if (!warning.empty() && onMessage) onMessage("[" + module.name + "] " + warning);
    // Returns the chord now in slot 1, which can differ from the default when a saved text exists.
    call.push(Value(slotText(*actions.named(name), 1)));
}

void Host::bindFromScript(Call& call) {
    Value key = call.arg(2);
    if (key.kind != Value::Nil && key.kind != Value::Text)
        return call.fail("kr.input.bind(name, \"Ctrl+J\"): the key is text");
    Value slotArg = call.arg(3);
    int slot = 1;
    // A missing or nil slot means 1. A value that is no number becomes 0, and the -1, 4 and 0
    // given to toInteger also lie outside 1..3, so bindKey refuses them with its own message.
    if (call.count() >= 3 && slotArg.kind != Value::Nil)
        slot = slotArg.kind == Value::Number
                   ? static_cast<int>(kw::script::toInteger(slotArg.number, -1, 4, 0))
                   : 0;
    std::string name = call.text(1), error;
    if (!bindKey(name, key.kind == Value::Nil ? "default" : key.str, error, slot))
        return call.fail("kr.input.bind: " + error);
    // Looked up only after bindKey, whose "keys.change" handlers may have forgotten the action;
    // the script then gets an empty text.
    const Actions::Action* action = actions.named(name);
    call.push(Value(action ? slotText(*action, slot) : std::string()));
}

void Host::pushActions(Call& call) {
    Ref list = engine_.newTable();
    std::int64_t index = 0;
    for (const Actions::Action* a : actions.sorted()) {
        Ref t = engine_.newTable();
        engine_.set(t, "name", Value(a->name));
        engine_.set(t, "label", Value(a->label));
        engine_.set(t, "key", Value(chordText(a->slots[0])));
        Ref keys = engine_.newTable();
        // Script lists count from 1, so slots[0] becomes keys[1], the same text as the field key.
        // All three places are filled, also for slots without a chord.
        for (std::int64_t i = 0; i < 3; ++i)
            engine_.setAt(keys, i + 1, Value(chordText(a->slots[static_cast<std::size_t>(i)])));
        engine_.setRef(t, "keys", keys);
        engine_.set(t, "default", Value(chordText(a->defaultChord)));
        engine_.set(t, "module", Value(moduleName(a->module)));
        engine_.setRefAt(list, ++index, t);
    }
    call.pushRef(list);
}

} // namespace kr::script
