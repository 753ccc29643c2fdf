// The program's runs until the windowed and robot runs are part of it: each
// says so and fails.
#include "app/runs.hpp"

#include <cstdio>

namespace kr::app {
namespace {

class PendingRuns final : public Runs {
  public:
    ExitCode robot(Arguments&) override { return notBuilt(); }
    RunResult windowed(Arguments&) override { return {notBuilt(), Afterwards::Exit}; }

  private:
    static ExitCode notBuilt() {
        std::fputs("run: not built yet\n", stderr);
        return ExitCode::Failure;
    }
};

} // namespace

std::unique_ptr<Runs> programRuns() { return std::make_unique<PendingRuns>(); }

} // namespace kr::app
