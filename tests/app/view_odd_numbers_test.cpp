// A module that hands every function of its `kr` table numbers at and past
// the ends of what a double holds (tests/odd_numbers_probe.hpp), over the
// offline demo world; then the frames go on drawing what it left. Under the
// sanitizer build an undefined cast or an overflow anywhere fails it; in any
// build the calls end and the view keeps drawing.
#include "app/view.hpp"
#include "script/host.hpp"
#include "tests/app/demo_view_fixture.hpp"
#include "tests/odd_numbers_probe.hpp"

#include <gtest/gtest.h>

namespace {

class OddNumbers : public demoview::Fixture {
  public:
    OddNumbers() : Fixture({.scratch = "kr-view-odd"}) {}
};

TEST_F(OddNumbers, EveryFunctionTakesThemAndTheViewDrawsOn) {
    args.files.modules = {module("odd", krtest::oddNumbersProbe)};
    std::string err;
    demoview::Output output;
    const bool loaded = load(err);
    for (int i = 0; loaded && i < 120; ++i) frame();
    const std::string printed = output.take();
    ASSERT_TRUE(loaded) << err << printed;
    ASSERT_TRUE(view->host->isLoaded("odd")) << printed;
    // the offline run offers 165 functions, which take most of the calls
    EXPECT_GT(global("odd", "functions").number, 150.0) << printed;
    EXPECT_GT(global("odd", "succeeded").number, 5000.0) << printed;
}

} // namespace
