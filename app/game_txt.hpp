// "game.txt", the launch options of a start without arguments, and the two
// folders its values may name: "{game}" the program's folder and "{local}"
// the user's data folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kr::app {

// The running program file (/proc/self/exe); empty when it cannot be read.
std::string programPath();
// The folder of the running program, without a trailing "/".
std::string programFolder();
// $XDG_DATA_HOME, else ~/.local/share, else `fallback` (each only when it
// is an absolute path).
std::string localFolder(const std::string& fallback);

// The arguments of a launch file's text, one entry a line: trailing
// carriage returns and spaces go; empty and "#" lines are skipped; a line
// "--option value" is two arguments, "{game}" and then "{local}" replaced in
// the value; any other line is one argument as it stands.
std::vector<std::string> parseGameTxt(std::string_view text, std::string_view gameFolder,
                                      std::string_view localFolder);
// "game.txt" in the program folder; empty when it is missing, not a plain
// file, unreadable or above 16 MiB.
std::vector<std::string> readGameTxt(const std::string& programFolder);

} // namespace kr::app
