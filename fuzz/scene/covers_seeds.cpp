// Cover definitions and pieces sets as effect files hold them: a small wave
// with every optional field, a wide cover with digit rows, a pulled body
// with a direction, and pieces with bursts and rings. Each is written by our
// JSON writer and must be read by its record before it is kept.
#include "base/json.hpp"
#include "fuzz/seeds/seeds.hpp"
#include "scene/covers.hpp"

#include <string>

namespace {

std::string numbers(std::size_t n, int first, int step) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i)
        s += (i ? "," : "") + std::to_string(first + step * static_cast<int>(i % 5));
    return s + "]";
}

std::string digits(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
    return s;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    const std::string covers[] = {
        R"({"radius":1,"arrives":[0,1,2,0,1,2,0,1,2],"body":[[0.5,4,2],[1,8,0,5]],)"
        R"("tick":0.05,"wet":25,"burst":true,"settles":true,"pieces":"onda",)"
        R"("curves":[[],[[0,1,2]]],"curveOf":[1,1,1,1,1,1,1,1,1,1,1,1],)"
        R"("line":[[300,-5,20],[0,0,0,0.5]],"veil":[10,20,30,0.25],"direction":[0,-1,9]})",
        R"({"radius":3,"arrives":)" + numbers(49, 0, 3) + R"(,"cover":[")" + digits(49) +
            R"("],"around":[")" + digits(49) + R"("],"body":[[1,0,0]]})",
        R"({"arrives":[10],"pull":[6,12],"wet":4,"direction":[0,1],)"
        R"("body":[[0.2,10,4,0],[0.8,20,8,1],[0.6,0,0]]})",
    };
    const std::string pieces =
        R"({"image":"ondas","pieces":[[0,0,8,8,-4,-4],[8,0,8,8,-4,-2]],"order":[3,4],)"
        R"("bursts":[{"pictures":[0,1],"scale":2},{"pictures":[0,1]},{"pictures":[1]}],)"
        R"("rings":[{"scale":0.5,"full":[[3,1],[3,0],[4,1]],"foam":[[4,1]]},{}],"hole":8})";
    int made = 0;
    auto keep = [&](const std::string& json, auto& record) {
        kw::Plain table;
        std::string error;
        if (!kw::json::parse(json, table, error) || !record.read(table, error))
            seeds.fail("seed " + std::to_string(made + 1) + ": " + error);
        seeds.put("cover-" + std::to_string(++made) + ".json", kw::json::write(table));
    };
    for (const std::string& json : covers) {
        kr::Cover cover;
        keep(json, cover);
    }
    kr::CoverPieces set;
    keep(pieces, set);
}
