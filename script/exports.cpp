// Exports and kr.use: a box per module name whose field current the host
// points at the module's exports, and one read-only view over each box that
// every user shares; kr.use also loads on-demand modules.
#include "script/host.hpp"

#include <algorithm>

namespace kr::script {

void Host::exportsOf(const std::string& name, const Ref& exports) {
    ExportBox& box = exportBoxes_[name];
    if (box.box.empty()) {
        box.box = engine_.newTable();
        Value view;
        std::string error;
        if (engine_.call(exportsView, {refValue(box.box, Value::Table), Value(name)}, error,
                         &view) &&
            view.kind == Value::Table)
            box.view = view.ref;
    }
    engine_.set(box.box, "current", refValue(exports, Value::Table));
}

void Host::exportTable(Module& module, Call& call) {
    if (call.arg(1).kind != Value::Table) return call.fail("kr.export(table)");
    module.exports = call.ref(1);
    exportsOf(module.name, module.exports);
}

Ref Host::useModule(Module& caller, const std::string& name, std::string& error) {
    if (name.empty()) {
        error = "kr.use(name)";
        return {};
    }
    if (name == caller.name) {
        error = "a module does not use itself";
        return {};
    }
    if (!isLoaded(name)) {
        // A name that is not registered becomes a folder path below: only
        // module names may go there.
        if (!registry_.count(name) && !isModuleName(name)) {
            error = "there is no module '" + name + "'";
            return {};
        }
        std::string side;
        findModuleFolder(name, caller.folder, side);
        auto found = registry_.find(name);
        if (found == registry_.end()) {
            error = "there is no module '" + name + "'";
            if (!side.empty()) error += " (" + side + ")";
            return {};
        }
        LoadMode mode = found->second.card.load;
        if (mode == LoadMode::Always) {
            error = "module '" + name + "' is not loaded";
            return {};
        }
        if (mode == LoadMode::InGame && !inGame_) {
            error = "module '" + name + "' is not loaded (it loads in-game)";
            return {};
        }
        if (!loadWith(name, error)) return {};
    }
    auto callerEntry = registry_.find(caller.name);
    if (callerEntry != registry_.end()) {
        const auto& required = callerEntry->second.card.required;
        auto& uses = callerEntry->second.uses;
        bool known = std::find(required.begin(), required.end(), name) != required.end() ||
                     std::find(uses.begin(), uses.end(), name) != uses.end();
        // The load above may have unloaded the caller.
        if (!known && loaded(&caller)) uses.push_back(name);
    }
    ExportBox& box = exportBoxes_[name];
    if (box.box.empty()) {
        Module* used = module(name);
        exportsOf(name, used ? used->exports : Ref());
    }
    return exportBoxes_[name].view;
}

void Host::useFromScript(Module& module, Call& call) {
    std::string error;
    Ref view = useModule(module, call.text(1), error);
    if (view.empty()) {
        if (error.empty()) error = "there is no module '" + call.text(1) + "'";
        return call.fail("kr.use: " + error);
    }
    call.pushRef(view);
}

} // namespace kr::script
