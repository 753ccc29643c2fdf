// Markup and bindings: 100 KB of markup parsed; a refresh of 2,000 bound
// attributes (half of them expressions) through a C++ resolver and through
// a resolver over a Lua table of the script engine; and a 2,000-element
// screen reopened with its data kept (unload, open, bind, layout).
#include "base/script/engine.hpp"
#include "bench/ui/bench_font.hpp"
#include "ui/markup.hpp"
#include "ui/view.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <unordered_map>

namespace {

using namespace kr::ui;

// Whole windows are added until the text reaches 102,400 bytes. The size is checked between
// windows, so the text ends on a closed window and runs past the mark by less than one window.
std::string bigMarkup() {
    std::string s;
    for (int w = 0; s.size() < 100 * 1024; ++w) {
        s += "// window " + std::to_string(w) + "\nwindow#w" + std::to_string(w) +
             ".panel movable remember title=tr\"win.title\" {\n";
        // Ten rows of a row, a label and a button make 31 elements a window with the window
        // itself. Each label carries a plain path and a comparison, so the parser meets both forms
        // of braces.
        for (int r = 0; r < 10; ++r)
            s += "  row.line gap=4 {\n    label text=\"Item {items." + std::to_string(r) +
                 ".name}\" class:low={hp < 5}\n    button text=Use on:click=use" +
                 std::to_string(r) + "\n  }\n";
        s += "}\n";
    }
    return s;
}

// 1,000 labels, each with a path and an expression: 2,000 bound attributes.
std::string boundScreen() {
    std::string s = "window#main {\n column {\n";
    // Names wrap at 100 to match the v0 to v99 that the resolvers hold, so ten labels share each
    // path. Label 123 asks for v23 in its text, and for v23 and name in its tip.
    for (int i = 0; i < 1000; ++i)
        s += "  label text={v" + std::to_string(i % 100) + "} tip={v" + std::to_string(i % 100) +
             " * 2 .. ' of ' .. name}\n";
    return s + " }\n}\n";
}

void BM_ParseMarkup100KB(benchmark::State& state) {
    const std::string text = bigMarkup();
    std::string error;
    for (auto _ : state) {
        auto roots = parseMarkup(text, error);
        benchmark::DoNotOptimize(roots.data());
        // Only the parse is timed, not the trees going.
        state.PauseTiming();
        roots.clear();
        state.ResumeTiming();
    }
    // Throughput is counted from the real length of the text, which can be a little over 100 KB.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ParseMarkup100KB)->Unit(benchmark::kMicrosecond);

// Together with std::equal_to<>, is_transparent lets the map be searched by a string_view
// directly. Without it each lookup would have to build a std::string, and that would be timed as
// part of the refresh.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using Table = std::unordered_map<std::string, View::Resolved, TextHash, std::equal_to<>>;

// The lambda holds the table by shared_ptr, so the table outlives this function and copies of the
// resolver share it. Values are kept as text: v12 holds "36". An unknown path gets a default
// Resolved.
View::Resolver nativeResolver() {
    auto table = std::make_shared<Table>();
    for (int i = 0; i < 100; ++i)
        (*table)["v" + std::to_string(i)] = {std::to_string(i * 3), true, 0};
    (*table)["name"] = {"Ana", true, 0};
    return [table](std::string_view path) {
        auto it = table->find(path);
        return it == table->end() ? View::Resolved{} : it->second;
    };
}

// Holds the same names and values as nativeResolver, but in a Lua table, so the two refresh
// benchmarks differ in their resolver alone. The data reference is declared after the engine and
// so is destroyed before it.
struct LuaTable {
    kw::script::Engine engine;
    kw::script::Ref data;
    LuaTable() {
        kw::script::Ref env = engine.newEnvironment();
        std::string error;
        engine.run(env, "data = { name = 'Ana' } for i = 0, 99 do data['v' .. i] = i * 3 end",
                   "data.lua", error);
        data = engine.getPath(env, "data").ref;
    }
    // The lambda captures this, so the LuaTable must outlive each view that is bound to it.
    View::Resolver resolver() {
        return [this](std::string_view path) {
            kw::script::Value v = engine.getPath(data, path);
            return View::Resolved{v.text(), v.kind != kw::script::Value::Nil, 0};
        };
    }
};

// Opening and binding are done before the loop, leaving refreshModule alone in the timed part. The
// resolvers' data does not change between passes. The counter reports how many bound attributes
// the view really has.
void refresh(benchmark::State& state, View::Resolver resolver) {
    View view;
    std::string error;
    if (!view.openMarkup(boundScreen(), error, 1)) return state.SkipWithError(error.c_str());
    view.bindModule(1, std::move(resolver));
    for (auto _ : state) view.refreshModule(1);
    state.counters["attributes"] = double(view.bindingsOf(1)->attributes.size());
}

void BM_Refresh2000(benchmark::State& state) { refresh(state, nativeResolver()); }
BENCHMARK(BM_Refresh2000)->Unit(benchmark::kMicrosecond);

void BM_Refresh2000Lua(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the engine is then started once.
    static LuaTable lua;
    refresh(state, lua.resolver());
}
BENCHMARK(BM_Refresh2000Lua)->Unit(benchmark::kMicrosecond);

// One binding of each form through a resolver: a plain path, and an
// expression with a path, arithmetic and joins.
void BM_EvaluateBinding(benchmark::State& state, const char* binding) {
    View::Resolver resolver = nativeResolver();
    for (auto _ : state) {
        View::Resolved r = evaluateIn(binding, resolver);
        benchmark::DoNotOptimize(r.text.data());
    }
}
BENCHMARK_CAPTURE(BM_EvaluateBinding, path, "v12");
BENCHMARK_CAPTURE(BM_EvaluateBinding, expression, "v12 * 2 .. ' of ' .. name");

void BM_Reopen2000(benchmark::State& state) {
    static uibench::FontSetup fonts;
    if (!fonts.ok) return state.SkipWithError("no device or font");
    View view;
    view.assets.font = [](const std::string&, int) { return &fonts.font; };
    const std::string screen = boundScreen();
    View::Resolver resolver = nativeResolver();
    std::string error;
    for (auto _ : state) {
        // Unloading comes first so that each pass opens the module into a view without it;
        // otherwise the screens of earlier passes would pile up. The first pass has nothing to
        // unload.
        view.unloadModule(1);
        if (!view.openMarkup(screen, error, 1)) return state.SkipWithError(error.c_str());
        // The resolver is not moved from here, since the next pass binds it again.
        view.bindModule(1, resolver);
        view.layout(1280, 720);
    }
    // One window, one column and 1,000 labels.
    state.counters["elements"] = 1002;
}
BENCHMARK(BM_Reopen2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
