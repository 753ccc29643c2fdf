// Screens of modules: kr.ui.open and kr.ui.close, the model (a data proxy
// around the module's data table) and the resolver that reads bound paths
// through it, and the view's hooks that belong to screens: write-back of
// edited values, window places kept as options, menu and animation outcomes.
#include "script/host.hpp"
#include "script/options_file.hpp"
#include "ui/markup.hpp"

#include <charconv>
#include <cmath>

namespace kr::script {
namespace {

constexpr const char* kOpenUsage = "kr.ui.open(name, data): the data is a table or nil";

// A screen name that stays inside its module's folder: no ".." segment and no
// leading separator (subfolders are fine).
bool staysInFolder(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// The ids of the markup's roots, those without an id left out.
std::vector<std::string> rootIds(std::string_view markup) {
    std::vector<std::string> ids;
    std::string error;
    std::vector<kr::ui::ElementPtr> roots = kr::ui::parseMarkup(markup, error);
    for (const auto& root : roots)
        if (!root->id.empty()) ids.push_back(root->id);
    return ids;
}

// Two decimal integers joined by a comma, as "%d,%d" reads them.
bool readPlace(std::string_view text, int& x, int& y) {
    auto skip = [&](std::size_t at) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
        if (at < text.size() && text[at] == '+') ++at;
        return at;
    };
    const char* end = text.data() + text.size();
    auto first = std::from_chars(text.data() + skip(0), end, x);
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != ',') return false;
    std::size_t at = std::size_t(first.ptr - text.data()) + 1;
    return std::from_chars(text.data() + skip(at), end, y).ec == std::errc();
}

int truncated(float v) {
    return static_cast<int>(kw::script::toInteger(v, INT32_MIN, INT32_MAX, 0));
}

} // namespace

void Host::installScreens(Module& module, const Ref& ui, const Ref&) {
    Module* m = &module;
    setModuleFunction(module, ui, "open", [this, m](Call& c) { openScreen(*m, c); });
    setModuleFunction(module, ui, "close", [this, m](Call&) { closeScreens(*m); });
    installElementFunctions(module, ui);
}

void Host::installViewHooks() {
    // The view may outlive the host: its hooks then do nothing.
    auto self = alive_;
    kr::ui::View::Hooks& h = view_->hooks;
    h.written = [self](int module, const std::string& path, const kr::ui::View::Written& value) {
        if (*self) (*self)->valueWritten(module, path, value);
    };
    h.placeOf = [self](const kr::ui::Element& window, float& x, float& y) {
        return *self && (*self)->windowPlace(window, x, y);
    };
    h.placed = [self](const kr::ui::Element& window, float x, float y) {
        if (*self) (*self)->windowMoved(window, x, y);
    };
    h.menuDone = [self](int module, int menu, int item) {
        if (*self) (*self)->menuResult(module, menu, item);
    };
    h.animationDone = [self](int module, int id, bool finished) {
        if (*self) (*self)->animationDone(module, id, finished);
    };
}

