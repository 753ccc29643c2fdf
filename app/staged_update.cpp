// Adapter to the updater's apply routine (kr::net::applyPendingUpdate of the
// site library). That library is not part of the build yet, so nothing is
// applied here; the entry already calls this at the right moment, with the
// program path read before, so the relaunch starts the new program file.
#include "app/staged_update.hpp"

namespace kr::app {

bool applyStagedUpdate(const std::string& /*gameFolder*/) { return false; }

} // namespace kr::app
