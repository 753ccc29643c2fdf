// The registry of module folders and loading: path functions, registering a
// folder with its card, finding a required module beside the one that asks,
// starting the always modules, and loading a module after what it requires.
#include "assets/game_pack.hpp"
#include "script/host.hpp"
#include "script/load_order.hpp"

#include <algorithm>

namespace kr::script {
namespace {

// Keeps the registry of module folders and brings modules to life. addModule checks a folder's
// card and script and files an entry under the folder's name. loadWith has loadOrder walk the
// requirements, asking through requiresOf, which may register neighbouring folders on the way;
// then it checks the in-game rule and loads what is not loaded yet. start does this for the
// registered always modules. A module's script may itself load or unload modules, so later steps
// ask whether the record is still there.
constexpr std::string_view kPack = "pack:";

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The path without trailing separators, and where the folder part begins
// (after "pack:", which is no folder of its own).
std::string_view trimmed(std::string_view path, std::size_t& from) {
    // Trimming stops at this index, so the prefix itself is never shortened: "pack:mods/" becomes
    // "pack:mods".
    from = path.starts_with(kPack) ? kPack.size() : 0;
    while (path.size() > from && isSeparator(path.back())) path.remove_suffix(1);
    return path;
}

std::size_t lastSeparator(std::string_view path, std::size_t from) {
    // Counts one above the index it looks at, so the unsigned value cannot wrap below zero. In
    // "pack:a/b" the search begins at 5 and finds 6.
    for (std::size_t i = path.size(); i > from; --i)
        if (isSeparator(path[i - 1])) return i - 1;
    return std::string_view::npos;
}

// A folder of that name inside a parent folder; the top of the game pack
// joins without a separator.
std::string inFolder(std::string_view parent, std::string_view name) {
    std::string path(parent);
    if (parent != kPack) path += '/';
    path += name;
    return path;
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

// "pack:mods/chat/" and "pack:chat" both give chat. A bare "pack:" gives an empty name, which
// addModule refuses.
std::string folderName(std::string_view path) {
    std::size_t from = 0;
    path = trimmed(path, from);
    std::size_t cut = lastSeparator(path, from);
    return std::string(cut == std::string_view::npos ? path.substr(from) : path.substr(cut + 1));
}

// "mods/chat" gives "mods", "chat" gives "." and "pack:chat" gives "pack:". "/chat" gives an empty
// parent, from which inFolder builds "/name" again.
std::string parentFolder(std::string_view path) {
    std::size_t from = 0;
    path = trimmed(path, from);
    std::size_t cut = lastSeparator(path, from);
    if (cut != std::string_view::npos) return std::string(path.substr(0, cut));
    return from ? std::string(kPack) : std::string(".");
}

bool Host::addModule(std::string_view folder, std::string& error) {
    std::string name = folderName(folder);
    if (name.empty()) {
        error = "a module needs a folder";
        return false;
    }
    std::string base(folder);
    ModuleCard card;
    std::string text;
    // The card is optional: without one the folder's name and main.lua stand in, and the other
    // card fields keep their defaults.
    if (kr::assets::readFile(base + "/module.kr", text)) {
        std::string fault;
        if (!parseCard(text, card, fault)) {
            error = base + "/module.kr, " + fault;
            return false;
        }
        // Names must agree because findModuleFolder looks for a required module in a folder of
        // that name.
        if (card.name != name) {
            error = base + "/module.kr names the module '" + card.name + "', but its folder is '" +
                    name + "'";
            return false;
        }
        if (card.script.empty())
            card.script =
                kr::assets::exists(base + "/" + name + ".lua") ? name + ".lua" : "main.lua";
    } else {
        card.name = name;
        card.script = "main.lua";
    }
    if (!kr::assets::exists(base + "/" + card.script)) {
        error = "cannot read " + base + "/" + card.script;
        return false;
    }
    // The checks all come before the registry is touched, so a refused folder leaves it as it was.
    // Registering the same folder again is allowed and replaces the card, while the module keeps
    // its place in the registration order.
    auto found = registry_.find(name);
    if (found != registry_.end() && found->second.folder != folder) {
        error = "two modules are called '" + name + "': " + found->second.folder + " and " + base;
        return false;
    }
    Entry& entry = registry_[name];
    entry.folder = base;
    entry.card = std::move(card);
    if (!contains(registrationOrder_, name)) registrationOrder_.push_back(name);
    return true;
}

bool Host::findModuleFolder(const std::string& name, std::string_view besideFolder,
                            std::string& error) {
    if (registry_.count(name)) return true;
    std::string candidate = inFolder(parentFolder(besideFolder), name);
    // Finding nothing is no error here; loadOrder reports the missing module when it reaches the
    // name.
    if (!kr::assets::exists(candidate + "/module.kr") &&
        !kr::assets::exists(candidate + "/main.lua"))
        return false;
    std::string failure;
    if (addModule(candidate, failure)) return true;
    if (error.empty()) error = failure;
    return false;
}

// The requires of a registered module; required modules not registered yet
// are looked for beside it, the first registration failure kept in `side`.
bool Host::requiresOf(const std::string& name, std::vector<std::string>& required,
                      std::string& side) {
    auto found = registry_.find(name);
    if (found == registry_.end()) return false;
    required = found->second.card.required;
    std::string folder = found->second.folder; // the registry may grow below
    // The result is ignored on purpose of the walk: a name that stays unregistered makes
    // requiresOf return false when the walk visits it, and `side` holds the cause.
    for (const std::string& r : required) findModuleFolder(r, folder, side);
    return true;
}

bool Host::inGameRule(const std::vector<std::string>& order, std::string& error) {
    for (const std::string& m : order) {
        const ModuleCard& card = registry_.at(m).card;
        // An on-demand module may require an in-game one only while the game is running; an always
        // module may not at any time.
        bool mayRequire =
            card.load == LoadMode::InGame || (card.load == LoadMode::OnDemand && inGame_);
        for (const std::string& r : card.required) {
            if (registry_.at(r).card.load != LoadMode::InGame || mayRequire) continue;
            error = "module '" + m + "' loads " + std::string(loadModeName(card.load)) +
                    " and cannot require '" + r + "', which loads in-game";
            return false;
        }
    }
    return true;
}

bool Host::loadWith(const std::string& name, std::string& error) {
    std::string side;
    std::vector<std::string> order;
    auto ask = [this, &side](const std::string& n, std::vector<std::string>& required) {
        return requiresOf(n, required, side);
    };
    if (!loadOrder({name}, ask, order, error)) {
        // Adds the cause to the general message, for example that the required folder was found
        // but its card had a fault.
        if (!side.empty()) error += " (" + side + ")";
        return false;
    }
    // Checked for the whole order before the first load, so a refusal here loads nothing.
    if (!inGameRule(order, error)) return false;
    for (const std::string& m : order)
        if (!isLoaded(m) && !loadModule(m, error)) return false;
    return true;
}

bool Host::start(std::string& error) {
    bool ok = true;
    // A copy, since loading can register more folders and so grow the list during the loop.
    std::vector<std::string> names = registrationOrder_;
    for (const std::string& name : names) {
        // An earlier module in the list may already have loaded this one as a requirement.
        if (registry_.at(name).card.load != LoadMode::Always || isLoaded(name)) continue;
        std::string failure;
        if (loadWith(name, failure)) continue;
        // Only the first failure is reported, but the remaining modules still get their turn.
        if (ok) error = failure;
        ok = false;
    }
    return ok;
}

Host::Module& Host::makeRecord(const std::string& name, const Entry& entry) {
    auto record = std::make_unique<Module>();
    record->name = name;
    record->folder = entry.folder;
    record->id = nextId_++;
    record->environment = engine_.newEnvironment();
    record->cardName = entry.card.name;
    record->version = entry.card.version;
    record->load = entry.card.load;
    if (!guardedRawset.empty()) engine_.setRef(record->environment, "rawset", guardedRawset);
    // The reference and the pointer in byId_ stay valid after the move below, because only the
    // owning pointer moves, not the module.
    Module& module = *record;
    module.live = true;
    byId_[module.id] = &module;
    modules_[name] = std::move(record);
    loadOrder_.push_back(name);
    return module;
}

bool Host::loadModule(const std::string& name, std::string& error) {
    auto found = registry_.find(name);
    if (found == registry_.end()) {
        error = "there is no module '" + name + "'";
        return false;
    }
    Entry& entry = found->second;
    retryReload_.erase(name);
    entry.files = scanFiles(entry);
    // Comes before the steps that can fail, so the folder is watched even when its script cannot
    // be read.
    if (developer) watch_.add(entry.folder);
    entry.wanted = true;
    entry.uses.clear();
    entry.usesAtLoad = 0;
    std::string script = entry.card.script.empty() ? "main.lua" : entry.card.script;
    std::string source;
    if (!kr::assets::readFile(entry.folder + "/" + script, source)) {
        error = "cannot read " + entry.folder + "/" + script;
        return false;
    }
    for (const std::string& r : entry.card.required) {
        if (isLoaded(r)) continue;
        error = "module '" + name + "' requires '" + r + "', which is not loaded";
        return false;
    }
    // Only now does a running instance go: an unreadable script or an unloaded requirement has
    // returned above and left it in place.
    unloadModule(name);
    Module& module = makeRecord(name, entry);
    // A screen restriction in force is applied again here, to cover the new
    // module's screens.
    install(module);
    applyOnly();
    std::string failure;
    bool ran;
    {
        std::string label = "the script " + script;
        // Lives only for this block, so reporting and reopening fall outside it; each reopening
        // has a Timed of its own.
        Timed timed(*this, module.id, label);
        ran = engine_.run(module.environment, source, name + "/" + script, failure);
    }
    if (!ran) {
        error = failure;
        reportError(module, failure);
        if (loaded(&module)) unloadModule(name); // not a successor its script loaded
        return false;
    }
    if (loaded(&module)) entry.usesAtLoad = entry.uses.size();
    reopenScreens(module, entry);
    // A failed run returns earlier and does not reach this line.
    entry.keptData = Ref();
    if (loaded(&module) && module.refresh) {
        // Cleared before the call, so a request raised during the refresh is not lost.
        module.refresh = false;
        viewRefreshModule(module.id);
    }
    return true;
}

// After a reload: the screens that showed before open again, unless the
// script opened them itself.
void Host::reopenScreens(Module& module, Entry& entry) {
    std::vector<std::string> reopen;
    // Empties the entry's list first, so each screen is tried once, even if a call below reloads
    // the module.
    reopen.swap(entry.reopen);
    for (const std::string& screen : reopen) {
        // Asked again for each screen, because the call for the one before may have unloaded the
        // module.
        if (!loaded(&module)) return;
        bool open = std::any_of(module.openedScreens.begin(), module.openedScreens.end(),
                                [&](const auto& s) { return s.first == screen; });
        if (open) continue;
        Value function = engine_.getPath(module.environment, "kr.ui.open");
        if (function.kind != Value::Function) continue;
        std::string error;
        bool ok;
        {
            std::string label = "reopening " + screen;
            Timed timed(*this, module.id, label);
            ok = engine_.call(function.ref, {Value(screen)}, error);
        }
        if (!ok) reportError(module, "cannot open " + screen + " again: " + error);
    }
}

} // namespace kr::script
