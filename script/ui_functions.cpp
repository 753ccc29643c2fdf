// The kr.ui functions that act on a module's own elements (focus, lists,
// trees, properties, boxes, text measures, scale, toasts, the tooltip),
// script menus, kr.anim with its done functions, kr.only and kr.ui.tokens.
// Elements are looked up only among the calling module's roots.
#include "script/host.hpp"

#include <cmath>

namespace kr::script {
namespace {

// Script calls arrive here as Call objects, are checked, and are turned into operations on the
// view; results go back by pushing values, and failed checks through Call::fail. Menus and
// animations finish later: openMenu and animateFromScript store the script functions in the
// module's record under the id the view returned, and menuResult and animationDone take them out
// again by that id and run them. The screen restriction lives in the host's onlyOwner and
// onlyModules, which applyOnly translates into module ids for the view. Token overrides go to the
// style sheet shared by the whole view.
constexpr const char* kSetUsage = "kr.ui.set(id, { text = ..., visible = ... })";
constexpr const char* kMenuUsage =
    "kr.ui.menu({ { text = ..., action = function } ... }, { x, y, closed })";
constexpr const char* kAnimUsage = "kr.anim(id, { opacity, x, y }, options)";
constexpr const char* kOnlyUsage = "kr.only({ \"name\", ... }), or nil to give the screen back";
// Depth counts from 0 at the top list, so eight nested levels are read; a list at depth 8 comes
// back empty.
constexpr int kDeepestMenu = 7;

// Follows Lua's own rule: only nil and false are false, so 0 and "" count as true.
bool truthy(const Value& v) {
    return !(v.kind == Value::Nil || (v.kind == Value::Boolean && !v.boolean));
}

// A number argument; a missing, non-number or NaN one gives the default.
double numberArg(const Call& call, int i, double fallback) {
    double n = call.number(i, fallback);
    return std::isnan(n) ? fallback : n;
}

// The fallback serves twice, for a missing argument and for toInteger. Text sizes use 1 to 4096 as
// the bounds.
std::int32_t sizeArg(const Call& call, int i, std::int32_t fallback) {
    return std::int32_t(kw::script::toInteger(numberArg(call, i, fallback), 1, 4096, fallback));
}

// A number field of a table; absent, non-number and NaN values give nothing.
bool numberField(kw::script::Engine& engine, const Ref& table, std::string_view name, float& out) {
    // On false, out is left as it was, so callers can preset a default and ignore the result, as
    // animateFromScript does with ms and delay.
    if (table.empty()) return false;
    Value v = engine.getPath(table, name);
    if (v.kind != Value::Number || std::isnan(v.number)) return false;
    out = float(v.number);
    return true;
}

// Anything but a table becomes an empty Ref, which callers treat as "no options given".
Ref tableOf(const Value& v) { return v.kind == Value::Table ? v.ref : Ref(); }

} // namespace

void Host::installElementFunctions(Module& module, const Ref& ui) {
    // The functions keep this pointer for as long as scripts hold them. That works because an
    // unloaded module's record is retired, not freed.
    Module* m = &module;
    kr::ui::View* view = view_;
    // Passing the module's id limits the lookup to that module, so an id used by another module's
    // screen is not found.
    auto find = [m, view](const Call& c) { return view ? view->find(c.text(1), m->id) : nullptr; };
    // Functions that act for the module, and those that do not depend on it.
    auto add = [&](std::string_view name, Native f) {
        setModuleFunction(module, ui, name, std::move(f));
    };
    // Functions added this way capture no module. One that needs m or find belongs in add instead.
    auto addHost = [&](std::string_view name, Native f) {
        engine_.setFunction(ui, name, std::move(f));
    };
    // Without a view none of the functions below exist, which is why their bodies use view with no
    // null check.
    if (!view) return;
    // With no argument this only reports the focus. An explicit nil clears it, and so does an id
    // that is not found. The refresh precedes the lookup, so the search sees the elements as they
    // stand afterwards.
    add("focus", [this, m, view, find](Call& c) {
        if (c.count() >= 1) {
            refreshNow(*m);
            kr::ui::Element* e = c.arg(1).kind == Value::Nil ? nullptr : find(c);
            if (e)
                view->focus(*e);
            else
                view->setFocus(nullptr);
        }
        // The id is returned only when the focused element belongs to this module; focus held by
        // another module gives the script nothing.
        kr::ui::Element* f = view->interaction.focus;
        if (f && f->root().module == m->id) c.push(Value(f->id));
    });
    // A missing element counts as being at its end, so the script gets true rather than an error.
    add("atEnd", [find](Call& c) {
        kr::ui::Element* e = find(c);
        c.push(Value::fromBool(!e || kr::ui::View::atEnd(*e)));
    });
    addHost("measure", [view](Call& c) {
        c.push(Value(double(view->measureText(c.text(1), c.text(2), sizeArg(c, 3, 12)))));
    });
    addHost("wrap", [this, view](Call& c) {
        std::vector<std::string> lines =
            view->wrapText(c.text(1), c.text(2), sizeArg(c, 3, 12), float(numberArg(c, 4, 200)),
                           float(numberArg(c, 5, 0)));
        Ref t = engine_.newTable();
        // Lua arrays start at 1, so lines[0] is stored at index 1.
        for (std::size_t i = 0; i < lines.size(); ++i)
            engine_.setAt(t, std::int64_t(i + 1), Value(std::move(lines[i])));
        c.pushRef(t);
    });
    // The layout size is divided by the scale: a layout width of 1920 at scale 1.5 is reported as
    // 1280.
    addHost("screen", [this, view](Call& c) {
        Ref t = engine_.newTable();
        engine_.set(t, "w", Value(double(view->layoutWidth() / view->scale())));
        engine_.set(t, "h", Value(double(view->layoutHeight() / view->scale())));
        c.pushRef(t);
    });
    add("rect", [this, find](Call& c) {
        kr::ui::Element* e = find(c);
        // Returning without a push gives the script no value, so a missing element can be told
        // from a box of zeros.
        if (!e) return;
        Ref t = engine_.newTable();
        engine_.set(t, "x", Value(double(e->box.x)));
        engine_.set(t, "y", Value(double(e->box.y)));
        engine_.set(t, "w", Value(double(e->box.width)));
        engine_.set(t, "h", Value(double(e->box.height)));
        c.pushRef(t);
    });
    add("stopAnim", [view, find](Call& c) {
        if (kr::ui::Element* e = find(c)) view->stopAnimations(*e);
    });
    addHost("scale", [view](Call& c) { c.push(Value(double(view->scale()))); });
    addHost("setScale", [view](Call& c) { view->setScale(float(numberArg(c, 1, 1))); });
    add("scrollToEnd", [this, m, view, find](Call& c) {
        refreshNow(*m);
        if (kr::ui::Element* e = find(c)) view->scrollToEnd(*e);
    });
    // Here the refresh follows the change, so the new open state is already taken up when the
    // script continues. Leaving out the third argument closes the node, since nil is not truthy.
    add("tree", [this, m, view](Call& c) {
        bool found = view->setTreeOpen(c.text(1), m->id, c.text(2), truthy(c.arg(3)));
        refreshNow(*m);
        c.push(Value::fromBool(found));
    });
    // Scripts give milliseconds and the view takes seconds: the default 3000 becomes 3.
    addHost("toast",
            [view](Call& c) { view->toast(c.text(1), float(numberArg(c, 2, 3000) / 1000)); });
    addHost("tooltip", [view](Call& c) {
        if (view->interaction.tooltip) c.push(Value(view->tooltipText()));
    });
    // Unlike rect or get, a missing element is an error here. Each field is applied only when
    // present, so false is a real value for visible, on and disabled, while nil leaves the state
    // alone.
    add("set", [this, view, find](Call& c) {
        kr::ui::Element* e = find(c);
        if (!e) return c.fail("kr.ui.set: no element '" + c.text(1) + "' in the module's screens");
        Value props = c.arg(2);
        if (props.kind != Value::Table && props.kind != Value::Function) return c.fail(kSetUsage);
        Ref t = props.kind == Value::Table ? props.ref : Ref();
        auto field = [&](std::string_view name) {
            return t.empty() ? Value() : engine_.getPath(t, name);
        };
        // A window keeps its caption in "title", other elements in "text"; get makes the same
        // choice when reading.
        if (Value v = field("text"); v.kind != Value::Nil)
            e->attributes.set(e->is("window") ? "title" : "text", v.text());
        if (Value v = field("src"); v.kind != Value::Nil) e->attributes.set("src", v.text());
        // While a filter hides the element, the script's wish goes into filterSaved, because
        // writing shown would bring the element back in spite of the filter.
        if (Value v = field("visible"); v.kind != Value::Nil)
            (e->filterHidden ? e->filterSaved : e->shown) = truthy(v);
        if (Value v = field("on"); v.kind != Value::Nil) e->on = truthy(v);
        if (Value v = field("disabled"); v.kind != Value::Nil) e->disabled = truthy(v);
        // A class is added only once, so repeated calls do not grow the list.
        if (Value v = field("addClass");
            v.kind == Value::Text &&
            std::find(e->classes.begin(), e->classes.end(), v.str) == e->classes.end())
            e->classes.push_back(v.str);
        // Removal runs after adding, so a name given in both fields ends up absent.
        if (Value v = field("removeClass"); v.kind == Value::Text)
            e->classes.erase(std::remove(e->classes.begin(), e->classes.end(), v.str),
                             e->classes.end());
        view->markDirty();
    });
    add("get", [this, find](Call& c) {
        kr::ui::Element* e = find(c);
        if (!e) return;
        Ref t = engine_.newTable();
        engine_.set(t, "text", Value(e->attribute(e->is("window") ? "title" : "text")));
        engine_.set(t, "visible", Value::fromBool(e->shown));
        engine_.set(t, "on", Value::fromBool(e->on));
        engine_.set(t, "disabled", Value::fromBool(e->disabled));
        std::string classes;
        // Classes are joined with single spaces and no leading one: "a" and "b" give "a b".
        for (const std::string& k : e->classes) classes += (classes.empty() ? "" : " ") + k;
        engine_.set(t, "classes", Value(classes));
        c.pushRef(t);
    });
    add("menu", [this, m](Call& c) { openMenu(*m, c); });
    // A module can close only a menu it opened itself; with another module's menu open the call
    // does nothing.
    add("closeMenu", [m, view](Call&) {
        if (!view->menus.empty() && view->menus.front().module == m->id)
            view->closeMenu(kr::ui::View::MenuReport::Report);
    });
    addHost("menuItem", [this, view](Call& c) {
        kr::ui::Rect r;
        if (!view->menuItemRect(c.text(1), r)) return;
        Ref t = engine_.newTable();
        engine_.set(t, "x", Value(double(r.x)));
        engine_.set(t, "y", Value(double(r.y)));
        engine_.set(t, "w", Value(double(r.width)));
        engine_.set(t, "h", Value(double(r.height)));
        c.pushRef(t);
    });
    addHost("menuTexts", [this, view](Call& c) {
        // No open menu gives no value at all, not an empty table.
        if (view->menus.empty()) return;
        std::vector<std::string> texts = view->menuTexts();
        Ref t = engine_.newTable();
        for (std::size_t i = 0; i < texts.size(); ++i)
            engine_.setAt(t, std::int64_t(i + 1), Value(std::move(texts[i])));
        c.pushRef(t);
    });
    addHost("tokens", [this](Call& c) { tokensFromScript(c); });
}

namespace {

// Turns a script's menu table into view items and collects the action functions by number. One
// counter runs through all nested lists, so numbers are unique in the whole menu: A, a submenu
// with B and C, then D get 1, 2, 3 and 4.
struct MenuBuild {
    kw::script::Engine& engine;
    std::int32_t next = 1;
    std::map<std::int32_t, Ref> actions;
    std::string error;

