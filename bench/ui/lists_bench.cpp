// CPU time of the list kinds over data answered by a C++ resolver: sorting a
// table of 10,000 rows by a column of mixed numbers and texts, flattening a
// tree of 10,000 shown rows (100 open branches of 99 leaves), and a refresh
// of unchanged data over a screen a tenth of that size, which changes no
// row and needs no layout.
#include "ui/view.hpp"

#include <benchmark/benchmark.h>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

using namespace kr::ui;

namespace {

// Splits "name.3.field.7" into its parts; numbers as their values.
struct Path {
    std::string_view parts[8];
    std::size_t count = 0;
    explicit Path(std::string_view p) {
        while (count < 8) {
            const std::size_t dot = p.find('.');
            parts[count++] = p.substr(0, dot);
            if (dot == std::string_view::npos) break;
            p.remove_prefix(dot + 1);
        }
    }
    std::int64_t number(std::size_t i) const {
        std::int64_t n = 0;
        std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), n);
        return n;
    }
};

struct Data {
    std::vector<std::string> cells; // the table's sort column
    std::uint64_t branches = 100;
    Data(int rows, std::uint64_t treeBranches) : branches(treeBranches) {
        std::uint32_t seed = 12345;
        char buf[32];
        for (int i = 0; i < rows; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const std::uint32_t v = seed >> 8;
            if (v % 3 == 0)
                cells.emplace_back("name" + std::to_string(v % 5000));
            else
                cells.emplace_back(
                    buf, std::to_chars(buf, buf + sizeof buf, double(v % 100000) / 8).ptr);
        }
    }
    View::Resolved resolve(std::string_view path) const {
        const Path p(path);
        View::Resolved r;
        if (p.parts[0] == "items") {
            if (p.count == 1) r.length = cells.size();
            if (p.count == 3) r.text = cells[std::size_t(p.number(1) - 1) % cells.size()];
        } else if (p.parts[0] == "tree") {
            if (p.count == 1) r.length = branches;
            if (p.count == 3 && p.parts[2] == "items") r.length = 99;
            if (p.count == 3 && p.parts[2] == "open") r.truthy = true;
            if (p.count == 3 && p.parts[2] == "id") r.text = std::string(path);
        }
        return r;
    }
};

struct Screen {
    Data data;
    View view;
    Element *table = nullptr, *tree = nullptr;
    explicit Screen(int rows = 10000, std::uint64_t branches = 100) : data(rows, branches) {
        std::string error;
        const char* markup = "table#t each={items as it} sort=v {\n column field=v\n}\n"
                             "tree#r each={tree as n} key=id {\n row\n}";
        if (!view.openMarkup(markup, error, 1)) std::fprintf(stderr, "%s\n", error.c_str());
        view.bindModule(1, [this](std::string_view p) { return data.resolve(p); });
        table = view.find("t", 1);
        tree = view.find("r", 1);
        view.layout(800, 600);
    }
};

void BM_SortTable10000(benchmark::State& state) {
    Screen s;
    Element& body = *s.table->firstList();
    const View::Resolver& resolver = *s.view.resolverOf(body);
    bool descending = false;
    for (auto _ : state) {
        body.list->rowOrder.clear();
        body.list->descending = descending = !descending;
        benchmark::DoNotOptimize(s.view.sortRows(body, resolver));
    }
    state.counters["rows"] = double(body.list->rowOrder.size());
}
BENCHMARK(BM_SortTable10000)->Unit(benchmark::kMillisecond);

void BM_FlattenTree10000(benchmark::State& state) {
    Screen s;
    const View::Resolver& resolver = *s.view.resolverOf(*s.tree);
    for (auto _ : state) {
        s.tree->list->treeRows.clear();
        benchmark::DoNotOptimize(s.view.flattenTree(*s.tree, resolver));
    }
    state.counters["rows"] = double(s.tree->list->treeRows.size());
}
BENCHMARK(BM_FlattenTree10000)->Unit(benchmark::kMillisecond);

// A table of 1,000 rows and a tree of 1,000 shown rows refreshed with
// nothing changed: the sort and the walk run, nothing is marked for layout.
void BM_RefreshUnchanged(benchmark::State& state) {
    Screen s(1000, 10);
    const std::uint64_t layouts = s.view.layoutCount();
    for (auto _ : state) {
        s.view.refreshModule(1);
        if (s.view.dirty()) state.SkipWithError("an unchanged refresh asked for layout");
    }
    state.counters["layouts"] = double(s.view.layoutCount() - layouts);
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
