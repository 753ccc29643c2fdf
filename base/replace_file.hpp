// Writing a whole file so that readers (and mappings) never see it half
// written and a crash leaves the old or the new bytes, never a mix: the bytes
// go to a temporary file beside it, are synced, the temporary file is renamed
// over the old one, and the folder is synced so the rename itself survives.
#pragma once

#include "base/bytes.hpp"

#include <string>
#include <sys/types.h>

namespace kw {

struct ReplaceOptions {
    mode_t mode = 0644;          // of a newly created file (0600 for secrets)
    const char* suffix = ".tmp"; // of the temporary file beside the target
};

// False with "cannot create ..." or "cannot write <path>: <reason>" on failure;
// the old file is then left as it was.
bool replaceFile(const std::string& path, ByteView bytes, std::string& error,
                 const ReplaceOptions& options = {});

// Syncs the folder holding `path`, so a rename or creation in it is durable.
bool syncFolderOf(const std::string& path);

} // namespace kw
