// The host's snippets inside its own engine: the shared check script (which
// lua5.4 runs too), and the memory estimate of a fresh environment.
#include "host_fixture.hpp"

#include <cstdlib>

namespace kr::script::test {
namespace {

using Snippets = HostTest;

TEST_F(Snippets, CheckScriptPassesInTheHostEngine) {
    // The script is read from the source tree, so the test needs this variable in its environment.
    const char* source = std::getenv("KW_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/tests/script/snippets_check.lua");
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened reads as an empty string, and an empty script would run
    // without an error. This stops the test first.
    ASSERT_FALSE(script.empty());
    kw::script::Engine& engine = host.engine();
    Ref s = engine.newTable();
    const std::pair<const char*, Ref> snippets[] = {
        {"proxy", host.dataProxy()},        {"copy", host.deepCopy()},
        {"exports_view", host.exportsView}, {"refill", host.refill},
        {"settings", host.settingsWrapper}, {"memory", host.memoryEstimate},
        {"raw_guard", host.guardedRawset}};
    for (const auto& [name, ref] : snippets) {
        ASSERT_FALSE(ref.empty()) << name;
        engine.setRef(s, name, ref);
    }
    Ref env = engine.newEnvironment();
    // The script finds the snippets in its global S under the names given above.
    engine.setRef(env, "S", s);
    std::string error;
    EXPECT_TRUE(engine.run(env, script, "snippets_check.lua", error)) << error;
    // A successful run alone would not show that the script reached its end, so its closing line
    // is compared too.
    EXPECT_EQ(lines, (std::vector<std::string>{"snippets: all checks passed"}));
}

TEST_F(Snippets, MemoryEstimateOfAFreshEnvironment) {
    kw::script::Engine& engine = host.engine();
    Value result;
    std::string error;
    ASSERT_TRUE(engine.call(host.memoryEstimate, {Value(engine.newEnvironment())}, error, &result))
        << error;
    // The figure is exact, so a change in what the estimate counts or in what a new environment
    // holds can show up here.
    EXPECT_EQ(result.number, 56);
}

} // namespace
} // namespace kr::script::test
