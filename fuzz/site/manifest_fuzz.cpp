// The manifest's body as it stands behind a valid signature: every path it
// gives is safe, and a refusal leaves the manifest untouched.
#include "site/updater.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kr::net::Updater::Manifest m;
    m.release = "untouched";
    std::string error;
    if (kr::net::Updater::readManifestBody({data, size}, m, error)) {
        if (!kr::net::isSafePath(m.release)) std::abort();
        for (const auto& f : m.files)
            if (!kr::net::isSafePath(f.path)) std::abort();
    } else if (m.release != "untouched" || error.empty()) {
        std::abort();
    }
    return 0;
}
