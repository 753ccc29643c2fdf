// The host's Lua snippets (script/snippets/*.lua), embedded at build time.
#pragma once

#include <string_view>

namespace kr::script {

// The source of snippets/<name>.lua; empty when there is none.
std::string_view snippetSource(std::string_view name);

} // namespace kr::script
