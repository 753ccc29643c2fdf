// Cover definitions and pieces sets from arbitrary JSON tables: a read
// either refuses with a message or stores a record whose lists fit its
// square and limits, and answers at any tile and time stay in their ranges.
#include "base/json.hpp"
#include "scene/covers.hpp"

#include <cmath>
#include <cstdlib>

namespace {

void checkAnswer(const kr::Cover& c, int a, int b, double seconds) {
    const kr::CoverAnswer x = kr::coverAnswer(c, a, b, seconds, true);
    if (!x.cover) return;
    if (!(x.inside >= 0 && x.inside <= 1) || !(x.fade >= 0 && x.fade <= 1)) std::abort();
    if (!(x.coverValue >= 0 && x.coverValue <= 1) || !(x.aroundValue >= 0 && x.aroundValue <= 1))
        std::abort();
    if (!std::isfinite(x.dx) || !std::isfinite(x.dy)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kw::Plain table;
    std::string error;
    if (!kw::json::parse({reinterpret_cast<const char*>(data), size}, table, error)) return 0;
    kr::Cover c;
    if (c.read(table, error)) {
        if (c.arrives.size() != c.tiles() || c.body.empty() || c.curves.size() > kr::kMostCurves)
            std::abort();
        if (!(c.tick >= 0.01 && c.tick <= 1)) std::abort();
        for (int b = -c.radius - 1; b <= c.radius + 1; b += std::max(c.radius, 1))
            for (int a = -c.radius - 1; a <= c.radius + 1; a += std::max(c.radius, 1))
                for (double s : {0.0, 0.05, 0.7, 3.3, 1e9}) checkAnswer(c, a, b, s);
    } else if (error.empty()) {
        std::abort();
    }
    kr::CoverPieces p;
    error.clear();
    if (p.read(table, error)) {
        for (const auto& burst : p.bursts)
            if (std::size_t(burst.first) >= p.pieces.size() ||
                std::size_t(burst.second) >= p.pieces.size())
                std::abort();
        if (!(p.hole >= 1)) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
