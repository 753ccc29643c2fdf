// Host and real interface view together, as the application wires them: the
// view's emit and drop hooks lead to the host. Modules are folders of files
// written by the test; scripts run inside a module and are read back as text.
// Events go through View::handleEvent on a laid-out screen (no font: texts
// measure nothing, boxes come from sizes in the markup).
#pragma once

#include "input/input_event.hpp"
#include "tests/script/host_fixture.hpp"
#include "ui/view.hpp"

#include <optional>
#include <stdexcept>

namespace kr::script::test {

using kr::input::EventType;
using kr::input::InputEvent;

class Screens : public ::testing::Test {
  protected:
    Screens() { makeHost(); }

    void makeHost() {
        host.emplace(view);
        // Slow-call reports depend on the machine's load, not on the screens.
        host->onMessage = [this](const std::string& line) {
            if (line.find("] slow: ") == std::string::npos) lines.push_back(line);
        };
        view.hooks.emit = [this](const std::string& name, kr::ui::Element& e) {
            host->elementEvent(name, e);
        };
        view.hooks.dropped = [this](kr::ui::Element& s, kr::ui::Element& t) {
            host->dropOnElement(s, t);
        };
        view.hooks.droppedOutside = [this](kr::ui::Element& s, float x, float y) {
            host->dropOutside(s, x, y);
        };
    }

    // A module folder of the files given, registered and loaded.
    Host::Module& load(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& files) {
        std::filesystem::path folder = root.path / name;
        for (const auto& [file, text] : files) writeFile(folder / file, text);
        if (std::none_of(files.begin(), files.end(),
                         [](const auto& f) { return f.first == "main.lua"; }))
            writeFile(folder / "main.lua", "");
        std::string error;
        EXPECT_TRUE(host->addModule(folder.string(), error)) << error;
        EXPECT_TRUE(host->loadWith(name, error)) << error;
        Host::Module* m = host->module(name);
        if (!m) throw std::runtime_error("module " + name + " did not load: " + error);
        return *m;
    }

    // Runs a chunk in the module; the error text when it fails, else "".
    std::string run(const std::string& module, const std::string& source) {
        Host::Module* m = host->module(module);
        if (!m) return "no module " + module;
        std::string error;
        host->engine().run(m->environment, source, module + "/test", error);
        return error;
    }
    // The text of an expression evaluated in the module.
    std::string eval(const std::string& module, const std::string& expression) {
        std::string error = run(module, "__out = tostring((" + expression + "))");
        if (!error.empty()) return "error: " + error;
        return host->engine().getPath(host->module(module)->environment, "__out").text();
    }
    // The error a native function raises for the arguments (its text alone,
    // since a native called through pcall has no position to add).
    std::string failure(const std::string& module, const std::string& function,
                        const std::string& args) {
        return eval(module,
                    "select(2, pcall(" + function + (args.empty() ? "" : ", " + args) + "))");
    }

    kr::ui::Element* byId(std::string_view id, std::int32_t module = -1) {
        return view.find(id, module);
    }
    std::size_t rootsOf(std::int32_t module) const {
        std::size_t n = 0;
        for (const auto& r : view.roots()) n += r->module == module;
        return n;
    }

    void layout() { view.layout(640, 480); }
    bool event(EventType type, float x, float y, int code = 0) {
        InputEvent e;
        e.type = type;
        e.x = int(x);
        e.y = int(y);
        e.code = code;
        return view.handleEvent(e);
    }
    // A left click in the middle of an element's laid-out box.
    void click(const kr::ui::Element& e) {
        click(e.box.x + e.box.width / 2, e.box.y + e.box.height / 2);
    }
    void click(float x, float y) {
        event(EventType::PointerMove, x, y);
        event(EventType::ButtonDown, x, y);
        event(EventType::ButtonUp, x, y);
    }
    // A left-button drag from one point to another in steps.
    void drag(float x0, float y0, float x1, float y1) {
        event(EventType::PointerMove, x0, y0);
        event(EventType::ButtonDown, x0, y0);
        for (int i = 1; i <= 4; ++i)
            event(EventType::PointerMove, x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
        event(EventType::ButtonUp, x1, y1);
    }

    TempFolder root;
    kr::ui::View view;
    std::optional<Host> host;
    std::vector<std::string> lines;
};

} // namespace kr::script::test
