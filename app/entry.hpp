// The program's entry: from the command line (or "game.txt") to one run.
// It applies a staged update and starts the program again when one was put
// in place, parses the launch options, installs the pack key, prepares the
// folders, the log and the crash reports, opens the game file, chooses the
// interface modules and hands the options to the robot or windowed run.
#pragma once

#include "app/runs.hpp"

namespace kr::app {

// The whole start-up; returns the process's exit code: 0 success (also after
// the relaunch that applies an update), 1 a failure of the pack key, the
// game file or the run, 2 a refused command line.
int runEntry(int argc, char** argv, Runs& runs);

// With a game file open: the interface folder, the first-run test of an
// updating game (which leaves out what is not installed yet) and the module
// list of the game file unless `--module` named some.
void prepareGame(Arguments& args);

} // namespace kr::app
