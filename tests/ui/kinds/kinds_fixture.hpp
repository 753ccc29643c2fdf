// A screen of module 1 opened from markup and bound to a Lua data table,
// with the handler names it fired, the menu reports, and key and pointer
// events as the application hands them over.
#pragma once

#include "input/input_event.hpp"
#include "tests/ui/bind/lua_data.hpp"
#include "tests/ui/core/ui_fixture.hpp"

#include <string>
#include <vector>

namespace uitest {

// The hooks set in the constructor capture this, so an object has to stay where it was
// constructed. The loops over cases build a fresh one each time, which also starts the logs empty.
struct ScreenState {
    kr::ui::View view;
    LuaData lua;
    std::vector<std::string> fired;
    struct Report {
        int module, menu, choice;
        bool operator==(const Report&) const = default;
    };
    std::vector<Report> reports;

    explicit ScreenState(std::string_view data = "data = {}") : lua(data) {
        view.hooks.emit = [this](const std::string& h, kr::ui::Element&) { fired.push_back(h); };
        view.hooks.written = [this](int module, const std::string& path,
                                    const kr::ui::View::Written& w) {
            // Markup is opened and bound as module 1, so a write arriving under another number is
            // a failure.
            EXPECT_EQ(module, 1);
            lua.store(path, w);
        };
        view.hooks.menuDone = [this](int m, int id, int c) { reports.push_back({m, id, c}); };
        uitest::loadSheet(
            view, "menu { padding: 4px; } menuitem { height: 20px; width: 120px; } "
                  "separator { height: 6px; } row { height: 20px; } "
                  "combo { width: 150px; height: 24px; } radio { width: 20px; height: 20px; } "
                  "panel { background: #202020; } column { background: #202020; }");
    }
    void loadSheet(const std::string& text) { uitest::loadSheet(view, text, 1); }
    // Data is bound before the layout so that boxes are measured from resolved values. A failed
    // assertion leaves only this function: the caller goes on with nothing bound.
    void open(std::string_view markup) {
        std::string error;
        ASSERT_TRUE(view.openMarkup(markup, error, 1)) << error;
        view.bindModule(1, lua.resolver());
        view.layout(800, 600);
    }
    std::string refuse(std::string_view markup) {
        std::string error;
        EXPECT_FALSE(view.openMarkup(markup, error, 1));
        return error;
    }
    // The result of find is dereferenced unchecked, so the id must exist in module 1.
    kr::ui::Element& byId(std::string_view id) { return *view.find(id, 1); }
    void relayout() { view.layout(view.layoutWidth(), view.layoutHeight()); }

    bool send(kr::input::EventType type, int x, int y, int code = 0) {
        kr::input::InputEvent ev;
        ev.type = type;
        ev.x = x, ev.y = y, ev.code = code;
        const bool used = view.handleEvent(ev);
        // Laying out at once gives the next event, and any box read by a test, current positions.
        if (view.dirty()) relayout();
        return used;
    }
    bool key(int code) { return send(kr::input::EventType::KeyDown, 0, 0, code); }
    bool moveTo(float x, float y) {
        return send(kr::input::EventType::PointerMove, int(x), int(y));
    }
    // The press may trigger a layout, yet the release still goes to the same point.
    void click(float x, float y) {
        send(kr::input::EventType::ButtonDown, int(x), int(y), 0);
        send(kr::input::EventType::ButtonUp, int(x), int(y), 0);
    }
};

// State is a base class, so tests use its members unqualified; it must be default constructible.
template <typename State = ScreenState>
struct Screen : ::testing::Test, State {};

} // namespace uitest
