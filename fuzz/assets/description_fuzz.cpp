// The asset builder's description reader on arbitrary text: it either fails
// with a message or gives a description that writes and reads back the same.
#include "tools/assetbuild/description.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kr::assetbuild;
    Description d;
    std::string error;
    if (!parseDescription(std::string_view(reinterpret_cast<const char*>(data), size), d, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string text = writeDescription(d);
    Description again;
    if (!parseDescription(text, again, error) || writeDescription(again) != text) std::abort();
    return 0;
}
