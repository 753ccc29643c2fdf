// The saved login secret on arbitrary texts: unprotecting any text either
// fails with the output untouched or gives bytes back, and any bytes protect
// and unprotect to themselves. The key file lives in a private temporary
// folder made at the first run.
#include "net/secret_store.hpp"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The folder and its key file, removed again when the run ends.
struct KeyFolder {
    std::string folder, path;
    KeyFolder() {
        char name[] = "/tmp/kr_secret_fuzz_XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        folder = name;
        path = folder + "/dodavadi/secret.key";
    }
    ~KeyFolder() {
        ::unlink(path.c_str());
        ::rmdir((folder + "/dodavadi").c_str());
        ::rmdir(folder.c_str());
    }
};

const std::string& keyPath() {
    static KeyFolder store;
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
