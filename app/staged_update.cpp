// Adapter to the updater's apply routine: the entry calls it at the right
// moment, with the program path read before, so the relaunch starts the new
// program file even when the apply replaced it.
#include "app/staged_update.hpp"

#include "site/apply_update.hpp"

#include <cstdio>
#include <vector>

namespace kr::app {

bool applyStagedUpdate(const std::string& gameFolder) {
    std::vector<std::string> refused;
    const bool applied = kr::net::applyPendingUpdate(gameFolder, &refused);
    for (const std::string& line : refused) std::fprintf(stderr, "update: %s\n", line.c_str());
    return applied;
}

} // namespace kr::app
