// The saved login secret on arbitrary texts: unprotecting any text either
// fails with the output untouched or gives bytes back, and any bytes protect
// and unprotect to themselves. The key file, a fixed key in a private
// temporary folder, is made at the first run.
#include "fuzz/net/secret_key.hpp"
#include "net/secret_store.hpp"

#include <cstdlib>
#include <string>

namespace {

const std::string& keyPath() {
    static kwfuzz::SecretKeyFolder store;
    return store.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string out = "untouched";
    if (!kr::net::unprotectSecret(text, out, keyPath()) && out != "untouched") std::abort();

    std::string hex = kr::net::protectSecret(text, keyPath());
    if (hex.size() != 2 * (size + 29)) std::abort();
    std::string back;
    if (!kr::net::unprotectSecret(hex, back, keyPath()) || back != text) std::abort();
    return 0;
}
