// Putting staged files in place at start, before any game file is opened.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kr::net {

// Renames each file listed in "update.pending" of the game folder from its
// ".novo" copy over the installed name (one atomic rename each, so the name
// never goes missing), syncs the folders, then deletes the list or rewrites
// it with the paths that failed. With nothing listed it deletes leftover
// ".velho" files of the game folder itself. True when at least one file was
// put in place: the caller then starts the program again. A path through a
// symbolic link (a folder, or the staged copy itself) is not applied and
// stays listed; its line ("a link in the game folder: " and the link's
// path) goes to `refused`. Reports nothing else.
bool applyPendingUpdate(const std::string& gameFolder, std::vector<std::string>* refused = nullptr);

// The safe paths of a list's text, one a line, in order; other lines dropped.
std::vector<std::string> pendingPaths(std::string_view text);

} // namespace kr::net
