// A module screen from arbitrary bytes: the input holds, split at zero bytes,
// the markup, the style sheet and lines of "path=value" that fill the data
// table. The screen opens through kr.ui.open, is laid out, clicked across a
// grid of points (the handlers click, change, select, toggle, drop and out
// write into the model), refreshed by ticks, dragged over and closed.
#include "fuzz/seeds/scratch_folder.hpp"
#include "input/input_event.hpp"
#include "script/host.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

const std::filesystem::path& folder() {
    static const fuzzseeds::ScratchFolder scratch("kr-fuzz-screen");
    static const std::filesystem::path path = [] {
        const std::filesystem::path& made = scratch.path;
        std::filesystem::create_directories(made / "m");
        // Handlers that markup may name; others are only reported.
        std::ofstream(made / "m" / "main.lua") << R"(
            local function bump() if data then data.model.clicks = (data.model.clicks or 0) + 1 end end
            click, change, select, toggle, drop, out = bump, bump, bump, bump, bump, bump
            function onClose() kr.ui.close() end
        )";
        return made;
    }();
    return path;
}

void put(const std::filesystem::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

void send(kr::ui::View& view, kr::input::EventType type, int x, int y) {
    kr::input::InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    view.handleEvent(e);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (auto& part : parts) {
        std::size_t cut = input.find('\0');
        part = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    }
    put(folder() / "m" / "s.krui", parts[0]);
    put(folder() / "m" / "s.krss", parts[1]);
    kr::ui::View view;
    {
        kr::script::Host host(view, kw::script::Limits{1'000'000, std::size_t(16) << 20, 1'000});
        host.onMessage = [](const std::string&) {};
        view.hooks.emit = [&](const std::string& name, kr::ui::Element& e) {
            host.elementEvent(name, e);
        };
        view.hooks.dropped = [&](kr::ui::Element& s, kr::ui::Element& t) {
            host.dropOnElement(s, t);
        };
        view.hooks.droppedOutside = [&](kr::ui::Element& s, float x, float y) {
            host.dropOutside(s, x, y);
        };
        std::string error;
        if (!host.addModule((folder() / "m").string(), error) || !host.loadWith("m", error))
            std::abort();
        kw::script::Engine& engine = host.engine();
        kr::script::Host::Module* m = host.module("m");
        kw::script::Ref table = engine.newTable();
        for (std::string_view lines = parts[2]; !lines.empty();) {
            std::size_t end = lines.find('\n');
            std::string_view line = lines.substr(0, end);
            lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
            std::size_t eq = line.find('=');
            if (eq == std::string_view::npos) continue;
            std::string value(line.substr(eq + 1));
            char* stop = nullptr;
            double n = std::strtod(value.c_str(), &stop);
            kw::script::Value v = !value.empty() && stop && *stop == 0 ? kw::script::Value(n)
                                                                       : kw::script::Value(value);
            if (value == "{}") v = kw::script::Value(engine.newTable());
            engine.setPath(table, line.substr(0, eq), v, error);
        }
        kw::script::Value open = engine.getPath(m->environment, "kr.ui.open");
        kw::script::Value result;
        if (engine.call(open.ref, {kw::script::Value("s"), kw::script::Value(table)}, error,
                        &result) &&
            result.kind == kw::script::Value::Table)
            engine.set(m->environment, "data", result);
        using kr::input::EventType;
        for (int step = 0; step < 3; ++step) {
            view.layout(320, 240);
            for (int y = 8; y < 240; y += 40)
                for (int x = 8; x < 320; x += 40) {
                    send(view, EventType::PointerMove, x, y);
                    send(view, EventType::ButtonDown, x, y);
                    send(view, EventType::ButtonUp, x, y);
                }
            send(view, EventType::ButtonDown, 20, 20);
            send(view, EventType::PointerMove, 200, 150);
            send(view, EventType::ButtonUp, 200, 150);
            host.tick(0.1 * (step + 1));
        }
        if (host.module("m")) {
            kw::script::Value close = engine.getPath(m->environment, "kr.ui.close");
            engine.call(close.ref, {}, error);
        }
        if (!host.timingStack().empty()) std::abort();
    }
    return 0;
}
