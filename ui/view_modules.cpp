// Screens and modules as a whole: opening markup and loading sheets,
// translation, the module filter and unloading a module with every pointer
// the view keeps into its trees.
#include "ui/markup.hpp"
#include "ui/view.hpp"

#include <algorithm>

namespace kr::ui {

bool View::openMarkup(std::string_view markup, std::string& error, std::int32_t module) {
    std::vector<ElementPtr> roots = parseMarkup(markup, error);
    if (!error.empty()) return false;
    for (ElementPtr& r : roots) translateTree(*r);
    for (ElementPtr& r : roots)
        if (!expandEach(*r, error) || !checkBindings(*r, error)) return false;
    for (ElementPtr& r : roots) {
        r->module = module;
        if (filterOn_ && module != 0 &&
            std::find(filterModules_.begin(), filterModules_.end(), module) ==
                filterModules_.end()) {
            r->filterHidden = true;
            r->filterSaved = r->shown;
            r->shown = false;
        }
        addRoot(std::move(r));
    }
    dirty_ = true;
    return true;
}

bool View::loadStyle(std::string_view sheet, std::string& error, std::int32_t module) {
    dirty_ = true;
    return styleSheet_.parse(sheet, error, module);
}

void View::translateTree(Element& e) {
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const auto& [name, value] : e.attributes) {
        if (name.size() <= 3 || !name.starts_with("tr:")) continue;
        wanted.emplace_back(name.substr(3), hooks.translate ? hooks.translate(value) : value);
    }
    for (auto& [name, text] : wanted)
        if (e.attributes.set(name, text)) dirty_ = true;
    for (ElementPtr& c : e.children) translateTree(*c);
    if (e.list && e.list->rowTemplate) translateTree(*e.list->rowTemplate);
}

namespace {

// The templates of bound attributes whose element carries a translation key.
void retranslateBindings(std::vector<BoundAttribute>& list,
                         const std::function<std::string(const std::string&)>& translate) {
    for (BoundAttribute& b : list) {
        const std::string* key = b.element->attributes.find("tr:" + b.name);
        if (key && !key->empty()) b.text = translate ? translate(*key) : *key;
    }
}

void retranslateLists(std::vector<Element*>& lists,
                      const std::function<std::string(const std::string&)>& translate) {
    for (Element* l : lists) {
        for (auto& rows : l->list->rowBindings) retranslateBindings(rows, translate);
        for (auto& inner : l->list->rowLists) retranslateLists(inner, translate);
        for (ElementPtr& row : l->children) row->rowIndex = 0;
    }
}

} // namespace

void View::retranslate() {
    for (ElementPtr& r : roots_) translateTree(*r);
    for (auto& [module, ctx] : bindings_) {
        retranslateBindings(ctx.attributes, hooks.translate);
        retranslateLists(ctx.lists, hooks.translate);
    }
    for (auto& [module, ctx] : bindings_) refreshModule(module);
    dirty_ = true;
}

void View::showOnlyModules(const std::vector<std::int32_t>* modules) {
    filterOn_ = modules != nullptr;
    filterModules_ = modules ? *modules : std::vector<std::int32_t>{};
    for (ElementPtr& r : roots_) {
        bool hide = filterOn_ && r->module != 0 &&
                    std::find(filterModules_.begin(), filterModules_.end(), r->module) ==
                        filterModules_.end();
        if (hide == r->filterHidden) continue;
        r->filterHidden = hide;
        if (hide) {
            r->filterSaved = r->shown;
            r->shown = false;
        } else {
            r->shown = r->filterSaved;
        }
        dirty_ = true;
    }
    Element* f = interaction.focus;
    if (f && f->root().filterHidden) {
        f->focused = false;
        interaction.focus = nullptr;
    }
}

void View::unloadModule(std::int32_t module) {
    ++unloadCount_;
    styleSheet_.removeModule(module);
    Interaction& in = interaction;
    if (in.hover) in.hover->hover = false;
    in.hover = nullptr;
    dismissPopup();
    if (in.pressed) in.pressed->pressed = false;
    // Cleared whichever module they point into.
    in.pressed = in.movingRoot = in.dropTarget = in.dragSource = nullptr;
    in.tooltipCandidate = in.tooltipDone = in.sliderDrag = nullptr;
    in.selecting = in.thumbList = in.thumbScroll = in.lastClickElement = nullptr;
    in.panElement = nullptr;
    in.panMoved = false;
    in.dragging = false;
    if (in.focus && in.focus->root().module == module) {
        in.focus->focused = false;
        in.focus = nullptr;
    }
    // Any open menu of the module (or listing a combo of it) closes them all,
    // so that no record keeps a root that is about to go.
    bool menuOfModule = std::any_of(menus.begin(), menus.end(), [module](const OpenMenu& m) {
        return (m.root && m.root->module == module) ||
               (m.combo && m.combo->root().module == module);
    });
    if (menuOfModule) {
        for (OpenMenu& m : menus)
            if (m.root) takeRoot(*m.root);
        menus.clear();
    }
    bindings_.erase(module);
    for (const ElementPtr& r : roots_)
        if (r->module == module) forgetTree(*r);
    std::erase_if(roots_, [module](const ElementPtr& r) { return r->module == module; });
    dirty_ = true;
}

bool View::hasMapView() const {
    auto search = [](const auto& self, const Element& e) -> bool {
        if (e.is("mapview")) return true;
        for (const ElementPtr& c : e.children)
            if (c->shown && self(self, *c)) return true;
        return false;
    };
    for (const ElementPtr& r : roots_)
        if (r->shown && search(search, *r)) return true;
    return false;
}

} // namespace kr::ui
