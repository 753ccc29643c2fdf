// The program's runs: the robot run and the windowed run.
#include "app/robot_run.hpp"
#include "app/runs.hpp"
#include "app/windowed_run.hpp"

namespace kr::app {
namespace {

class ProgramRuns final : public Runs {
  public:
    ExitCode robot(Arguments& args) override { return runRobot(args); }
    RunResult windowed(Arguments& args) override { return runWindowed(args); }
};

} // namespace

std::unique_ptr<Runs> programRuns() { return std::make_unique<ProgramRuns>(); }

} // namespace kr::app
