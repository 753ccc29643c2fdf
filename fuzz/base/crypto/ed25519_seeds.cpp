// Signatures in the target's form (public key, signature, message) made by
// libsodium's signer from fixed seeds, which signs deterministically: empty,
// short and long messages under a few keys. Each must verify.
#include "base/hash.hpp"
#include "fuzz/seeds/sample_bytes.hpp"
#include "fuzz/seeds/seeds.hpp"

#include <sodium.h>
#include <string>

void makeSeeds(kwfuzz::Seeds& seeds) {
    if (sodium_init() < 0) seeds.fail("libsodium does not start");
    const std::vector<kw::Bytes> messages = kwfuzz::sampleContents();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        unsigned char seed[crypto_sign_SEEDBYTES], publicKey[crypto_sign_PUBLICKEYBYTES];
        unsigned char secretKey[crypto_sign_SECRETKEYBYTES], signature[crypto_sign_BYTES];
        for (std::size_t k = 0; k < sizeof seed; ++k)
            seed[k] = static_cast<unsigned char>(i * 17 + k);
        crypto_sign_seed_keypair(publicKey, secretKey, seed);
        const kw::Bytes& m = messages[i];
        crypto_sign_detached(signature, nullptr, m.data(), m.size(), secretKey);
        if (!kw::ed25519Verify(std::span<const std::uint8_t, 32>(publicKey, 32), m,
                               std::span<const std::uint8_t, 64>(signature, 64)))
            seeds.fail("a signature of libsodium does not verify");
        kw::Bytes input(publicKey, publicKey + sizeof publicKey);
        input.insert(input.end(), signature, signature + sizeof signature);
        input.insert(input.end(), m.begin(), m.end());
        seeds.put("signed-" + std::to_string(i), input);
    }
}
