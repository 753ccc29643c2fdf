// Putting a staged update in place before anything of the game is opened.
#pragma once

#include <string>

namespace kr::app {

// Moves the files staged in the game folder into place; true when at least
// one was. A path refused for a link in the game folder is named on standard
// error ("update: a link in the game folder: PATH"), before any log is open.
// The updater's own routine does the work; until the site and
// update library is part of the build this answers false and applies
// nothing.
bool applyStagedUpdate(const std::string& gameFolder);

} // namespace kr::app
