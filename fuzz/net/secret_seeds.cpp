// Protected texts of a few passwords (empty, short, non-ASCII, every byte
// value, long), sealed under the secret target's fixed key with counter
// nonces so the seeds stay the same from build to build. Each must open
// again through the store before it is written.
#include "fuzz/net/secret_key.hpp"
#include "fuzz/seeds/seeds.hpp"
#include "net/secret_store.hpp"

#include <string>

namespace {

// The protected form: version 1, the nonce, and the box of the plain bytes
// under the associated data "DODavadi" and the version, all as hex.
std::string sealed(std::string_view plain, std::uint64_t counter) {
    const kw::Nonce nonce = kw::counterNonce(counter);
    const std::string associated = "DODavadi\x01";
    kw::Bytes blob = {1};
    blob.insert(blob.end(), nonce.begin(), nonce.end());
    const kw::Bytes box =
        kw::aeadSeal(kwfuzz::secretFuzzKey(), nonce, kw::asBytes(plain), kw::asBytes(associated));
    blob.insert(blob.end(), box.begin(), box.end());
    return kw::hexEncode(blob);
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
    const std::string plains[] = {"", "hunter2", "senha com acentuação ç", everyByte,
                                  std::string(600, 'p') + "!"};
    kwfuzz::SecretKeyFolder store;
    std::uint64_t counter = 1;
    for (const std::string& plain : plains) {
        const std::string hex = sealed(plain, counter);
        std::string back;
        if (!kr::net::unprotectSecret(hex, back, store.path) || back != plain)
            seeds.fail("a sealed seed does not open under the fixed key");
        seeds.put("sealed-" + std::to_string(counter++), hex);
    }
}
