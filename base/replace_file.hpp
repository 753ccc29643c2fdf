// Writing a whole file so that readers (and mappings) never see it half
// written and a crash leaves the old or the new bytes, never a mix: the bytes
// go to a new temporary file beside it (made with the final mode, so a
// secret never sits in a wider file), are synced, the temporary file is
// renamed over the old one, and the folder is synced so the rename survives.
#pragma once

#include "base/bytes.hpp"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kw {

struct ReplaceOptions {
    mode_t mode = 0644;          // of a newly created file (0600 for secrets)
    const char* suffix = ".tmp"; // of the temporary file beside the target
};

// The step at which a replacement stopped, for callers that word their own
// failures; `code` is the errno of that step.
struct ReplaceResult {
    enum class Step : std::uint8_t { Done, Create, Write, Rename, SyncFolder };
    Step step = Step::Done;
    int code = 0;
    bool ok() const { return step == Step::Done; }
};

// Before the rename (Create, Write, Rename) the old file is left as it was and
// the temporary file removed; SyncFolder means the new bytes are in place but
// the rename may not survive a power loss.
ReplaceResult replaceFileSteps(const std::string& path, ByteView bytes,
                               const ReplaceOptions& options = {});

// False with "cannot create <temporary>: <reason>" or "cannot write <path>:
// <reason>" on failure.
bool replaceFile(const std::string& path, ByteView bytes, std::string& error,
                 const ReplaceOptions& options = {});

// Syncs the folder holding `path`, so a rename or creation in it is durable.
bool syncFolderOf(const std::string& path);

} // namespace kw
