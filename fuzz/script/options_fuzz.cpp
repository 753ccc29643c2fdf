// Options file bytes are read, written and read again: the second reading
// skips nothing and writes the same file, so every value survives a save.
#include "script/settings.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kr::script::Settings first, second;
    std::string error;
    first.readText(std::string_view(reinterpret_cast<const char*>(data), size), error);
    std::string written = first.fileText();
    error.clear();
    second.readText(written, error);
    if (!error.empty() || second.fileText() != written) std::abort();
    return 0;
}
