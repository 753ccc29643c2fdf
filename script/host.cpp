// The host's life and its module tables: construction with the snippets,
// destruction, lookups, the error report, offers and listeners, and install,
// which builds a module's kr table from the host's functions and the offers.
#include "script/host.hpp"

#include "script/snippets.hpp"

#include <ctime>

namespace kr::script {
namespace {

// The monotonic clock does not jump when the system time is set, so the difference between two
// readings stays usable. 2 s and 500,000,000 ns give 2500.
double steadyMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

// The kind is taken from the caller and not checked against what the reference holds. An empty
// reference gives nil, which is how exportsOf clears a box's current field.
Value refValue(const Ref& ref, std::uint8_t kind) {
    if (ref.empty()) return {};
    Value value(ref);
    value.kind = kind;
    return value;
}

// The other constructor runs first, so the snippets are compiled before the view is known. The
// view is kept as a pointer and must outlive the host's use of it.
Host::Host(kr::ui::View& view, const kw::script::Limits& limits) : Host(limits) {
    view_ = &view;
    installViewHooks();
}

Host::Host(const kw::script::Limits& limits) : engine_(limits) {
    engine_.printSink = [this](const std::string& line) {
        if (onMessage) onMessage(line);
    };
    prepare();
    prepareMore();
}

// The pointer behind alive_ is cleared first, so code that checks it during the rest of the
// teardown already finds no host. Unloading from the view and saving the settings run in the body,
// while the engine and the module tables still exist.
Host::~Host() {
    *alive_ = nullptr;
    for (auto& [name, module] : modules_) viewUnloadModule(module->id);
    saveSettings(true);
}

// Runs "keep((function() <snippet> end)())" and answers what keep received.
Ref Host::compileSnippet(const Ref& environment, std::string_view name, std::string_view chunk,
                         std::string* error) {
    // The slot is shared with the native function, which the engine may hold on to after this call
    // returns; a reference to a plain local would then dangle.
    auto kept = std::make_shared<Ref>();
    engine_.setFunction(environment, "keep", [kept](Call& c) { *kept = c.ref(1); });
    // The snippet becomes a function body, so what it returns is passed to keep. A snippet `return
    // f` runs as "keep((function() return f end)())".
    std::string source = "keep((function() ";
    source += snippetSource(name);
    source += " end)())";
    std::string failure;
    if (!engine_.run(environment, source, std::string(chunk), failure) && error) *error = failure;
    // The environment serves several snippets, so the helper is taken out again and snippet
    // functions do not find it later.
    engine_.set(environment, "keep", Value());
    return *kept;
}

// Errors are not collected here: a snippet that fails to compile leaves its reference empty, and
// dragData tests deepCopy_ for that before calling it.
void Host::prepare() {
    Ref environment = engine_.newEnvironment();
    dataProxy_ = compileSnippet(environment, "proxy", "proxy", nullptr);
    deepCopy_ = compileSnippet(environment, "copy", "copy", nullptr);
}

void Host::prepareMore() {
    clock = steadyMilliseconds;
    Ref environment = engine_.newEnvironment();
    struct Wanted {
        Ref* field;
        std::string_view snippet;
    };
    const Wanted wanted[] = {{&exportsView, "exports_view"},
                             {&refill, "refill"},
                             {&settingsWrapper, "settings"},
                             {&memoryEstimate, "memory"},
                             {&guardedRawset, "raw_guard"}};
    for (const Wanted& w : wanted) {
        std::string error;
        *w.field = compileSnippet(environment, w.snippet, "host", &error);
        if (!error.empty() && onMessage) onMessage("host: " + error);
    }
}

// Looking a module up again by id tells whether it is still there after a handler ran, as
// dropOnElement does; null means no module is known under that id.
Host::Module* Host::findModule(std::int32_t id) {
    auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : found->second;
}

std::string Host::moduleName(std::int32_t id) {
    Module* module = findModule(id);
    return module ? module->name : std::string();
}

bool Host::isLoaded(std::string_view name) const { return modules_.find(name) != modules_.end(); }

std::int32_t Host::moduleId(std::string_view name) const {
    auto found = modules_.find(name);
    return found == modules_.end() ? 0 : found->second->id;
}

Host::Module* Host::module(std::string_view name) {
    auto found = modules_.find(name);
    return found == modules_.end() ? nullptr : found->second.get();
}

const Host::Entry* Host::entry(std::string_view name) const {
    auto found = registry_.find(name);
    return found == registry_.end() ? nullptr : &found->second;
}

// Records are never freed while the host lives, so a pointer taken earlier
// stays valid; its flag says whether the modules map still holds it.
void Host::reportError(const Module& module, std::string_view message) {
    if (!onMessage) return;
    std::string line = "[" + module.name + "] error: ";
    line += message;
    onMessage(line);
}

void Host::addCallback(std::function<void(std::int32_t)> listener) {
    unloadListeners_.push_back(std::move(listener));
}

// One of the two function fields is left empty, and install tells the two kinds of offer apart by
// that. The list is read while a kr table is built, so an offer made later does not reach modules
// already installed.
void Host::offer(std::string table, std::string name, Native function) {
    offers_.push_back({std::move(table), std::move(name), std::move(function), {}});
}

void Host::offerForModule(std::string table, std::string name, ModuleNative function) {
    offers_.push_back({std::move(table), std::move(name), {}, std::move(function)});
}

void Host::offerListener(std::string table, std::string name, std::string prefix) {
    listeners_.push_back({std::move(table), std::move(name), std::move(prefix)});
}

// Records are never freed while the host lives, so the pointer stays valid
// for as long as the script keeps the function.
Native Host::moduleNative(Module& module, Native function) {
    // The flag is read at each call, not when the function is bound: once the module is no longer
    // live, a kept function does nothing and returns no value.
    return [m = &module, function = std::move(function)](Call& c) {
        if (m->live) function(c);
    };
}

void Host::setModuleFunction(Module& module, const Ref& table, std::string_view name,
                             Native function) {
    engine_.setFunction(table, name, moduleNative(module, std::move(function)));
}

void Host::install(Module& module) {
    Module* m = &module;
    Ref kr = engine_.newTable();
    auto set = [&](std::string_view name, Native f) {
        setModuleFunction(module, kr, name, std::move(f));
    };
    set("on", [this, m](Call& c) { onEvent(*m, c); });
    set("after", [this, m](Call& c) { addTimer(*m, c, false); });
    set("every", [this, m](Call& c) { addTimer(*m, c, true); });
    engine_.setFunction(kr, "now", [this](Call& c) { c.push(now_); });
    // kr.log reads no more than the record's name: a late call still reports.
    engine_.setFunction(kr, "log", [this, m](Call& c) { logLine(*m, c); });
    // kr.ui (its functions in their order) and kr.anim are bound here by the
    // screen functions, before the offers.
    Ref ui = engine_.newTable();
    installScreens(module, ui, kr);
    installDrawing(module, ui);
    engine_.setRef(kr, "ui", ui);

    // Subtables made for offers and listeners, one per name for this install.
    std::map<std::string, Ref, std::less<>> subtables;
    // Returned references stay valid while more subtables are added, because std::map does not
    // move its entries.
    auto subtable = [&](const std::string& name) -> const Ref& {
        auto found = subtables.find(name);
        if (found != subtables.end()) return found->second;
        // kr.ui exists already: offers there join the host's own functions.
        Value existing = engine_.getPath(kr, name);
        Ref table = existing.kind == Value::Table ? existing.ref : engine_.newTable();
        if (existing.kind != Value::Table) engine_.setRef(kr, name, table);
        return subtables.emplace(name, std::move(table)).first->second;
    };
    for (const Offer& o : offers_) {
        Native bound = o.function;
        if (o.moduleFunction) {
            bound = moduleNative(module, [function = o.moduleFunction, id = module.id](Call& c) {
                function(c, id);
            });
        } else if (!bound) {
            // An offer without a function still gets its place and fails when called, so building
            // the table does not stop over it. Table "world" and name "find" give "kr.world.find
            // is not available"; without a table it starts "kr.find".
            std::string text =
                "kr." + (o.table.empty() ? "" : o.table + ".") + o.name + " is not available";
            bound = [text](Call& c) { c.fail(text); };
        }
        const Ref& target = o.table.empty() ? kr : subtable(o.table);
        engine_.setFunction(target, o.name, std::move(bound));
    }
    for (const Listener& l : listeners_) {
        std::string usage = "kr." + l.table + "." + l.name + "(key, function)";
        setModuleFunction(module, subtable(l.table), l.name,
                          [this, m, prefix = l.prefix, usage](Call& c) {
                              listenerFunction(*m, prefix, usage, c);
                          });
    }
    installMore(module, kr);
    // kr is put into the environment last, once the table is complete.
    engine_.setRef(module.environment, "kr", kr);
}

void Host::installMore(Module& module, const Ref& kr) {
    Module* m = &module;
    setModuleFunction(module, kr, "export", [this, m](Call& c) { exportTable(*m, c); });
    setModuleFunction(module, kr, "use", [this, m](Call& c) { useFromScript(*m, c); });
    installSettings(module, kr);
    installOnly(module, kr);
    installInput(module, kr);
    // An offer may have made kr.dev already; it is then extended, since a new table would drop
    // those functions.
    Value dev = engine_.getPath(kr, "dev");
    Ref devTable = dev.kind == Value::Table ? dev.ref : engine_.newTable();
    if (dev.kind != Value::Table) engine_.setRef(kr, "dev", devTable);
    engine_.setFunction(devTable, "stats", [this](Call& c) { pushStats(c); });
}

void Host::listenerFunction(Module& module, const std::string& prefix, const std::string& usage,
                            Call& call) {
    Value key = call.arg(1);
    // Both arguments are checked before anything is registered. Key "hp" with prefix "stat:" is
    // registered under "stat:hp".
    if (key.kind == Value::Nil || call.arg(2).kind != Value::Function) return call.fail(usage);
    addHandler(module, prefix + key.text(), call.ref(2));
}

} // namespace kr::script
