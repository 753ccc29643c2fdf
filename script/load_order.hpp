// The load order of modules: every module after the modules it requires,
// depth first through the cards' requires lists, refusing circles and
// requirements nobody registered.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kr::script {

// Fills `required` with the module's required names in card order; false
// when there is no such module. May register folders as it answers.
using RequiresOf = std::function<bool(const std::string& name, std::vector<std::string>& required)>;

// `order` holds every module the names need, each once, requirements first,
// and the names themselves. On failure `error` holds the reason.
bool loadOrder(const std::vector<std::string>& names, const RequiresOf& requiresOf,
               std::vector<std::string>& order, std::string& error);

} // namespace kr::script