    std::vector<kr::ui::View::MenuItem> list(const Ref& table, int depth) {
        std::vector<kr::ui::View::MenuItem> items;
        if (depth > kDeepestMenu) return items;
        for (std::int64_t n = 1;; ++n) {
            Value entry = engine.getPath(table, std::to_string(n));
            // The first missing index ends the list, so entries after a gap are not read.
            if (entry.kind == Value::Nil) break;
            kr::ui::View::MenuItem item;
            if (entry.kind == Value::Text && entry.str == "-") {
                item.separator = true;
            } else if (entry.kind == Value::Table) {
                item.text = engine.getPath(entry.ref, "text").text();
                item.shortcut = engine.getPath(entry.ref, "shortcut").text();
                item.disabled = truthy(engine.getPath(entry.ref, "disabled"));
                Value checked = engine.getPath(entry.ref, "checked");
                // Only a real boolean makes the item checkable in either state; otherwise the
                // field keeps its default.
                if (checked.kind == Value::Boolean) item.checked = checked.boolean ? 1 : 0;
                Value sub = engine.getPath(entry.ref, "items");
                // An entry with an items table is a submenu: its own action is not read and it
                // uses up no number.
                if (sub.kind == Value::Table) {
                    item.submenu = list(sub.ref, depth + 1);
                } else {
                    // The number is taken even when there is no action function. Choosing such an
                    // item then finds nothing in menuResult and calls nothing.
                    item.action = next++;
                    Value action = engine.getPath(entry.ref, "action");
                    if (action.kind == Value::Function) actions[item.action] = action.ref;
                }
            } else {
                if (error.empty())
                    error = "item " + std::to_string(n) + " is neither a table nor \"-\"";
                break;
            }
            // An error set by a nested list stops each outer list here too, so the first message
            // reaches openMenu unchanged.
            if (!error.empty()) break;
            items.push_back(std::move(item));
        }
        return items;
    }
};

} // namespace

void Host::openMenu(Module& module, Call& call) {
    Ref entries = call.arg(1).kind == Value::Table ? call.ref(1) : Ref();
    if (entries.empty()) return call.fail(kMenuUsage);
    // Numbering starts at 1 because menuResult reads choice 0 as "closed without a choice".
    MenuBuild build{engine_, 1, {}, {}};
    std::vector<kr::ui::View::MenuItem> items = build.list(entries, 0);
    if (!build.error.empty()) return call.fail("kr.ui.menu: " + build.error);
    float x = -1, y = -1;
    Ref closed;
    if (Ref options = tableOf(call.arg(2)); !options.empty()) {
        // Both coordinates must be numbers; a table with only x leaves the position at -1, -1.
        float ox = 0, oy = 0;
        if (numberField(engine_, options, "x", ox) && numberField(engine_, options, "y", oy))
            x = ox, y = oy;
        Value f = engine_.getPath(options, "closed");
        if (f.kind == Value::Function) closed = f.ref;
    }
    std::int32_t id = view_->popupMenu(items, x, y, module.id);
    // Id 0 means no menu was opened, so no functions are stored and the script gets no id.
    if (id == 0) return;
    Menu& menu = module.menus[id];
    menu.actions = std::move(build.actions);
    menu.closed = closed;
    call.push(Value(id));
}

// Runs the function for the chosen item, or the closed function for choice 0. An unknown module or
// menu id is ignored.
void Host::menuResult(std::int32_t id, std::int32_t menuId, std::int32_t choice) {
    Module* module = findModule(id);
    if (!module) return;
    auto found = module->menus.find(menuId);
    if (found == module->menus.end()) return;
    // The entry is taken out before the call, so the function can open a new menu or unload its
    // module without disturbing what is used here.
    Menu menu = std::move(found->second);
    module->menus.erase(found);
    Ref function;
    if (choice != 0) {
        auto action = menu.actions.find(choice);
        if (action != menu.actions.end()) function = action->second;
    } else {
        function = menu.closed;
    }
    if (!function.empty()) {
        std::string error;
        bool ok;
        {
            // The inner block ends the timing before any error is reported.
            Timed timed(*this, module->id, choice != 0 ? "kr.ui.menu action" : "kr.ui.menu closed");
            ok = engine_.call(function, {}, error);
        }
        if (!ok) reportError(*module, error);
    }
    // The called function may have unloaded the module, so this is checked again. The pointer
    // itself still holds, since retired records are kept.
    if (loaded(module)) refreshNow(*module);
}

void Host::animateFromScript(Module& module, Call& call) {
    kr::ui::Element* element = view_ ? view_->find(call.text(1), module.id) : nullptr;
    if (!element)
        return call.fail("kr.anim: no element '" + call.text(1) + "' in the module's screens");
    Ref options = tableOf(call.arg(3));
    // Shared by both kinds of animation: stores the done function, if there is one, under the
    // animation's id and returns that id to the script.
    auto keepDone = [&](std::int32_t id) {
        Value done = options.empty() ? Value() : engine_.getPath(options, "done");
        if (done.kind == Value::Function) module.animationCallbacks[id] = done.ref;
        call.push(Value(id));
    };
    Value keys = call.arg(2);
    // Text names a sequence from the style sheet; of the options, only done is used then.
    if (keys.kind == Value::Text) {
        std::int32_t id = view_->playSequence(*element, keys.str);
        if (id == 0) return call.fail("kr.anim: the sheet has no sequence '" + keys.str + "'");
        return keepDone(id);
    }
    if (keys.kind != Value::Table) return call.fail(kAnimUsage);
    kr::ui::AnimationKey key;
    // The has flags record which properties the script named, so a missing x differs from x = 0.
    key.hasFade = numberField(engine_, keys.ref, "opacity", key.fade);
    key.hasX = numberField(engine_, keys.ref, "x", key.x);
    key.hasY = numberField(engine_, keys.ref, "y", key.y);
    if (!options.empty()) {
        if (Ref from = tableOf(engine_.getPath(options, "from")); !from.empty()) {
            key.fromHasFade = numberField(engine_, from, "opacity", key.fromFade);
            key.fromHasX = numberField(engine_, from, "x", key.fromX);
            key.fromHasY = numberField(engine_, from, "y", key.fromY);
        }
        numberField(engine_, options, "ms", key.ms);
        numberField(engine_, options, "delay", key.delay);
        // Negative times are raised to 0.
        key.ms = std::max(key.ms, 0.0f);
        key.delay = std::max(key.delay, 0.0f);
        Value plays = engine_.getPath(options, "plays");
        if (plays.kind == Value::Number) {
            std::int64_t n = kw::script::toInteger(plays.number, INT32_MIN, INT32_MAX, 1);
            // Counts below 1 all become 0: both -3 and 0 are stored as 0.
            key.plays = n < 1 ? 0 : std::int32_t(n);
        }
        key.yoyo = truthy(engine_.getPath(options, "yoyo"));
        if (Value ease = engine_.getPath(options, "ease"); ease.kind == Value::Text)
            key.ease = kr::ui::easingByName(ease.str, kr::ui::Easing::Out);
    }
    keepDone(view_->animate(*element, key));
}

void Host::animationDone(std::int32_t id, std::int32_t animation, bool finished) {
    Module* module = findModule(id);
    if (!module) return;
    auto found = module->animationCallbacks.find(animation);
    if (found == module->animationCallbacks.end()) return;
    Ref function = std::move(found->second);
    // The function is removed before it runs and also when the animation did not finish, in which
    // case it is dropped without being called.
    module->animationCallbacks.erase(found);
    if (!finished) return;
    std::string error;
    bool ok;
    {
        Timed timed(*this, module->id, "kr.anim done");
        ok = engine_.call(function, {}, error);
    }
    if (!ok) reportError(*module, error);
}

void Host::installOnly(Module& module, const Ref& kr) {
    Module* m = &module;
    setModuleFunction(module, kr, "only", [this, m](Call& c) { onlyFromScript(*m, c); });
    // kr.only is installed even without a view, as applyOnly then does nothing, but kr.anim needs
    // elements to act on.
    if (view_)
        setModuleFunction(module, kr, "anim", [this, m](Call& c) { animateFromScript(*m, c); });
}

void Host::onlyFromScript(Module& module, Call& call) {
    Value names = call.arg(1);
    // A table takes the restriction over from whichever module held it. Reading stops at the first
    // entry that is not text, so { "a", 5, "b" } keeps only "a".
    if (names.kind == Value::Table) {
        onlyOwner = module.id;
        onlyModules.clear();
        for (std::int64_t i = 1;; ++i) {
            Value name = engine_.getPath(names.ref, std::to_string(i));
            if (name.kind != Value::Text) break;
            onlyModules.push_back(name.str);
        }
    } else if (names.kind == Value::Nil) {
        // Only the owner can lift the restriction; nil from another module changes nothing.
        if (onlyOwner != module.id) return;
        onlyOwner = 0;
        onlyModules.clear();
    } else {
        return call.fail(kOnlyUsage);
    }
    applyOnly();
}

void Host::applyOnly() {
    if (!view_) return;
    if (onlyOwner == 0) return view_->showOnlyModules(nullptr);
    // The owner stays visible without naming itself. Names are turned into ids on each call, and
    // those with no id are skipped.
    std::vector<std::int32_t> ids{onlyOwner};
    for (const std::string& name : onlyModules)
        if (std::int32_t id = moduleId(name)) ids.push_back(id);
    view_->showOnlyModules(&ids);
}

void Host::tokensFromScript(Call& call) {
    std::map<std::string, std::string, std::less<>> tokens;
    if (call.count() >= 1 && call.arg(1).kind != Value::Nil) {
        kw::Plain plain;
        std::string error;
        // All values are checked before the style sheet is touched, so a bad field leaves the
        // current overrides in place.
        if (!engine_.toPlain(call.arg(1), plain, error)) return call.fail("kr.ui.tokens: " + error);
        for (const kw::Plain::Field& f : plain.fields) {
            if (f.value.kind != kw::Plain::Text)
                return call.fail("kr.ui.tokens: '" + f.name + "' is not text");
            tokens[f.name] = f.value.text;
        }
    }
    // This must be worked out before tokens is moved from below. Clearing the overrides, with nil
    // or no argument, gives false whatever the second argument says.
    bool flag = !tokens.empty() && call.count() > 1 && truthy(call.arg(2));
    view_->styleSheet().setTokenOverrides(std::move(tokens));
    // Cached styles may still hold old token values, so the cache goes before the view is marked
    // for an update.
    view_->styleSheet().clearCache();
    view_->markDirty();
    if (onTokens) onTokens(flag);
}

} // namespace kr::script
