// Server message runs as the test server writes them.
#include "fuzz/net/server_runs.hpp"
#include "fuzz/seeds/seeds.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    const auto runs = kwfuzz::serverRuns();
    for (std::size_t i = 0; i < runs.size(); ++i) seeds.put("run-" + std::to_string(i), runs[i]);
}
