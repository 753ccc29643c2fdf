// Screens of modules: one refresh reading 500 bound three-segment paths
// through the model, a value written back through the data proxy, and a
// press and release on a bound button to the end of the module's refresh.
#include "input/input_event.hpp"
#include "script/host.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using kr::script::Host;

// The view is declared before the host, which is built on it, so it is also destroyed after the
// host. The emit hook captures this, so a Screen must stay at the address where it was built.
struct Screen {
    std::filesystem::path root;
    kr::ui::View view;
    Host host{view};
    Host::Module* module = nullptr;

    Screen(const std::string& markup, const std::string& script) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kr-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        std::filesystem::create_directories(root / "m");
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before addModule and loadWith run.
        std::ofstream(root / "m" / "s.krui") << markup;
        std::ofstream(root / "m" / "s.krss") << "button { width: 60; height: 20; }";
        std::ofstream(root / "m" / "main.lua") << script;
        view.hooks.emit = [this](const std::string& name, kr::ui::Element& e) {
            host.elementEvent(name, e);
        };
        std::string error;
        if (!host.addModule((root / "m").string(), error) || !host.loadWith("m", error))
            std::abort();
        module = host.module("m");
        // Gives the elements their boxes, which ClickToHandler reads to aim the pointer.
        view.layout(640, 480);
    }
    ~Screen() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void Resolve500Paths(benchmark::State& state) {
    std::string markup = "column {\n";
    // No path repeats: i % 50 picks the member and i / 50 the field, so i = 123 binds
    // party.m23.f2, which the script set to 46.
    for (int i = 0; i < 500; ++i)
        markup +=
            "label text={party.m" + std::to_string(i % 50) + ".f" + std::to_string(i / 50) + "}\n";
    markup += "}";
    Screen s(markup, R"(
        local party = {}
        for m = 0, 49 do local t = {} party['m' .. m] = t for f = 0, 9 do t['f' .. f] = m * f end end
        kr.ui.open('s', { party = party })
    )");
    for (auto _ : state) s.view.refreshModule(s.module->id);
    state.counters["paths"] = 500;
}
BENCHMARK(Resolve500Paths)->Unit(benchmark::kMicrosecond);

void WriteBack(benchmark::State& state) {
    Screen s("slider#v min=0 max=100 value={volume}", "kr.ui.open('s', { volume = 1 })");
    kr::ui::View::Written w;
    w.kind = kr::ui::View::Written::Kind::Number;
    double n = 0;
    for (auto _ : state) {
        // Each pass writes a number one higher than the last, so no write repeats the one before
        // it.
        w.number = ++n;
        s.host.valueWritten(s.module->id, "volume", w);
    }
}
BENCHMARK(WriteBack);

void ClickToHandler(benchmark::State& state) {
    // buy looks up the global d when it runs, so it works on what kr.ui.open returned and not on
    // the plain table passed in.
    Screen s("window#w x=0 y=0 { button#b on:click=buy text={count} }",
             "d = { count = 0 } function buy() d.model.count = d.model.count + 1 end "
             "d = kr.ui.open('s', d)");
    const kr::ui::Element* b = s.view.find("b", s.module->id);
    kr::input::InputEvent e;
    e.x = int(b->box.x + b->box.width / 2);
    e.y = int(b->box.y + b->box.height / 2);
    e.type = kr::input::EventType::PointerMove;
    // Puts the pointer on the button's centre once, outside the timed loop, so a pass is only the
    // press and the release.
    s.view.handleEvent(e);
    for (auto _ : state) {
        e.type = kr::input::EventType::ButtonDown;
        s.view.handleEvent(e);
        e.type = kr::input::EventType::ButtonUp;
        s.view.handleEvent(e);
    }
    // Reads the count back from the script, so presses that never reached buy abort the run
    // instead of yielding a time.
    if (s.host.engine().getPath(s.module->environment, "d.model.count").number < 1) std::abort();
}
BENCHMARK(ClickToHandler);

} // namespace
BENCHMARK_MAIN();
