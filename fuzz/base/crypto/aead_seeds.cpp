// Boxes our sealer makes, in the target's form (key, nonce, associated-data
// length, associated data, box): empty and long plain texts, with and
// without associated data, under a few keys and counter nonces.
#include "base/seal.hpp"
#include "fuzz/seeds/sample_bytes.hpp"
#include "fuzz/seeds/seeds.hpp"

#include <string>

void makeSeeds(kwfuzz::Seeds& seeds) {
    const std::vector<kw::Bytes> plains = kwfuzz::sampleContents();
    const std::string associated[] = {"", "DODavadi\x01", std::string(255, 'a')};
    for (std::size_t i = 0; i < plains.size(); ++i) {
        kw::Key32 key;
        for (std::size_t k = 0; k < key.size(); ++k) key[k] = static_cast<std::uint8_t>(i * 31 + k);
        const kw::Nonce nonce = kw::counterNonce(i * 1000003);
        const std::string& ad = associated[i % std::size(associated)];
        kw::Bytes seed(key.begin(), key.end());
        seed.insert(seed.end(), nonce.begin(), nonce.end());
        seed.push_back(static_cast<std::uint8_t>(ad.size()));
        seed.insert(seed.end(), ad.begin(), ad.end());
        const kw::Bytes box = kw::aeadSeal(key, nonce, plains[i], kw::asBytes(ad));
        kw::Bytes opened;
        if (!kw::aeadOpen(key, nonce, box, opened, kw::asBytes(ad)) || opened != plains[i])
            seeds.fail("a sealed box does not open");
        seed.insert(seed.end(), box.begin(), box.end());
        seeds.put("box-" + std::to_string(i), seed);
    }
}
