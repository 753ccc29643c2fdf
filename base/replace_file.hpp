// Writing a whole file so that readers (and mappings) never see it half
// written: the bytes go to a temporary file beside it, are synced, and the
// temporary file is renamed over the old one.
#pragma once

#include "base/bytes.hpp"

#include <string>

namespace kw {

// False with "cannot create ..." or "cannot write <path>: <reason>" on failure;
// the old file is then left as it was.
bool replaceFile(const std::string& path, ByteView bytes, std::string& error);

} // namespace kw
