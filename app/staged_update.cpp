// Adapter to the updater's apply routine: the entry calls it at the right
// moment, with the program path read before, so the relaunch starts the new
// program file even when the apply replaced it.
#include "app/staged_update.hpp"

#include "site/apply_update.hpp"

namespace kr::app {

bool applyStagedUpdate(const std::string& gameFolder) {
    return kr::net::applyPendingUpdate(gameFolder);
}

} // namespace kr::app
