// Where photos go: the Pictures folder named by XDG_PICTURES_DIR in
// ~/.config/user-dirs.dirs (else ~/Pictures), and the check that keeps a
// script's folder under it.
#pragma once

#include <string>
#include <string_view>

namespace kr::app {

// The XDG_PICTURES_DIR value of a user-dirs.dirs text: a line
// XDG_PICTURES_DIR="..." whose value is "$HOME/..." or an absolute path,
// with backslash escapes; the last such line holds. Empty when there is none
// or the value is malformed (not quoted, relative, or "$HOME" without HOME).
std::string readPicturesDir(std::string_view userDirs, std::string_view home);

// The Pictures folder of this user: user-dirs.dirs under $XDG_CONFIG_HOME
// (else ~/.config), then ~/Pictures; empty without HOME.
std::string picturesFolder();

// True for a folder a photo may be written into under Pictures: empty, or
// relative with no "." or ".." part.
bool isPlainSubfolder(std::string_view folder);

} // namespace kr::app
