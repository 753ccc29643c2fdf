// The portal password never comes from the command line: it is read from
// the file of `--password-file` (the user's own, unreadable by others) or
// from the environment variable DODAVADI_PASSWORD, which is removed once
// read so that no child process inherits it.
#pragma once

#include "app/arguments.hpp"

#include <string>

namespace kr::app {

inline constexpr std::size_t kPasswordMax = 1024;

// Fills `args.online.password`. False with the reason in `error` when the
// file of --password-file is refused: not a plain file, another user's,
// open to group or others, empty, longer than 1 KiB or of more than one
// line. The password itself never goes into `error`.
bool takePassword(Arguments& args, std::string& error);

} // namespace kr::app
