// What the entry asks of the process and the desktop: starting the program
// again, sending both standard streams into the log file, folders for the
// files of a run, and the message box of a failed start.
#pragma once

#include <string>
#include <vector>

namespace kr::app {

// Starts `program` again with `argv` (element 0 included) and this
// environment, without waiting for it; descriptors above 2 are not handed
// on. True when the new process was made.
bool relaunch(const std::string& program, const std::vector<std::string>& argv);

// Sends standard output and standard error into `path` (truncated), keeping
// their buffering. A stream without a descriptor is first put on /dev/null.
// A file that cannot be opened leaves the streams as they were.
void redirectLog(const std::string& path);

// Both standard streams written line by line, to a terminal, a file or a
// pipe alike, so that a log followed while the client runs shows each line
// as it is written. Before anything is written to either stream.
void bufferByLine();

// Makes the folder that holds `path` and every missing folder above it;
// nothing for a path without a folder. Errors are ignored.
void makeParentFolder(const std::string& path);

// An error message box without an owner window; nothing without a desktop.
void showFailureBox(const std::string& title, const std::string& text);

} // namespace kr::app
