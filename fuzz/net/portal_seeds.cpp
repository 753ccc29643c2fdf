// Portal answers to a login as the test server writes them, in one frame, and
// the first of them cut into three frames.
#include "fuzz/net/server_runs.hpp"
#include "fuzz/seeds/seeds.hpp"

void makeSeeds(kwfuzz::Seeds& seeds) {
    const auto runs = kwfuzz::portalRuns();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        kw::Bytes input = {0}; // one frame
        input.insert(input.end(), runs[i].begin(), runs[i].end());
        seeds.put("answer-" + std::to_string(i), input);
    }
    kw::Bytes cut = {2}; // three frames
    cut.insert(cut.end(), runs[0].begin(), runs[0].end());
    seeds.put("answer-cut", cut);
}
