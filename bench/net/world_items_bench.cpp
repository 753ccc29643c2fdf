// The world link under a stream of 400,000 container deltas from the test
// server on loopback, 1,000 operations a message (2.8 MB in all): inserts at
// the front of one window, and removes and inserts at the front of a full
// window. Reported is the link's processor time over the stream; the target
// is under a second each.
#include "bench/net/loopback_link.hpp"
#include "net/world_link.hpp"
#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/server_records.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <benchmark/benchmark.h>
#include <vector>

namespace ts = kr::testserver;
using kr::net::WorldLink;

namespace {

constexpr int operations = 400000, perMessage = 1000, messagesPerTick = 10;

// One message of the stream: inserts at 0, or (churn) a remove at 0 and an
// insert at 0 in turn.
void deltas(ts::Out& o, bool churn, std::uint64_t& n) {
    std::vector<ts::ChangeRow> changes;
    for (int i = 0; i < perMessage; ++i, ++n) {
        bool remove = churn && n % 2 == 0;
        ts::Item item{std::uint16_t(3000 + n % 100), 1, 0};
        changes.push_back(remove ? ts::ChangeRow{0, 2, 0, {}} : ts::ChangeRow{1, 0, 0, item});
    }
    ts::rec::containerDelta(o, 0, changes);
}

void ContainerDeltas(benchmark::State& state) {
    const bool churn = state.range(0) == 1;
    for (auto _ : state) {
        ts::Server server(ts::Key{4, 5, 6}, "container deltas");
        ts::WorldRole role;
        std::string error;
        if (!kwbench::serveWorld(server, role, error)) return state.SkipWithError(error.c_str());
        WorldLink link;
        double now = 100.0;
        if (!kwbench::enterOnLoopback(server, link, {}, now, error))
            return state.SkipWithError(error.c_str());
        ts::Out open;
        std::vector<ts::Item> full;
        if (churn) full.assign(kr::net::windowPlaceLimit, ts::Item{3031, 1, 0});
        ts::rec::containerOpen(open, 0, 0, "Bag", 1987, 20, 0, 0, full);
        role.broadcast(open);

        const std::uint64_t total = operations / perMessage;
        std::uint64_t n = 0, sent = 0;
        double work = 0;
        auto handled = [&] {
            auto it = link.counters().byMessage.find(kr::net::idContainerDelta);
            return it == link.counters().byMessage.end() ? 0 : it->second.count;
        };
        for (int t = 0; handled() < total && link.state() == WorldLink::inWorld; ++t) {
            if (sent < total) {
                ts::Out o;
                for (int m = 0; m < messagesPerTick && sent < total; ++m, ++sent)
                    deltas(o, churn, n);
                role.broadcast(o);
            }
            server.step();
            now += 1.0 / 60;
            double before = kwbench::threadSeconds();
            link.tick(now);
            work += kwbench::threadSeconds() - before;
        }
        if (link.state() != WorldLink::inWorld)
            return state.SkipWithError(link.errorText().c_str());
        state.counters["link_s"] = work;
        state.counters["places"] = double(link.windows()[0].items.size());
    }
}

} // namespace

BENCHMARK(ContainerDeltas)
    ->ArgName("churn")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
