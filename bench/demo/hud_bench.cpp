// CPU time of one interface frame of the demo's HUD, chat and inventory
// modules, loaded from their folders into a headless host and interface at
// 1280 x 720 with the demo's fonts and base style: each frame the player's
// stats and mana change, a container gains or loses an item and a chat line
// is heard, then the host ticks and the interface lays out and draws. The
// world functions the modules read are small stand-ins offered by the bench.
// CPU is the whole frame's processor time, events and scripts included;
// interface_ms the interface's share (the host's tick, layout and drawing).
#include "render/device.hpp"
#include "script/host.hpp"
#include "text/fonts.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

using kw::script::Call;
using kw::script::Value;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Demo {
    kr::render::Device device;
    kr::text::Fonts fonts;
    kr::ui::View view;
    kr::script::Host host{view};
    kw::script::Engine& engine = host.engine();
    int errors = 0;

    Demo() {
        std::string error;
        if (!device.open({nullptr, 1280, 720, false, false}, error) ||
            !fonts.open(DEMO_CONTENT "/core.pack", device, error) ||
            !view.loadStyle(readText(DEMO_UI "/base/base.krss"), error, 0))
            fail(error);
        view.assets.font = [this](const std::string& name, int size) {
            return fonts.find(name, size);
        };
        host.onMessage = [this](const std::string& line) {
            if (line.find("] error: ") != std::string::npos) ++errors;
            std::fprintf(stderr, "script: %s\n", line.c_str());
        };
        offerWorld();
        for (const char* m : {"common", "hud", "chat", "inventory"})
            if (!host.addModule(std::string(DEMO_UI "/") + m, error)) fail(error);
        if (!host.start(error)) fail(error);
        host.emit("game.enter", {});
    }
    [[noreturn]] static void fail(const std::string& error) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        std::exit(1);
    }

    kw::script::Ref table(std::initializer_list<std::pair<const char*, Value>> fields) {
        kw::script::Ref t = engine.newTable();
        for (const auto& [name, value] : fields) engine.set(t, name, value);
        return t;
    }
    kw::script::Ref pos() { return table({{"x", 1056}, {"y", 1056}, {"z", 7}}); }

    // Stand-ins of the world functions the modules call.
    void offerWorld() {
        host.offer("", "self", [this](Call& c) {
            kw::script::Ref me = table({{"id", 1},
                                        {"name", "Viajante"},
                                        {"health", 150},
                                        {"healthMax", 200},
                                        {"level", 8},
                                        {"experience", 4200},
                                        {"levelPercent", 40},
                                        {"speed", 220},
                                        {"conditions", 0},
                                        {"target", 0}});
            engine.setRef(me, "pos", pos());
            c.pushRef(me);
        });
        host.offer("world", "slot", [this](Call& c) {
            const int n = int(c.number(1, 0));
            c.pushRef(table({{"type", 140 + n}, {"count", n}}));
        });
        host.offer("world", "entity", [](Call&) {});
        host.offer("world", "channels", [this](Call& c) { c.pushRef(engine.newTable()); });
        host.offer("game", "say", [](Call&) {});
        host.offer("game", "move", [](Call&) {});
        host.offer("game", "open", [](Call&) {});
        host.offerListener("net", "on", "net:");
    }

    kw::script::Ref window(int count) {
        kw::script::Ref items = engine.newTable();
        for (int i = 1; i <= count; ++i) {
            kw::script::Ref item = table({{"type", 142}, {"count", i}});
            engine.setRef(item, "place", table({{"window", 0}, {"index", i}}));
            engine.setRefAt(items, i, item);
        }
        kw::script::Ref w = table(
            {{"title", "bag"}, {"icon", 149}, {"capacity", 8}, {"total", count}, {"first", 1}});
        engine.set(w, "hasParent", Value::fromBool(false));
        engine.set(w, "paged", Value::fromBool(false));
        engine.setRef(w, "items", items);
        return w;
    }

    static double threadMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

    // One frame: the changes, the host's tick, layout and drawing; answers
    // the processor time of the interface's part (tick, layout, draw).
    double frame(int n) {
        const double health = 100 + n % 100;
        host.emit("self.stats", {Value(table({{"health", health},
                                              {"healthMax", 200},
                                              {"level", 8},
                                              {"experience", 4200 + n},
                                              {"levelPercent", n % 100},
                                              {"speed", 220}})),
                                 Value(table({}))});
        host.emit("net:Mana", {Value(table({{"value", 40 + n % 80}, {"max", 120}}))});
        host.emit("container.change", {Value(0), Value(window(1 + n % 8))});
        kw::script::Ref line = table({{"channel", 0}});
        host.emit("chat.heard", {Value("Ana"), Value("line " + std::to_string(n)), Value(0),
                                 Value::fromBool(false), Value(line)});
        const double now = n / 60.0;
        host.emit("frame", {});
        const double start = threadMs();
        host.tick(now);
        view.setNow(now);
        device.beginFrame(0xFF000000u);
        view.draw(device);
        const double spent = threadMs() - start;
        device.endFrame();
        return spent;
    }
};

void DemoHudFrame(benchmark::State& state) {
    Demo demo;
    int n = 0;
    for (int i = 0; i < 30; ++i) demo.frame(n++); // the chat's lines and first layouts
    double interface = 0;
    for (auto _ : state) interface += demo.frame(n++);
    if (demo.errors) state.SkipWithError("the modules reported script errors");
    state.counters["interface_ms"] = interface / double(state.iterations());
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DemoHudFrame)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