void Host::openScreen(Module& module, Call& call) {
    // Data of another kind (a function, say) would bind the screen to it.
    const std::uint8_t dataKind = call.arg(2).kind;
    if (dataKind != Value::Nil && dataKind != Value::Table) return call.fail(kOpenUsage);
    std::string name = call.text(1);
    std::string markup;
    if (!view_ || !staysInFolder(name) ||
        !kr::assets::readFile(module.folder + "/" + name + ".krui", markup))
        return call.fail("there is no screen '" + name + "' in module " + module.name);
    if (!module.sheetLoaded) {
        module.sheetLoaded = true;
        std::string sheet, error;
        if (kr::assets::readFile(module.folder + "/" + name + ".krss", sheet) &&
            !view_->loadStyle(sheet, error, module.id))
            return call.fail(name + ".krss, " + error);
    }
    std::string error;
    if (!view_->openMarkup(markup, error, module.id)) return call.fail(name + ".krui, " + error);
    if (module.model.empty() && !makeModel(module, call.ref(2), error))
        return call.fail("cannot open the data of the screen: " + error);
    Module* m = &module;
    // Reads go to the data table behind the model: the proxy answers the
    // same values (its nested proxies read as tables, its length is the
    // table's) at a third of the cost, and writes still pass through it.
    view_->bindModule(module.id, [this, m](std::string_view path) {
        kr::ui::View::Resolved out;
        if (m->model.empty()) return out;
        Value value = engine_.getPath(m->data, path);
        out.text = value.text();
        out.truthy =
            !(value.kind == Value::Nil || (value.kind == Value::Boolean && !value.boolean));
        if (value.kind == Value::Table) {
            std::int64_t n = engine_.lengthAt(m->data, path);
            out.length = n > 0 ? std::uint64_t(n) : 0;
        }
        return out;
    });
    bool known = false;
    for (const auto& screen : module.openedScreens) known = known || screen.first == name;
    if (!known) module.openedScreens.emplace_back(name, rootIds(markup));
    Ref result = engine_.newTable();
    engine_.setRef(result, "model", module.model);
    call.pushRef(result);
}

bool Host::makeModel(Module& module, const Ref& given, std::string& error) {
    Ref data = given.empty() ? engine_.newTable() : given;
    auto found = registry_.find(module.name);
    if (found != registry_.end() && !found->second.keptData.empty() && !refill.empty()) {
        Value kept;
        std::string failure;
        if (engine_.call(refill, {Value(found->second.keptData), Value(data)}, failure, &kept) &&
            kept.kind == Value::Table)
            data = kept.ref;
    }
    module.data = data;
    Module* m = &module;
    Ref changed = functionRef([m](Call&) { m->refresh = true; });
    Value proxy;
    if (!engine_.call(dataProxy_, {Value(data), refValue(changed, Value::Function)}, error, &proxy))
        return false;
    if (proxy.kind != Value::Table) {
        error = "the data proxy is not a table";
        return false;
    }
    module.model = proxy.ref;
    return true;
}

void Host::closeScreens(Module& module) {
    viewUnloadModule(module.id);
    module.openedScreens.clear();
    module.sheetLoaded = false;
}

void Host::valueWritten(std::int32_t id, const std::string& path,
                        const kr::ui::View::Written& written) {
    Module* module = findModule(id);
    if (!module || module->model.empty()) return;
    using Kind = kr::ui::View::Written::Kind;
    Value value = written.kind == Kind::Truth    ? Value::fromBool(written.truth)
                  : written.kind == Kind::Number ? Value(written.number)
                                                 : Value(written.text);
    std::string error;
    if (!engine_.setPath(module->model, path, value, error))
        reportError(*module, "cannot write '" + path + "': " + error);
}

// "windows.<module>.<id>", or empty when either is empty or the key would
// break the options file's name rule (a blank, a line feed, too long).
std::string Host::windowKey(const kr::ui::Element& window) {
    std::string name = moduleName(window.root().module);
    if (name.empty() || window.id.empty()) return {};
    std::string key = "windows." + name + "." + window.id;
    return isOptionName(key) ? key : std::string();
}

bool Host::windowPlace(const kr::ui::Element& window, float& x, float& y) {
    std::string key = windowKey(window), text;
    int px = 0, py = 0;
    if (key.empty() || !settings.rawText(key, text) || !readPlace(text, px, py)) return false;
    x = float(px);
    y = float(py);
    return true;
}

void Host::windowMoved(const kr::ui::Element& window, float x, float y) {
    std::string key = windowKey(window);
    if (key.empty()) return;
    std::string text = std::to_string(truncated(x)) + "," + std::to_string(truncated(y));
    settings.setRaw(key, text); // stores (and marks unsaved) only a changed text
}

void Host::refreshNow(Module& module) {
    if (!module.refresh) return;
    module.refresh = false;
    viewRefreshModule(module.id);
}

} // namespace kr::script
