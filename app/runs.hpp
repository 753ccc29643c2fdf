// The runs the entry hands the launch options to: the headless robot run or
// the windowed run. The entry calls exactly one of them and turns its result
// into the exit code (and a relaunch when the windowed run asks for one).
#pragma once

#include "app/arguments.hpp"

#include <memory>

namespace kr::app {

enum class ExitCode : int { Success = 0, Failure = 1, BadCommandLine = 2 };

enum class Afterwards : std::uint8_t { Exit, Relaunch };

struct RunResult {
    ExitCode code = ExitCode::Failure;
    Afterwards afterwards = Afterwards::Exit; // Relaunch: new files were staged
};

class Runs {
  public:
    virtual ~Runs() = default;
    // Both may wipe the password once they handed it on.
    virtual ExitCode robot(Arguments& args) = 0;
    virtual RunResult windowed(Arguments& args) = 0;
};

// The runs of the program.
std::unique_ptr<Runs> programRuns();

} // namespace kr::app
