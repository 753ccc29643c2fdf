// Lines of "update.state" and "update.pending": state entries never hold a
// line end, listed paths are always safe.
#include "site/apply_update.hpp"
#include "site/updater.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, values] : kr::net::Updater::parseState(text))
        if (key.find('\n') != std::string::npos || values.second.find('\n') != std::string::npos)
            std::abort();
    for (const std::string& path : kr::net::pendingPaths(text))
        if (!kr::net::isSafePath(path)) std::abort();
    return 0;
}
