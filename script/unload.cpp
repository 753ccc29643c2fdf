// Taking modules out of the host: one module with what it left in the host
// and the view (its record lets go of its script state and is retired, never
// freed, since its kr functions may outlive it), its dependents, and entering
// and leaving the world, which loads and unloads the in-game modules.
#include "script/host.hpp"

#include <algorithm>
#include <set>

namespace kr::script {

void Host::unloadModule(const std::string& name) {
    auto found = modules_.find(name);
    if (found == modules_.end()) return;
    Module& module = *found->second;
    std::int32_t id = module.id;
    if (exportBoxes_.count(name)) exportsOf(name, Ref());
    dropInput(id);
    std::vector<std::function<void(std::int32_t)>> listeners = unloadListeners_;
    for (auto& listener : listeners) listener(id);
    viewUnloadModule(id);
    // A screen restriction this module owns ends here.
    if (onlyOwner == id) {
        onlyOwner = 0;
        onlyModules.clear();
        applyOnly();
    }
    loadOrder_.erase(std::remove(loadOrder_.begin(), loadOrder_.end(), name), loadOrder_.end());
    empty(module);
    retire(name);
}

// Everything the record holds in the script state goes, its environment (the
// module's globals, and through them its whole script state) included, so
// that nothing of an unloaded module stays reachable from the host. The
// record itself stays for its kr functions, whose late calls do nothing.
void Host::empty(Module& module) {
    dropHandlers(module);
    module.environment = Ref();
    module.model = Ref();
    module.data = Ref();
    module.exports = Ref();
    module.timers = {};
    module.openedScreens = {};
    module.animationCallbacks = {};
    module.menus = {};
}

// The listeners may have unloaded the module already (a listener is module
// code's way back into the host): the record moves only once.
void Host::retire(const std::string& name) {
    auto found = modules_.find(name);
    if (found == modules_.end()) return;
    found->second->live = false;
    byId_.erase(found->second->id);
    retired_.push_back(std::move(found->second));
    modules_.erase(found);
}

std::vector<std::string> Host::dependentsOf(const std::string& name, Uses uses) {
    std::set<std::string, std::less<>> set{name};
    auto inSet = [&](const std::string& n) { return set.count(n) != 0; };
    bool grew = true;
    while (grew) {
        grew = false;
        for (const std::string& p : loadOrder_) {
            auto entry = registry_.find(p);
            if (inSet(p) || entry == registry_.end()) continue;
            const ModuleCard& card = entry->second.card;
            bool depends = std::any_of(card.required.begin(), card.required.end(), inSet);
            const std::vector<std::string>& used = entry->second.uses;
            const std::size_t counted =
                uses == Uses::Any ? used.size() : std::min(entry->second.usesAtLoad, used.size());
            for (std::size_t i = 0; i < counted && !depends; ++i) {
                auto usedEntry = registry_.find(used[i]);
                bool loose = card.load == LoadMode::Always && usedEntry != registry_.end() &&
                             usedEntry->second.card.load == LoadMode::InGame;
                depends = inSet(used[i]) && !loose;
            }
            if (depends) {
                set.insert(p);
                grew = true;
            }
        }
    }
    std::vector<std::string> result;
    for (const std::string& p : loadOrder_)
        if (p != name && inSet(p)) result.push_back(p);
    return result;
}

void Host::unloadWithDependents(const std::string& name) {
    if (!isLoaded(name)) return;
    std::vector<std::string> dependents = dependentsOf(name);
    for (auto it = dependents.rbegin(); it != dependents.rend(); ++it) {
        unloadModule(*it);
        registry_.at(*it).wanted = false;
    }
    unloadModule(name);
    registry_.at(name).wanted = false;
}

void Host::enterGame() {
    if (inGame_) return;
    emit("game.entering", {});
    inGame_ = true;
    std::vector<std::string> names = registrationOrder_;
    for (const std::string& name : names) {
        if (registry_.at(name).card.load != LoadMode::InGame || isLoaded(name)) continue;
        std::string error;
        if (!loadWith(name, error) && onMessage) onMessage("[" + name + "] error: " + error);
    }
    emit("game.enter", {});
}

void Host::leaveGame() {
    if (!inGame_) return;
    emit("game.leave", {});
    inGame_ = false;
    std::vector<std::string> names = loadOrder_;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        auto entry = registry_.find(*it);
        if (isLoaded(*it) && entry != registry_.end() &&
            entry->second.card.load == LoadMode::InGame)
            unloadWithDependents(*it);
    }
}

} // namespace kr::script
